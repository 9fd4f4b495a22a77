/*
 * Builds the texts for undoing the last run and for ending an unfinished one: captions, the
 * action's label, the question, and the result messages. The shared pieces are folderLines (the
 * folder and its file count), keptText and keptLines (the files that stayed, each with its
 * reason). recovered picks lines by the recovery's outcome and, for a finished undo, hands off to
 * undone so that both paths read alike.
 */
#include "app/UndoTexts.h"

#include "app/RunTexts.h"
#include "platform/CodePage.h"

#include <QStringList>

#include <algorithm>

namespace undotexts {

QString undoingCaption()
{
    return QStringLiteral("正在撤销上次修改…");
}

QString recoveringCaption()
{
    return QStringLiteral("正在结束上次未完成的修改…");
}

QString actionText(const std::optional<ops::UndoableRun> &run)
{
    // With no undoable run, the label carries no file count.
    if (!run)
        return QStringLiteral("撤销上次修改");
    return QStringLiteral("撤销上次修改（%1 个文件）").arg(run->files);
}

QStringList folderLines(const std::string &directory, std::size_t files, const platform::CodePage &codePage)
{
    // An empty directory gives no lines, so neither the folder nor the count appears in any
    // message that uses them.
    if (directory.empty())
        return {};
    return {runtexts::folderText(directory, codePage), QStringLiteral("共 %1 个文件").arg(files)};
}

// Inserts lines after the message's first line, in their order. "A\nB" with {x, y} gives
// "A\nx\ny\nB". An empty message splits into one empty line, so the result begins with an empty
// line.
QString afterFirstLine(const QString &message, const QStringList &lines)
{
    QStringList all = message.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        all.insert(1 + i, lines[i]);
    return all.join(QLatin1Char('\n'));
}

QString question(const ops::UndoableRun &run, const platform::CodePage &codePage)
{
    QStringList lines{QStringLiteral("撤销上次修改？")};
    lines << folderLines(run.directory, run.files, codePage);
    return lines.join(QLatin1Char('\n'));
}

namespace {

QString whyText(const ops::KeptFile &file, const platform::CodePage &codePage)
{
    using Why = ops::KeptFile::Why;
    switch (file.why) {
    case Why::Changed:
        return QStringLiteral("修改后已被改动");
    case Why::NameTaken:
        return QStringLiteral("原名称 %1 已被占用").arg(codePage.toUnicode(file.oldName));
    case Why::Differs:
        return QStringLiteral("与原文件 %1 的内容不同").arg(codePage.toUnicode(file.oldName));
    case Why::Refused:
        return QStringLiteral("无法还原，失败号为：%1").arg(file.code);
    case Why::Gone:
        return QStringLiteral("已不存在");
    }
    return QString();
}

// The first few files that stayed, each with why, and "……" for the rest.
QStringList keptLines(std::size_t kept, const std::vector<ops::KeptFile> &keptFiles, const platform::CodePage &codePage)
{
    QStringList lines;
    // At most kNamedKept files are named. With kept 9 and 3 recorded, three lines follow, then
    // "……" because 9 > min(3, kNamedKept).
    for (std::size_t i = 0; i < keptFiles.size() && i < kNamedKept; ++i)
        lines.append(codePage.toUnicode(keptFiles[i].newName) + QStringLiteral("：") + whyText(keptFiles[i], codePage));
    if (kept > std::min(keptFiles.size(), kNamedKept))
        lines.append(QStringLiteral("……"));
    return lines;
}

QString keptText(std::size_t kept)
{
    return QStringLiteral("有 %1 个文件未能还原").arg(kept);
}

} // namespace

QString undone(std::size_t kept, const std::vector<ops::KeptFile> &keptFiles, std::size_t restored,
               const std::string &directory, std::size_t files, const platform::CodePage &codePage)
{
    // Three cases: nothing stayed means a full undo; nothing restored means a failed undo;
    // otherwise the undo was partial. Both of the last two carry the count of files that stayed.
    QStringList lines{kept == 0       ? QStringLiteral("上次修改已撤销")
                      : restored == 0 ? QStringLiteral("未能撤销上次修改，") + keptText(kept)
                                      : QStringLiteral("上次修改已撤销，") + keptText(kept)};
    lines << folderLines(directory, files, codePage);
    if (kept > 0)
        lines << keptLines(kept, keptFiles, codePage);
    return lines.join(QLatin1Char('\n'));
}

QString replacedText()
{
    return QStringLiteral("上次修改的目录已被替换，未作任何更改");
}

QString replacedFolder(const std::string &directory, const platform::CodePage &codePage)
{
    // The folder is decoded as recorded, without folderText's resolving.
    return replacedText() + QLatin1Char('\n') + codePage.toUnicode(directory);
}

QString damagedText()
{
    return QStringLiteral("上次修改的记录已损坏，未作任何更改");
}

QString giveUpQuestion()
{
    return QStringLiteral("如果上次修改的目录不会再回来，是否放弃上次修改的记录？\n"
                          "放弃后，上次修改无法再撤销或结束，目录中的文件保持现状。");
}

QString recovered(const ops::RecoveryResult &result, const platform::CodePage &codePage)
{
    using Outcome = ops::RecoveryResult::Outcome;
    QStringList lines;
    // Nothing, Damaged and OwnerUnknown build no lines, so the result is an empty string.
    switch (result.outcome) {
    case Outcome::RunUndone:
        lines << (result.kept > 0 ? QStringLiteral("上次修改未完成，已撤销，") + keptText(result.kept)
                                  : QStringLiteral("上次修改未完成，已撤销"))
              << folderLines(result.directory, result.files, codePage);
        if (result.kept > 0)
            lines << keptLines(result.kept, result.keptFiles, codePage);
        break;
    case Outcome::FolderReplaced:
        lines << replacedText() << folderLines(result.directory, result.files, codePage);
        break;
    case Outcome::RunFinished:
        lines << QStringLiteral("上次修改未完成，已完成") << folderLines(result.directory, result.files, codePage);
        break;
    case Outcome::UndoFinished:
        // A finished undo uses undone's wording, restored count included, so it reads as a direct
        // undo does.
        return undone(result.kept, result.keptFiles, result.restoredFiles, result.directory, result.files, codePage);
    case Outcome::Nothing:
    case Outcome::Damaged:
    case Outcome::OwnerUnknown:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace undotexts
