#pragma once

#include "ops/Inputs.h"
#include "ops/Modify.h"

#include <QString>

namespace platform {
class CodePage;
}

// What the window says of a search and a run: one text for each box left
// empty, the captions of their progress, the run's messages short of its end
// and at its end.
namespace runtexts {

// "正在搜索文件…", "正在修改文件…": the progress window's captions.
QString searchingCaption();
QString modifyingCaption();

// "目录打开失败，失败号为：N": the search could not read its directory.
QString directoryFailedText(int code);

// "修改已取消", "文件名称修改成功": how a run ends when it is stopped by the
// user, and when it has done all it was to do.
QString cancelledText();
QString finishedText();

// The question when the window is closed while a run makes its new names:
// 是 stops the run (and takes it back) before the window goes.
QString closeWhileModifyingQuestion();

// "请先选择要修改的文件目录", "请输入要搜索的目标字符", "请输入要改成的目标字符".
QString emptyBoxText(ops::Box box);

// The message of a run that ends with `result` short of finishing (a box left
// empty, a list of no known directory, a failed copy, another program's run);
// empty for an outcome that shows none.
QString runStopText(const ops::ModifyResult &result);

// The same as a message: for a row that failed, its old and new name follow
// the first line, and what else bears or is to bear a new name that is
// taken. Names are bytes in `codePage`.
QString runStopMessage(const ops::ModifyResult &result, const platform::CodePage &codePage);

// What else bears, or is to bear, a failed row's new name that is taken:
// "“X”已存在", "列表中的文件“X”已使用这个名称", "列表中的文件“X”也将改为
// 这个名称"; empty where nothing is named.
QString takenText(const ops::ModifyResult::FailedNames &names, const platform::CodePage &codePage);

// "有 k 个原文件未能删除，失败号为：N" for a run that kept some old files,
// then the first of them, each with its code, one a line, and "……" for the
// rest; empty when it kept none.
QString keptOldText(const ops::ModifyResult &result, const platform::CodePage &codePage);

// The question before an unfinished run whose program cannot be proven to
// have ended is brought to its end: 是 when no other copy of the program is
// running; 否, the default, changes nothing.
QString unprovenOwnerQuestion();

// The question before a run acts on the list's folder `listed` while the
// directory box names another (`inBox`, as it stands).
QString otherFolderQuestion(const QString &listed, const QString &inBox);

// A folder as the window names it: absolute as it was recorded, with "."
// and ".." and symbolic links resolved as far as the folder still stands
// ("/home/u/run/../照片" is shown as "/home/u/照片"). Bytes in `codePage`.
QString folderText(const std::string &directory, const platform::CodePage &codePage);

} // namespace runtexts
