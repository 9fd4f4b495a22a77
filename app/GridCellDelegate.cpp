#include "app/GridCellDelegate.h"

#include <QPainter>

GridCellDelegate::GridCellDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool highlighted = (opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus();
    painter->save();
    painter->fillRect(opt.rect, opt.palette.brush(highlighted ? QPalette::Highlight : QPalette::Base));
    painter->setPen(opt.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    painter->drawText(metrics_.textLine(opt.rect), Qt::AlignCenter | Qt::TextSingleLine, opt.text);
    painter->restore();
}
