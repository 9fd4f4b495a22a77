#pragma once

#include "ops/Preview.h"

namespace cli {

// The stable English word of a preview's result, in JSON: "rename", "copy",
// "copy-keeps-old", "made-only", "stop", "refused", "not-done", "left-out".
// A run's files, once made, are told in the same words.
const char *resultKey(ops::Preview::Result result);

} // namespace cli
