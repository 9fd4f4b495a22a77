#pragma once

#include "app/GridMetrics.h"

#include <QStyledItemDelegate>

// Draws a cell's text on one line, centred; a text wider than its cell is cut
// at both edges, so its middle stays in sight. The current row is highlighted
// only while the grid has the keyboard focus. A cut text can be read whole in
// the cell's tooltip.
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCellDelegate(QObject *parent = nullptr);

    void setMetrics(const GridMetrics &metrics) { metrics_ = metrics; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A cell whose text is cut shows the whole text as its tooltip; one that
    // shows it whole has none.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The text of the cell when it is wider than the room `option` gives it,
    // else a null string.
    QString cutText(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    GridMetrics metrics_;
};
