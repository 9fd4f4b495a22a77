#pragma once

#include "app/GridMetrics.h"

#include <QTableView>

class DataSource;
class FileListModel;
class GridCellDelegate;
class GridFooter;
class GridIndicator;
namespace platform {
class CodePage;
}

class QAbstractButton;

// The list view: the dataset behind a data source shown as a read-only grid of
// two columns (the file number and the file name), with an indicator column
// that marks the current record and a footer row that reads "合计" and the
// number of records.
//
// The view's current row and the dataset's cursor are one: the user's
// navigation moves the cursor, and every move of the cursor by the program
// moves the current row and scrolls it into sight. The count is taken when the
// dataset opens and is not recomputed until it opens again; while the dataset
// is closed the footer is blank.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    // Names are shown through `codePage`.
    explicit DBGrid(const platform::CodePage &codePage, QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setCodePage(const platform::CodePage &codePage);

    // The footer cell of model column `column`: "" while the dataset is
    // closed; "合计" under the number and the count in decimal under the name
    // while it is open.
    QString footerText(int column) const;
    // The colour of the grid's lines, which the footer draws too.
    QColor gridLineColor() const;

    // Typing never searches or edits.
    void keyboardSearch(const QString &search) override;
    // Scrolling to a record never moves the columns sideways.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    // The context menu, which offers the grid's actions, is about to show:
    // whoever owns them brings their state up to date.
    void contextMenuAboutToShow();

protected:
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The tests look at the footer's geometry through it.
    friend struct DBGridTestAccess;

    // The number of records counted at the last open; 0 while closed.
    int footerCount() const;
    // Where the footer cell of model column `column` is drawn, in the grid's
    // own coordinates, before clipping to the visible part of the footer.
    QRect footerCellRect(int column) const;
    // The whole footer row, in the grid's own coordinates.
    QRect footerRect() const;
    void applyFontMetrics();
    void datasetOpened();
    void datasetClosed();
    void followCursor(int row);
    void moveToRow(int row);
    int pageRows() const;

    FileListModel *model_;
    GridIndicator *indicator_;
    GridFooter *footer_;
    GridCellDelegate *cells_;
    QAbstractButton *corner_ = nullptr;
    GridMetrics metrics_;
    int count_ = 0;
    // Set while the view follows the dataset's cursor, so that the change of
    // the current row is not sent back to the dataset.
    bool following_ = false;
    bool inGeometryUpdate_ = false;
    int wheelRemainder_ = 0;
};
