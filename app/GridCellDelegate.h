#pragma once

#include "app/GridMetrics.h"

#include <QStyledItemDelegate>

// Draws a cell's text on one line, centred; a text wider than its cell is cut
// at both edges, so its middle stays in sight. The current row is highlighted
// only while the grid has the keyboard focus.
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCellDelegate(QObject *parent = nullptr);

    void setMetrics(const GridMetrics &metrics) { metrics_ = metrics; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    GridMetrics metrics_;
};
