/*
 * Serves the grid's cells straight from the dataset of a DataSource. setDataSource and the
 * source's dataSetChanged signal both call attach, which moves the dataset connections to the new
 * dataset and then calls reload. The dataset's opened and closed signals also end in reload, which
 * resets the model, caches the row count and each column's field index, and then emits opened or
 * closed. data() reads one value per cell and turns bytes into text through the code page; the
 * dataset's cursor moves are passed on as cursorMoved.
 */
#include "app/FileListModel.h"

#include "app/DataSource.h"
#include "store/Bytes.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include <QByteArray>
#include <QVariant>

#include <string_view>

FileListModel::FileListModel(const platform::CodePage &codePage, QObject *parent)
    : QAbstractTableModel(parent), codePage_(codePage)
{
}

FileListModel::~FileListModel() = default;

QString FileListModel::fieldName(int column)
{
    switch (column) {
    case FileIndexColumn:
        return store::filetable::keyColumn;
    case NamelotColumn:
        return store::filetable::nameColumn;
    default:
        return QString();
    }
}

void FileListModel::setDataSource(DataSource *source)
{
    // Setting the same source again does nothing, not even a reload.
    if (source == source_)
        return;
    // Drops every connection from the old source to this model, including the destroyed handler.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::dataSetChanged, this, &FileListModel::attach);
        // When the source is destroyed, the model lets go of its dataset and resets as if no
        // source were set.
        connect(source_, &QObject::destroyed, this, [this] {
            source_ = nullptr;
            attach();
        });
    }
    attach();
}

void FileListModel::setCodePage(const platform::CodePage &codePage)
{
    codePage_ = codePage;
    // The name cells are redrawn through the new code page; an empty model announces nothing.
    if (rows_ > 0)
        emit dataChanged(index(0, NamelotColumn), index(rows_ - 1, NamelotColumn), {Qt::DisplayRole});
}

void FileListModel::attach()
{
    store::Dataset *dataset = source_ ? source_->dataSet() : nullptr;
    // The connections change only when the dataset itself differs, but reload runs either way, so
    // a new source with the same dataset still refreshes the model.
    if (dataset != dataset_) {
        if (dataset_)
            disconnect(dataset_, nullptr, this, nullptr);
        dataset_ = dataset;
        if (dataset_) {
            connect(dataset_, &store::Dataset::opened, this, &FileListModel::datasetOpened);
            connect(dataset_, &store::Dataset::closed, this, &FileListModel::datasetClosed);
            connect(dataset_, &store::Dataset::currentChanged, this, &FileListModel::cursorMoved);
            connect(dataset_, &QObject::destroyed, this, &FileListModel::datasetDestroyed);
        }
    }
    reload();
}

void FileListModel::reload()
{
    beginResetModel();
    open_ = dataset_ && dataset_->active();
    rows_ = open_ ? dataset_->recordCount() : 0;
    for (int c = 0; c < ColumnCount; ++c)
        fields_[c] = open_ ? dataset_->columnIndex(fieldName(c)) : -1;
    endResetModel();
    // The signals come after endResetModel, so listeners already see the new row count.
    if (open_)
        emit opened();
    else
        emit closed();
}

void FileListModel::datasetOpened()
{
    reload();
}

void FileListModel::datasetClosed()
{
    reload();
}

void FileListModel::datasetDestroyed()
{
    // Set to null explicitly, so reload treats the list as closed.
    dataset_ = nullptr;
    reload();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : rows_;
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileListModel::displayText(int row, int column) const
{
    const int field = fields_[column];
    // A missing field, or a dataset gone since the last reset, gives an empty cell.
    if (field < 0 || !dataset_)
        return QString();
    const QVariant value = dataset_->valueAt(row, field);
    if (!value.isValid() || value.isNull())
        return QString();
    // Byte values go through the code page; any other type uses QVariant's own conversion to text.
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return codePage_.toUnicode(store::viewOf(bytes));
    }
    return value.toString();
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Rows are checked against the cached count, not the dataset's current one.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QVariant();
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The row header is the indicator column: it shows an arrow, never a number.
    if (orientation != Qt::Horizontal)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (section == FileIndexColumn)
            return QStringLiteral("文件编号");
        if (section == NamelotColumn)
            return QStringLiteral("文件名称");
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Never editable, which together with the grid's NoEditTriggers keeps the list read-only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
