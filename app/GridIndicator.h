#pragma once

#include "app/GridMetrics.h"

#include <QHeaderView>

class FileListModel;

// The grid's indicator column: raised cells without numbers, and an arrow on
// the row of the current record while the list is open.
class GridIndicator : public QHeaderView {
    Q_OBJECT
public:
    // `list` is the grid's model, asked whether the list is open.
    GridIndicator(const FileListModel *list, QWidget *parent);

    // Sets the row height and the column's width.
    void setMetrics(const GridMetrics &metrics);
    // The width the column takes in the grid: none while it is hidden.
    int shownWidth() const { return isHidden() ? 0 : metrics_.indicatorWidth; }

    QSize sizeHint() const override;
    void repaintRow(int row) { updateSection(row); }
    // One cell of the column, with the arrow when `current`; the footer draws
    // its own cell of the column with it too.
    void drawCell(QPainter *painter, const QRect &rect, bool current) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    const FileListModel *list_;
    GridMetrics metrics_;
};
