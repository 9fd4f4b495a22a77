#include "app/GridMetrics.h"

#include <QFontMetrics>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

GridMetrics GridMetrics::of(const QFontMetrics &font)
{
    // Some CJK fonts declare a descent smaller than their ideographs reach
    // below the baseline; centred by the declared metrics alone, the text
    // would sit low, touching the grid line under it or cut off at the
    // footer's edge. The line box takes in an ideograph's real extent too.
    const QRectF ideograph = font.tightBoundingRect(QStringLiteral("国"));
    GridMetrics metrics;
    metrics.lineAbove = std::max(font.ascent(), int(std::ceil(-ideograph.top())));
    metrics.lineHeight = metrics.lineAbove + std::max(font.descent(), int(std::ceil(ideograph.bottom())));
    metrics.rowHeight = metrics.lineHeight + 4;
    metrics.ascent = font.ascent();
    metrics.fontHeight = font.height();
    return metrics;
}

QRect GridMetrics::textLine(const QRect &cell) const
{
    const int baseline = cell.top() + (cell.height() - lineHeight) / 2 + lineAbove;
    return QRect(cell.left(), baseline - ascent, cell.width(), fontHeight);
}
