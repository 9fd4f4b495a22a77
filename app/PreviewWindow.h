#pragma once

#include "ops/Preview.h"
#include "platform/CodePage.h"

#include <QAbstractTableModel>
#include <QDialog>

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
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // What the 结果 column says of row `row`.
    QString resultText(int row) const;

private:
    const ops::Preview &preview_;
    platform::CodePage codePage_;
};

// The message the window shows when a modify run ends with `result` short of
// finishing; empty for an outcome that shows none.
QString runStopText(const ops::ModifyResult &result);

// "修改预览": what a modify run would do to each listed file, shown before
// anything is done, over the main window and modal to it. "修改文件" closes it
// accepted (the caller then starts the run), "关闭" and Escape rejected.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(const ops::Preview &preview, const platform::CodePage &codePage, QWidget *parent);
    ~PreviewWindow() override;

    QTableView *PreviewTable;
    QLabel *CountLabel;
    QPushButton *BeginButton;
    QPushButton *CloseButton;

private:
    PreviewModel *model_;
};
