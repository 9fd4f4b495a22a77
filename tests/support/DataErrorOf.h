#pragma once

#include "store/DataError.h"

#include <QString>

#include <functional>

// The text of the error of the data layer that `operation` raises; empty when
// it raises none.
inline QString dataErrorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const store::DataError &e) {
        return e.text();
    }
    return {};
}
