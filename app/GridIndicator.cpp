/*
 * Draws the grid's row indicator as a vertical header. Every section is a plain raised cell with
 * no text. The current row of the shared selection model gets a small arrow, but only while the
 * list is open. drawCell is the single painter for such cells: the header's sections, the footer
 * and the placeholder row of a closed, empty list all use it.
 */
#include "app/GridIndicator.h"

#include "app/FileListModel.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

GridIndicator::GridIndicator(const FileListModel *list, QWidget *parent)
    : QHeaderView(Qt::Vertical, parent), list_(list)
{
}

void GridIndicator::setMetrics(const GridMetrics &metrics)
{
    metrics_ = metrics;
    // Each row section takes the metrics' row height by default.
    setDefaultSectionSize(metrics_.rowHeight);
}

QSize GridIndicator::sizeHint() const
{
    // The hint's height is length(), the total size of all sections.
    return QSize(metrics_.indicatorWidth, length());
}

void GridIndicator::drawCell(QPainter *painter, const QRect &rect, bool current) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    // Fixing the section, position and empty text makes every cell look alike whatever its row.
    opt.section = 0;
    opt.text.clear();
    opt.position = QStyleOptionHeader::Middle;
    opt.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    if (!current)
        return;
    const QPoint c = rect.center();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    // The arrow is a right-pointing triangle 4 wide and 8 tall about the centre; a centre of (5,9)
    // gives (3,5), (3,13), (7,9).
    painter->drawPolygon(
        QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() - 2, c.y() + 4), QPoint(c.x() + 2, c.y())}));
    painter->restore();
}

void GridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The header shares the grid's selection model, whose current row is the
    // grid's current record.
    const QItemSelectionModel *selection = selectionModel();
    // With no selection model, or a closed list, no row gets the arrow.
    drawCell(painter, rect, list_->isOpen() && selection && logicalIndex == selection->currentIndex().row());
}

void GridIndicator::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    // A closed list still shows one empty row, indicator cell included.
    if (count() == 0 && !list_->isOpen()) {
        QPainter painter(viewport());
        // The placeholder is one row-height cell across the viewport's top.
        drawCell(&painter, QRect(0, 0, viewport()->width(), metrics_.rowHeight), false);
    }
}
