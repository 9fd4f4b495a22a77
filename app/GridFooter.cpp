/*
 * Paints the footer strip. It fills the background with the base colour. When the indicator column
 * is shown, it draws that column's cell at the left, without the arrow. It then draws one cell per
 * visible grid column, each lined up under its title section, with a top and right line in the
 * grid's line colour. The column's footer text is centred on the line box that the metrics give.
 */
#include "app/GridFooter.h"

#include "app/DBGrid.h"
#include "app/GridIndicator.h"

#include <QHeaderView>
#include <QPainter>

GridFooter::GridFooter(const DBGrid *grid, const GridIndicator *indicator, QWidget *parent)
    : QWidget(parent), grid_(grid), indicator_(indicator)
{
}

QRect GridFooter::cellRect(int column) const
{
    const QHeaderView *titles = grid_->horizontalHeader();
    // The header's viewport position already includes horizontal scrolling. So with an indicator
    // 11 wide and a section at viewport x 40 and 64 wide, the cell spans x 51 to 114.
    return QRect(indicator_->shownWidth() + titles->sectionViewportPosition(column), 0, titles->sectionSize(column),
                 height());
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Base));
    const int indicatorWidth = indicator_->shownWidth();
    if (indicatorWidth > 0)
        indicator_->drawCell(&painter, QRect(0, 0, indicatorWidth, height()), false);
    // Cells scrolled partly left of the data area are cut here, so they never cover the indicator
    // cell.
    painter.setClipRect(QRect(indicatorWidth, 0, width() - indicatorWidth, height()));
    const QColor lines = grid_->gridLineColor();
    const QColor text = palette().color(QPalette::Text);
    const QHeaderView *titles = grid_->horizontalHeader();
    for (int column = 0; column < titles->count(); ++column) {
        if (titles->isSectionHidden(column))
            continue;
        const QRect cell = cellRect(column);
        painter.setPen(lines);
        painter.drawLine(cell.left(), 0, cell.right(), 0);
        painter.drawLine(cell.right(), 0, cell.right(), height() - 1);
        // The text area leaves out the top line and the right line just drawn.
        const QRect textRect = cell.adjusted(0, 1, -1, 0);
        // Saving and restoring around the cell's intersecting clip keeps one cell's clip from
        // narrowing the next cell's.
        painter.save();
        painter.setClipRect(textRect, Qt::IntersectClip);
        painter.setPen(text);
        painter.drawText(metrics_.textLine(textRect), Qt::AlignCenter | Qt::TextSingleLine, grid_->footerText(column));
        painter.restore();
    }
}
