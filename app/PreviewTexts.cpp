/*
 * Turns an ops::Preview into the preview window's texts: the folder line, the column titles, each
 * row's result, the summary line and the ticked count. Each function reads the preview's current
 * state, so the window calls them again after the ticks change. Refusal and folder texts come from
 * runtexts, and names are decoded through the code page.
 */
#include "app/PreviewTexts.h"

#include "app/RunTexts.h"
#include "platform/CodePage.h"

namespace previewtexts {

QString folderLine(const std::string &directory, const platform::CodePage &codePage)
{
    return QStringLiteral("目录：") + runtexts::folderText(directory, codePage);
}

QStringList columnTitles()
{
    return {QStringLiteral("原名称"), QStringLiteral("新名称"), QStringLiteral("结果")};
}

QString resultText(const ops::Preview &preview, std::size_t row, const platform::CodePage &codePage)
{
    using Result = ops::Preview::Result;
    const Result result = preview.result(row);
    // Each result maps to one fixed phrase; a value outside the switch falls through to the empty
    // text at the end.
    switch (result) {
    case Result::Rename:
        return QStringLiteral("将重命名");
    case Result::Copy:
        return QStringLiteral("将复制");
    case Result::CopyKeepsOld:
        return QStringLiteral("将复制，原文件保留");
    case Result::MadeOnly:
        // A link made before the run stops: the file has both names then.
        return QStringLiteral("将生成新名称，原文件保留");
    case Result::Stop:
    case Result::Refused: {
        const std::optional<ops::ModifyResult> refusal = preview.refusal(row);
        // A stopping or refused row with no recorded refusal shows an empty cell.
        if (!refusal)
            return {};
        QString text = runtexts::runStopText(*refusal);
        // The taken-name detail is added in full-width brackets only when takenText has something
        // to say.
        if (refusal->failedNames)
            if (const QString taken = runtexts::takenText(*refusal->failedNames, codePage); !taken.isEmpty())
                text += QStringLiteral("（") + taken + QStringLiteral("）");
        // The first refusal is where the run stops; the others it would
        // meet too, once that one is out of the way.
        return result == Result::Stop ? QStringLiteral("在此停止：") + text : text;
    }
    case Result::NotDone:
        return QStringLiteral("不会执行");
    case Result::LeftOut:
        return QStringLiteral("不修改");
    }
    return {};
}

QString summaryText(const ops::Preview &preview)
{
    using Outcome = ops::ModifyResult::Outcome;
    const ops::ModifyResult &outcome = preview.outcome();
    // An empty list is checked before the ticked count, so it never reads as "nothing ticked".
    if (preview.size() == 0)
        return QStringLiteral("列表中没有文件");
    // With nothing ticked, every row is left out, so the count shown is the list's size.
    if (preview.tickedCount() == 0)
        return QStringLiteral("没有勾选的文件，%1 个不修改").arg(preview.size());
    // Any outcome other than Finished or CopyFailed means the run would not start, and its stop
    // text is the whole summary.
    if (outcome.outcome != Outcome::Finished && outcome.outcome != Outcome::CopyFailed)
        return runtexts::runStopText(outcome);
    const ops::Preview::Tally tally = preview.tally();
    const QString leftOut = QStringLiteral("%1 个不修改").arg(tally.leftOut);
    // One verb covers the run only when it finishes, keeps no originals, and does just renames or
    // just copies. For example, 5 ticked renames and none left out give "全部 5 个文件将重命名".
    if (outcome.outcome == Outcome::Finished && tally.copyKeepsOld == 0 && (tally.rename == 0 || tally.copy == 0)) {
        const QString verb = tally.copy == 0 ? QStringLiteral("重命名") : QStringLiteral("复制");
        if (tally.leftOut == 0)
            return QStringLiteral("全部 %1 个文件将%2").arg(preview.tickedCount()).arg(verb);
        return QStringLiteral("%1 个文件将%2，").arg(preview.tickedCount()).arg(verb) + leftOut;
    }
    // Otherwise each nonzero tally adds a part, and the parts are joined with a full-width comma.
    QStringList parts;
    if (tally.rename > 0)
        parts << QStringLiteral("将重命名 %1 个").arg(tally.rename);
    if (tally.copy > 0)
        parts << QStringLiteral("将复制 %1 个").arg(tally.copy);
    if (tally.copyKeepsOld > 0)
        parts << QStringLiteral("将复制 %1 个（原文件保留）").arg(tally.copyKeepsOld);
    if (tally.madeOnly > 0)
        parts << QStringLiteral("将生成新名称 %1 个（原文件保留）").arg(tally.madeOnly);
    if (const std::optional<std::size_t> stop = preview.stopRow())
        parts << QStringLiteral("第 %1 行将停止（失败号为：%2）").arg(*stop + 1).arg(outcome.code);
    // Refused rows are counted with the rows not done, then noted separately.
    if (tally.notDone + tally.refused > 0)
        parts << QStringLiteral("不会执行 %1 个").arg(tally.notDone + tally.refused)
                     + (tally.refused > 0 ? QStringLiteral("（其中 %1 个也将失败）").arg(tally.refused) : QString());
    if (tally.leftOut > 0)
        parts << leftOut;
    return parts.join(QStringLiteral("，"));
}

QString countText(const ops::Preview &preview)
{
    const QString all = QStringLiteral("共 %1 个文件").arg(preview.size());
    // The ticked count is added only while some row is unticked.
    if (preview.tickedCount() == preview.size())
        return all;
    return all + QStringLiteral("，已勾选 %1 个").arg(preview.tickedCount());
}

} // namespace previewtexts
