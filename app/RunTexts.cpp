/*
 * Builds the texts the window shows for a search and a run: progress captions, a prompt for each
 * empty box, and the run's messages when it stops short or ends. runStopText picks a first line
 * from the run's outcome. runStopMessage builds on it: an Unfinished run gets a second line, a
 * failed copy gets its old and new names and takenText's line, and CopyFailed or DataFailed get
 * whatStands' account of what the run left. Names arrive as bytes and are decoded through the
 * CodePage, so a name the code page cannot show still appears in some form.
 */
#include "app/RunTexts.h"

#include "platform/CodePage.h"

#include <QStringList>

#include <filesystem>

namespace runtexts {

QString searchingCaption()
{
    return QStringLiteral("正在搜索文件…");
}

QString modifyingCaption()
{
    return QStringLiteral("正在修改文件…");
}

QString directoryFailedText(int code)
{
    return QStringLiteral("目录打开失败，失败号为：") + QString::number(code);
}

QString cancelledText()
{
    return QStringLiteral("修改已取消");
}

QString finishedText()
{
    return QStringLiteral("文件名称修改成功");
}

QString closeWhileModifyingQuestion()
{
    return QStringLiteral("正在修改文件，是否取消并退出？");
}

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
    // An integer outside the three enumerators reaches here and gets an empty text.
    return {};
}

QString runStopText(const ops::ModifyResult &result)
{
    using Outcome = ops::ModifyResult::Outcome;
    // NothingListed, Cancelled and Finished have no stop text, so each gets an empty string and
    // runStopMessage's first line is empty for them.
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
    case Outcome::DataFailed:
        // The store's error text is shown as it stands and decoded as UTF-8, not through the code
        // page.
        return QString::fromStdString(result.error);
    case Outcome::Unfinished:
        return QStringLiteral("上次修改未完成，未作任何更改");
    case Outcome::NothingListed:
    case Outcome::Cancelled:
    case Outcome::Finished:
        break;
    }
    return {};
}

namespace {

// What a stopped run leaves, after its first lines: the new names made
// beside the old files, the files left under their new names only, and what
// ends it.
void whatStands(const ops::ModifyResult &result, const platform::CodePage &codePage, QStringList &lines)
{
    // madeKept and leftRenamed are counts, while leftRenamedFiles may name fewer files. With
    // leftRenamed 7 and 5 files named, five "new → old" lines follow the count, and then "……".
    if (result.madeKept > 0)
        lines << QStringLiteral("已生成 %1 个新名称，原文件都保留").arg(result.madeKept);
    if (result.leftRenamed > 0) {
        lines << QStringLiteral("有 %1 个文件未能恢复原名称，只在新名称下：").arg(result.leftRenamed);
        for (const ops::ModifyResult::LeftFile &file : result.leftRenamedFiles)
            lines << QStringLiteral("%1 → %2").arg(codePage.toUnicode(file.newName), codePage.toUnicode(file.oldName));
        if (result.leftRenamed > result.leftRenamedFiles.size())
            lines << QStringLiteral("……");
    }
    // An unfinished journal takes the place of the undo hint, since the run must be ended before
    // it can be undone. The undo hint shows only when something was made or left renamed.
    if (result.unfinished)
        lines << QStringLiteral("这次修改未能记录完毕，尚未结束：列表右键菜单中的“结束上次未完成的修改”将它结束");
    else if (result.madeKept > 0 || result.leftRenamed > 0)
        lines << QStringLiteral("“撤销上次修改”（Ctrl+Z）可将它们还原");
}

} // namespace

QString runStopMessage(const ops::ModifyResult &result, const platform::CodePage &codePage)
{
    using Outcome = ops::ModifyResult::Outcome;
    // The first line is always runStopText's, even when it is empty.
    QStringList lines{runStopText(result)};
    if (result.outcome == Outcome::Unfinished)
        lines << QStringLiteral("请先用列表右键菜单中的“结束上次未完成的修改”将它结束");
    // failedNames is optional, so a CopyFailed with no names gets no name lines.
    if (result.outcome == Outcome::CopyFailed && result.failedNames) {
        const ops::ModifyResult::FailedNames &names = *result.failedNames;
        lines << QStringLiteral("原名称：") + codePage.toUnicode(names.oldName)
              << QStringLiteral("新名称：") + codePage.toUnicode(names.newName);
        // takenText returns empty for Other::None, so no line is added then.
        if (const QString other = takenText(names, codePage); !other.isEmpty())
            lines << other;
    }
    if (result.outcome == Outcome::CopyFailed || result.outcome == Outcome::DataFailed)
        whatStands(result, codePage, lines);
    return lines.join(QLatin1Char('\n'));
}

QString takenText(const ops::ModifyResult::FailedNames &names, const platform::CodePage &codePage)
{
    using Other = ops::ModifyResult::FailedNames::Other;
    const QString other = codePage.toUnicode(names.other);
    switch (names.otherIs) {
    case Other::None:
        break;
    case Other::Exists:
        return QStringLiteral("“%1”已存在").arg(other);
    case Other::ListedFile:
        return QStringLiteral("列表中的文件“%1”已使用这个名称").arg(other);
    case Other::AlsoBecomes:
        return QStringLiteral("列表中的文件“%1”也将改为这个名称").arg(other);
    }
    return {};
}

QString keptOldText(const ops::ModifyResult &result, const platform::CodePage &codePage)
{
    // A count of zero or below means no old file was kept, so the text is empty.
    if (result.oldFilesKept <= 0)
        return {};
    QStringList lines{
        QStringLiteral("有 %1 个原文件未能删除，失败号为：%2").arg(result.oldFilesKept).arg(result.keptCode)};
    for (const ops::ModifyResult::KeptOld &kept : result.keptOld)
        lines << QStringLiteral("%1（失败号为：%2）").arg(codePage.toUnicode(kept.name)).arg(kept.code);
    // The cast follows the check above, so the count is positive here. With 12 kept and 10 named,
    // the ten lines are followed by "……".
    if (std::size_t(result.oldFilesKept) > result.keptOld.size())
        lines << QStringLiteral("……");
    return lines.join(QLatin1Char('\n'));
}

QString unprovenOwnerQuestion()
{
    return QStringLiteral("上次修改未完成，且无法确定进行它的程序是否已退出。\n"
                          "如果没有另一个本程序正在运行，是否结束上次修改？");
}

QString otherFolderQuestion(const QString &listed, const QString &inBox)
{
    // arg(listed, inBox) fills both "%1" places with listed and "%2" with inBox.
    return QStringLiteral("列表中的文件来自“%1”，而不是目录范围中的“%2”。仍要修改“%1”中的文件吗？").arg(listed, inBox);
}

QString folderText(const std::string &directory, const platform::CodePage &codePage)
{
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing. The part of the path
    // that exists is resolved, and the rest is normalised by its text. On an error or an empty
    // result, the recorded bytes are shown unchanged.
    const std::filesystem::path clean = std::filesystem::weakly_canonical(directory, ec);
    return codePage.toUnicode(ec || clean.empty() ? directory : clean.string());
}

} // namespace runtexts
