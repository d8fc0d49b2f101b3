#include "lib/db/batch_transaction.hpp"

#include <sqlite3.h>

#include "lib/db/connection.hpp"
#include "lib/db/database_error.hpp"

namespace quor::db {

BatchTransaction::BatchTransaction(sqlite3* db) : m_db(db) { run_sql_batch(m_db, "BEGIN DEFERRED"); }

BatchTransaction::~BatchTransaction() { end(); }

void BatchTransaction::commit() {
    try {
        run_sql_batch(m_db, "COMMIT");
    } catch (...) {
        end();
        throw;
    }
    end();
}

void BatchTransaction::end() noexcept {
    if (m_ended) return;
    m_ended = true;
    if (sqlite3_get_autocommit(m_db)) return;
    try {
        run_sql_batch(m_db, "ROLLBACK");
    } catch (...) {
        // The error that led here is the one reported; a failed rollback adds nothing to it.
    }
}

}  // namespace quor::db
