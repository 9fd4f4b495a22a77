#pragma once

#include "app/DataSource.h"
#include "platform/CodePage.h"
#include "store/Dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

// The file list as the grid sees it: two columns, FileIndex and Namelot, read
// straight from the dataset behind a data source. Nothing of the list is kept
// here; a cell is looked up in the dataset when the view asks for it, so the
// cost of a paint is the visible cells only. The dataset is a snapshot that
// changes only when it opens or closes; either resets the model.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileIndexColumn = 0, NamelotColumn = 1, ColumnCount = 2 };

    // Names are shown through `codePage`.
    explicit FileListModel(const platform::CodePage &codePage, QObject *parent = nullptr);
    ~FileListModel() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return source_; }
    // The dataset of the data source, or null.
    store::Dataset *dataset() const { return dataset_; }
    // Whether the dataset was open at its last notification.
    bool isOpen() const { return open_; }

    // Names are bytes; this is how they become text in the cells.
    void setCodePage(const platform::CodePage &codePage);
    const platform::CodePage &codePage() const { return codePage_; }

    // The dataset field a column shows.
    static QString fieldName(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Sent after the model has been reset to the newly opened result.
    void opened();
    // Sent after the model has been emptied because the dataset closed.
    void closed();
    // The dataset's cursor moved to `row` (-1: no current record).
    void cursorMoved(int row);

private:
    void attach();
    void reload();
    void datasetOpened();
    void datasetClosed();
    void datasetDestroyed();
    QString displayText(int row, int column) const;

    QPointer<DataSource> source_;
    QPointer<store::Dataset> dataset_;
    platform::CodePage codePage_;
    // The row count the view has been told about, kept so that the count the
    // view sees changes only inside the matching begin/end notifications.
    int rows_ = 0;
    // Where each column's field sits in the result, -1 when it is missing.
    int fields_[ColumnCount] = {-1, -1};
    bool open_ = false;
};
