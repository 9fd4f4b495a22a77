#pragma once

#include "ops/Preview.h"
#include "platform/CodePage.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

// The rows of a preview as a table: the old name, the new name and what the
// run would do, each read from the preview when the view asks for it, so
// that a list of any length costs what its visible rows cost.
class PreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { OldNameColumn = 0, NewNameColumn = 1, ResultColumn = 2, ColumnCount = 3 };

    // Names are shown through `codePage`, as the grid shows them.
    PreviewModel(const ops::Preview &preview, const platform::CodePage &codePage, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The old name's tick box: unticked, the row leaves the list when the
    // run starts from the preview.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // What the 结果 column says of row `row`.
    QString resultText(int row) const;
    // The rows unticked, ascending.
    std::vector<std::size_t> unticked() const;

private:
    const ops::Preview &preview_;
    platform::CodePage codePage_;
    // A byte a row: a list of any length costs little more.
    std::vector<std::uint8_t> unticked_;
};

// "修改预览": what a modify run would do to each listed file, shown before
// anything is done, over the main window and modal to it: the list's folder
// and one line that sums it up above the table, which opens on the row where
// the run would stop. "修改文件" closes it accepted (the caller then leaves
// the unticked rows out and starts the run), "关闭" and Escape rejected.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(const ops::Preview &preview, const platform::CodePage &codePage, QWidget *parent);
    ~PreviewWindow() override;

    // The rows the user unticked, ascending.
    std::vector<std::size_t> unticked() const { return model_->unticked(); }
    // The line above the table.
    static QString summaryText(const ops::Preview &preview);

    QLabel *FolderLabel;
    QLabel *SummaryLabel;
    QTableView *PreviewTable;
    QLabel *CountLabel;
    QPushButton *BeginButton;
    QPushButton *CloseButton;

private:
    PreviewModel *model_;
};
