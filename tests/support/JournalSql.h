#pragma once

#include "store/RunJournal.h"

#include <string>

// A statement on the journal's table for a test to run around the store,
// %1 standing for the table's name as in the store's own statements.
inline std::string journalSql(std::string sql)
{
    for (std::size_t at = sql.find("%1"); at != std::string::npos; at = sql.find("%1", at))
        sql.replace(at, 2, store::runjournal::table);
    return sql;
}
