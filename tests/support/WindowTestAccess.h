#pragma once

// The few parts of the window's classes that only tests look at, reached
// through the friends those classes name.
#include "app/DBGrid.h"
#include "app/MainForm.h"

#include <QRect>

#include <string>

struct DBGridTestAccess {
    static int footerCount(const DBGrid &grid) { return grid.footerCount(); }
    static QRect footerCellRect(const DBGrid &grid, int column) { return grid.footerCellRect(column); }
    static QRect footerRect(const DBGrid &grid) { return grid.footerRect(); }
};

struct MainFormTestAccess {
    static const std::string &listedDirectory(const TFormMain &form) { return form.listedDirectory(); }
};
