/*
 * Turns a progress state into the words and numbers shown while work runs: sizes scaled to KB, MB
 * or GB, file counts with or without a total, the current file's bytes, the part done and, from
 * that part, an estimate of the time left. It also holds the fixed captions and notes of the
 * phases that cannot be stopped. Each function is stateless and works only from its arguments.
 */
#include "app/ProgressTexts.h"

#include <QLatin1Char>
#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace progresstexts {

QString sizeText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    const char *const units[] = {"KB", "MB", "GB"};
    // The value starts in KB and climbs a unit while it would round to 1024.0 or more. For
    // example, 1048525 bytes is 1023.95 KB, so it becomes 0.99995 and shows as "1.0 MB". GB is the
    // last unit, so 5 TB shows as "5120.0 GB".
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded as shown: 1023.96 KB is shown as 1.0 MB, not 1024.0 KB.
    while (unit + 1 < std::size(units) && value >= 1024 - 0.05) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString countText(const ops::Progress::State &state)
{
    // Only a search counts without a total.
    if (state.filesTotal > 0)
        return QStringLiteral("%1 / %2 个文件").arg(state.filesDone).arg(state.filesTotal);
    if (state.filesDone > 0)
        return QStringLiteral("已读 %1 个文件").arg(state.filesDone);
    return {};
}

QString bytesText(const ops::Progress::State &state)
{
    if (state.bytesTotal == 0)
        return {};
    return QStringLiteral("（%1 / %2）").arg(sizeText(state.bytesDone), sizeText(state.bytesTotal));
}

double doneFraction(const ops::Progress::State &state)
{
    if (state.filesTotal == 0)
        return 0;
    // With 3 of 10 files done and half of the fourth copied, this gives (3 + 0.5) / 10 = 0.35.
    const double part = state.bytesTotal > 0 ? double(state.bytesDone) / double(state.bytesTotal) : 0.0;
    return (double(state.filesDone) + part) / double(state.filesTotal);
}

QString timeLeftText(double done, double elapsedSeconds)
{
    // An estimate from the first few per cent says little.
    if (done < 0.02 || done >= 1.0 || elapsedSeconds < 1.0)
        return {};
    // Linear extrapolation: 25 % done after 30 s gives 30 × 0.75 / 0.25 = 90 s, "约 90 秒". 10 %
    // after 30 s gives 270 s, which ceils to "约 5 分钟".
    const double seconds = elapsedSeconds * (1.0 - done) / done;
    if (seconds < 120)
        return QStringLiteral("剩余时间：约 %1 秒").arg(std::max(1, int(std::ceil(seconds))));
    return QStringLiteral("剩余时间：约 %1 分钟").arg(int(std::ceil(seconds / 60)));
}

QString takingBackCaption()
{
    return QStringLiteral("正在撤销…");
}

QString deletingCaption()
{
    return QStringLiteral("正在删除原文件…");
}

QString cannotStopText(bool deleting)
{
    return deleting ? QStringLiteral("删除原文件时不能取消") : QStringLiteral("此时不能取消");
}

} // namespace progresstexts
