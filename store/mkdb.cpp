// namelot-mkdb [PATH]: makes an empty Namelot.mdb (default: in the working
// directory). An existing file is left alone and reported.
#include "store/DataError.h"
#include "store/FileTable.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    const QString path = argc > 1 ? QFile::decodeName(argv[1]) : store::filetable::databaseFile;
    if (argc > 2 || path.startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: namelot-mkdb [PATH]\n");
        return 2;
    }
    try {
        store::createEmptyDatabase(path);
    } catch (const store::DataError &e) {
        std::fprintf(stderr, "namelot-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
