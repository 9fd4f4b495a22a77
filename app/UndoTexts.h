#pragma once

#include "ops/Undo.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace platform {
class CodePage;
}

// What the window says about an undo: its menu item, its question before a
// run of an earlier start is taken back, and its outcome. Names are bytes in
// `codePage`.
namespace undotexts {

// "撤销上次修改（N 个文件）" while there is a run to undo, else "撤销上次修改".
QString actionText(const std::optional<ops::UndoableRun> &run);

// "撤销上次修改？", the run's folder and "共 N 个文件", one a line.
QString question(const ops::UndoableRun &run, const platform::CodePage &codePage);

// How many files are named after an undo's outcome; the rest are left to
// "……".
constexpr std::size_t kNamedKept = 5;

// "上次修改已撤销", or "上次修改已撤销，有 k 个文件未能还原" followed by the
// first few files that stayed, each with why, one a line; where none of its
// files was restored (`restored` 0), "未能撤销上次修改，有 k 个文件未能还原".
QString undone(std::size_t kept, const std::vector<ops::KeptFile> &keptFiles, std::size_t restored,
               const platform::CodePage &codePage);

} // namespace undotexts
