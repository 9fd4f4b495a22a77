/*
 * Builds the shared module's two children, the connection to the database file and then the
 * scratch dataset over it, both parented to the module.
 */
#include "store/ShareDM.h"

#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

TShareDataModule::TShareDataModule(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ShareDataModule"));
    ADOConnection1 = new store::Connection(store::filetable::databaseFile, this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQueryTemp = new store::Dataset(QStringLiteral("ADOQueryTemp"), ADOConnection1, this);
}

TShareDataModule::~TShareDataModule() = default;
