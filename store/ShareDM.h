#pragma once

#include <QObject>

namespace store {
class Connection;
class Dataset;
} // namespace store

// The store's shared module: the connection to Namelot.mdb and the scratch
// queries. Loading it opens nothing.
class TShareDataModule : public QObject {
    Q_OBJECT
public:
    explicit TShareDataModule(QObject *parent = nullptr);
    ~TShareDataModule() override;

    store::Connection *ADOConnection1;
    store::Dataset *ADOQueryTemp;
};

// The module the handlers reach it through; set while one exists.
extern TShareDataModule *ShareDataModule;
