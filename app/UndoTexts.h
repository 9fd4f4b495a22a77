#pragma once

#include "ops/Recovery.h"
#include "ops/Undo.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace platform {
class CodePage;
}

// What the window says about an undo: its menu item, its question before a
// run of an earlier start or of another folder is taken back, its outcome,
// and what a start's recovery did. Each names the run's folder and count
// after its first line. Names are bytes in `codePage`.
namespace undotexts {

// "正在撤销上次修改…", "正在结束上次未完成的修改…": the progress window's
// captions of an undo and of a recovery.
QString undoingCaption();
QString recoveringCaption();

// "撤销上次修改（N 个文件）" while there is a run to undo, else "撤销上次修改".
QString actionText(const std::optional<ops::UndoableRun> &run);

// What an undo, a redo or a recovery worked on, for after its first line:
// the folder (runtexts::folderText) and "共 N 个文件"; none where the folder
// is not known.
QStringList folderLines(const std::string &directory, std::size_t files, const platform::CodePage &codePage);

// `message` with `lines` after its first line.
QString afterFirstLine(const QString &message, const QStringList &lines);

// "撤销上次修改？", the run's folder and "共 N 个文件", one a line.
QString question(const ops::UndoableRun &run, const platform::CodePage &codePage);

// How many files are named after an undo's outcome; the rest are left to
// "……".
constexpr std::size_t kNamedKept = 5;

// "上次修改已撤销", or "上次修改已撤销，有 k 个文件未能还原"; where none of its
// files was restored (`restored` 0), "未能撤销上次修改，有 k 个文件未能还原".
// Then the run's folder and count (`directory`, `files`), then the first few
// files that stayed, each with why, one a line.
QString undone(std::size_t kept, const std::vector<ops::KeptFile> &keptFiles, std::size_t restored,
               const std::string &directory, std::size_t files, const platform::CodePage &codePage);

// What a start's recovery did: "上次修改未完成，已撤销" (and "有 k 个文件未能
// 还原" with the files that stayed, as an undo names them), "上次修改未完成，
// 已完成", or an undo's outcome, each with the run's folder and count after
// its first line; empty for an outcome that is no recovery of a run.
QString recovered(const ops::RecoveryResult &result, const platform::CodePage &codePage);

// "上次修改的目录已被替换，未作任何更改": the folder at the last run's path is
// not the one it worked in, and neither an undo nor the start touches it.
QString replacedText();

// That, then the folder as the journal names it (bytes in `codePage`), for
// an undo that found it replaced.
QString replacedFolder(const std::string &directory, const platform::CodePage &codePage);

// "上次修改的记录已损坏，未作任何更改": the journal is not what the program
// writes, so nothing was done on its strength, and it is dropped.
QString damagedText();

// The question after that, from "结束上次未完成的修改": whether to give up the
// last run's record, its folder gone for good (否 the default).
QString giveUpQuestion();

} // namespace undotexts
