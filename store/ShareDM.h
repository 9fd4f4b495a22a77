#pragma once

#include <QObject>

namespace store {
class Connection;
class Dataset;
} // namespace store

// The store's shared module: the connection to Namelot.mdb and the scratch
// query. Loading it opens nothing. The program hands it to the window, which
// works through it.
class TShareDataModule : public QObject {
    Q_OBJECT
public:
    explicit TShareDataModule(QObject *parent = nullptr);
    ~TShareDataModule() override;

    store::Connection *ADOConnection1;
    store::Dataset *ADOQueryTemp;
};
