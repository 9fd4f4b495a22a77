// The window's baseline: a plain QTableView over a model holding the same
// 100,000 rows (number and name), shown once empty and hidden, then filled and
// shown again, as the program's window is in its run. Prints one line.
//
//   bench_baseline_view paint ROOT

#include "BenchCommon.h"
#include "PaintWatch.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QTableView>

#include <utility>

namespace {

using namespace bench;

class ListModel : public QAbstractTableModel {
public:
    void fill(std::vector<std::pair<qint64, QByteArray>> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const auto &row = rows_[std::size_t(index.row())];
        return index.column() == 0 ? QVariant(row.first) : QVariant(QString::fromUtf8(row.second));
    }

private:
    std::vector<std::pair<qint64, QByteArray>> rows_;
};

void showAndWaitForPaint(QTableView &view)
{
    PaintWatch watch(view.viewport());
    view.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || std::string(argv[1]) != "paint") {
        std::fprintf(stderr, "usage: bench_baseline_view paint ROOT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ListModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(657, 308); // the size of the program's grid
    showAndWaitForPaint(view);
    view.hide();
    QCoreApplication::processEvents();

    std::vector<std::pair<qint64, QByteArray>> rows;
    rows.reserve(std::size_t(kSearchEntries));
    for (int i = 0; i < kSearchEntries; ++i)
        rows.emplace_back(i + 1, QByteArray::fromStdString(searchName(i)));
    model.fill(std::move(rows));

    const auto start = Clock::now();
    showAndWaitForPaint(view);
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    return 0;
}
