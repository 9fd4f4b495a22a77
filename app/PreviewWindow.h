#pragma once

#include "ops/Preview.h"
#include "platform/CodePage.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

// The rows of a preview as a table: the old name with its tick box, the new
// name and what the run would do, each read from the preview when the view
// asks for it, so that a list of any length costs what its visible rows
// cost. A tick changes what the run would do, and every row is told. The
// columns sort here only: the main window's list keeps the list's order.
class PreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { OldNameColumn = 0, NewNameColumn = 1, ResultColumn = 2, ColumnCount = 3 };
    // The new name's replaced characters: a list of ints, the start and the
    // length of each (in the text's QChars).
    static constexpr int ReplacedRole = Qt::UserRole + 1;

    // Names are shown through `codePage`, as the grid shows them.
    PreviewModel(ops::Preview &preview, const platform::CodePage &codePage, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The old name's tick box: unticked, the row leaves the list when the
    // run starts from the preview.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // By a column, or (`column` -1) in the list's order again.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Ticks every row, or none.
    void tickAll(bool ticked);
    // The list's row shown at the table's row `row`.
    std::size_t listRow(int row) const { return order_.empty() ? std::size_t(row) : order_[std::size_t(row)]; }
    // The table's row showing the list's row `row`.
    int tableRow(std::size_t row) const;

signals:
    // The rows left in changed, and with them what the run would do.
    void ticksChanged();

private:
    void leaveOut(const std::vector<std::size_t> &rows);
    // What the list's row `row` shows in `column`.
    QString cellText(std::size_t row, int column) const;

    ops::Preview &preview_;
    platform::CodePage codePage_;
    // The list's rows in the table's order; empty while that is the list's.
    std::vector<std::uint32_t> order_;
};

// Paints the new name with the characters that replace the target marked,
// so that a name changed in two places shows both.
class ReplacedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// "修改预览": what a modify run would do to each listed file, shown before
// anything is done, over the main window and modal to it: the list's folder
// and one line that sums it up above the table, which opens on the row where
// the run would stop, else at the top. The rows the user unticks are left
// out, and the rest worked out again at once. "修改文件" closes it accepted
// (the caller then leaves the unticked rows out and starts the run), "关闭"
// and Escape rejected.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(ops::Preview &preview, const platform::CodePage &codePage, QWidget *parent);
    ~PreviewWindow() override;

    // The rows the user unticked, ascending.
    std::vector<std::size_t> unticked() const { return preview_.leftOut(); }

    QLabel *FolderLabel;
    QLabel *SummaryLabel;
    QTableView *PreviewTable;
    QLabel *CountLabel;
    QPushButton *TickAllButton;
    QPushButton *UntickAllButton;
    QPushButton *BeginButton;
    QPushButton *CloseButton;

private:
    // The summary, the count and "修改文件" as the ticks stand.
    void followTicks();

    ops::Preview &preview_;
    PreviewModel *model_;
};
