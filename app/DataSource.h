#pragma once

#include <QObject>

namespace store {
class Dataset;
}

// Ties a view to a dataset: the grid asks it for the dataset and never holds
// a copy of the rows, so that the view shows what the dataset holds and
// follows it when another dataset is set.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr) : QObject(parent) {}
    store::Dataset *dataSet() const { return dataSet_; }
    void setDataSet(store::Dataset *dataSet)
    {
        dataSet_ = dataSet;
        emit dataSetChanged();
    }

signals:
    void dataSetChanged();

private:
    store::Dataset *dataSet_ = nullptr;
};
