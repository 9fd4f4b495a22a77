/*
 * Turns a preview result into the fixed word that the dry run and the run report put in JSON, with
 * one case for each named result.
 */
#include "cli/PreviewWords.h"

namespace cli {

const char *resultKey(ops::Preview::Result result)
{
    using Result = ops::Preview::Result;
    switch (result) {
    case Result::Rename:
        return "rename";
    case Result::Copy:
        return "copy";
    case Result::CopyKeepsOld:
        return "copy-keeps-old";
    case Result::MadeOnly:
        return "made-only";
    case Result::Stop:
        return "stop";
    case Result::Refused:
        return "refused";
    case Result::NotDone:
        return "not-done";
    case Result::LeftOut:
        return "left-out";
    }
    // Reached only by a value outside the named results.
    return "unknown";
}

} // namespace cli
