#pragma once

#include "ops/Undo.h"

// Whether an undo would take anything back: what the window's menu asks.
inline bool canUndo(store::Connection &connection)
{
    return ops::undoableRun(connection).has_value();
}
