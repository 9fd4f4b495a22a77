/*
 * Paints each cell itself rather than through the style, and decides the tooltip from the same
 * text-line geometry. paint and cutText both fill a copy of the option from the model with
 * initStyleOption and measure against metrics_.textLine. A text therefore counts as cut exactly
 * when paint could not show it whole. The metrics come from setMetrics.
 */
#include "app/GridCellDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

GridCellDelegate::GridCellDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Being selected is not enough: without the focus, the current row is drawn like any other
    // row.
    const bool highlighted = (opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus();
    painter->save();
    painter->fillRect(opt.rect, opt.palette.brush(highlighted ? QPalette::Highlight : QPalette::Base));
    painter->setPen(opt.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    // Clipping to the cell lets a centred text wider than its cell run past both edges and be cut
    // there.
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    painter->drawText(metrics_.textLine(opt.rect), Qt::AlignCenter | Qt::TextSingleLine, opt.text);
    painter->restore();
}

QString GridCellDelegate::cutText(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Text that fits gives a null string, which helpEvent takes to mean no tooltip.
    if (QFontMetrics(opt.font).horizontalAdvance(opt.text) <= metrics_.textLine(opt.rect).width())
        return QString();
    return opt.text;
}

bool GridCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString whole = cutText(option, index);
    if (whole.isNull()) {
        // Hiding the tooltip and returning true keeps a previous cell's tooltip from staying up.
        QToolTip::hideText();
        return true;
    }
    // A name is shown as it is, on one line: a name that looks like markup
    // is not rendered as markup.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(whole, Qt::WhiteSpaceNoWrap), view->viewport(),
                       view->visualRect(index));
    return true;
}
