#include "app/UndoTexts.h"

#include "platform/CodePage.h"

#include <QStringList>

#include <algorithm>

namespace undotexts {

QString actionText(const std::optional<ops::UndoableRun> &run)
{
    if (!run)
        return QStringLiteral("撤销上次修改");
    return QStringLiteral("撤销上次修改（%1 个文件）").arg(run->files);
}

QString question(const ops::UndoableRun &run, const platform::CodePage &codePage)
{
    return QStringLiteral("撤销上次修改？\n%1\n共 %2 个文件").arg(codePage.toUnicode(run.directory)).arg(run.files);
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

} // namespace

QString undone(std::size_t kept, const std::vector<ops::KeptFile> &keptFiles, std::size_t restored,
               const platform::CodePage &codePage)
{
    if (kept == 0)
        return QStringLiteral("上次修改已撤销");
    QStringList lines{(restored == 0 ? QStringLiteral("未能撤销上次修改，有 %1 个文件未能还原")
                                     : QStringLiteral("上次修改已撤销，有 %1 个文件未能还原"))
                          .arg(kept)};
    for (std::size_t i = 0; i < keptFiles.size() && i < kNamedKept; ++i)
        lines.append(codePage.toUnicode(keptFiles[i].newName) + QStringLiteral("：") + whyText(keptFiles[i], codePage));
    if (kept > std::min(keptFiles.size(), kNamedKept))
        lines.append(QStringLiteral("……"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace undotexts
