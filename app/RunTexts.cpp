#include "app/RunTexts.h"

namespace runtexts {

QString emptyBoxText(ops::Box box)
{
    switch (box) {
    case ops::Box::Directory:
        return QStringLiteral("请先选择要修改的文件目录");
    case ops::Box::Target:
        return QStringLiteral("请输入要搜索的目标字符");
    case ops::Box::Replacement:
        return QStringLiteral("请输入要改成的目标字符");
    }
    return {};
}

QString runStopText(const ops::ModifyResult &result)
{
    using Outcome = ops::ModifyResult::Outcome;
    switch (result.outcome) {
    case Outcome::EmptyTarget:
        return emptyBoxText(ops::Box::Target);
    case Outcome::EmptyReplacement:
        return emptyBoxText(ops::Box::Replacement);
    // A list no search of this program made has no directory to work in:
    // the user is asked for one, as when the box is empty.
    case Outcome::UnknownDirectory:
        return emptyBoxText(ops::Box::Directory);
    case Outcome::CopyFailed:
        return QStringLiteral("新文件生成失败，失败号为：") + QString::number(result.code);
    case Outcome::JournalBusy:
        return QStringLiteral("上次修改正由另一个程序进行，未作任何更改");
    case Outcome::NothingListed:
    case Outcome::Cancelled:
    case Outcome::Finished:
        break;
    }
    return {};
}

QString unprovenOwnerQuestion()
{
    return QStringLiteral("上次修改未完成，且无法确定进行它的程序是否已退出。\n"
                          "如果没有另一个本程序正在运行，是否结束上次修改？");
}

QString otherFolderQuestion(const QString &listed, const QString &inBox)
{
    return QStringLiteral("列表中的文件来自“%1”，而不是目录范围中的“%2”。仍要修改“%1”中的文件吗？").arg(listed, inBox);
}

} // namespace runtexts
