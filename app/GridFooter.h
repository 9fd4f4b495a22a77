#pragma once

#include "app/GridMetrics.h"

#include <QWidget>

class DBGrid;
class GridIndicator;

// The footer row under the grid's data rows: flat, on the window colour, with
// the grid's lines, its cells lined up under the titles and showing the
// grid's footer texts.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    GridFooter(const DBGrid *grid, const GridIndicator *indicator, QWidget *parent);

    void setMetrics(const GridMetrics &metrics) { metrics_ = metrics; }
    // Where the cell of model column `column` (a column of the grid) is drawn,
    // in the footer's own coordinates, before clipping to the visible part.
    QRect cellRect(int column) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const DBGrid *grid_;
    const GridIndicator *indicator_;
    GridMetrics metrics_;
};
