/*
 * Owns SQLite statement handles and runs them: preparation compiles SQL into a Statement, which is
 * stepped, reset for reuse and finalised by its last owner. Failures are thrown with the message
 * of the connection the Statement remembers. prepare_statement builds on prepare_first to refuse
 * text that holds a second statement.
 */
#include "lib/db/statement.hpp"

#include <sqlite3.h>

#include <utility>

#include "lib/db/database_error.hpp"

namespace quor::db {

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_key(std::move(other.m_key)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The handle held so far has no other owner, so it is finalised before being replaced. The
        // check above keeps a self-move from finalising the handle it should keep.
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

std::int64_t Statement::execute() {
    const int step = sqlite3_step(m_stmt);
    // Resetting before any throw keeps a failed or row-yielding statement from staying half run
    // and holding its locks.
    const int reset = sqlite3_reset(m_stmt);
    if (step == SQLITE_ROW) throw DatabaseError::execute_returned_results();
    if (step != SQLITE_DONE) throw DatabaseError::from_code(m_db, step);
    if (reset != SQLITE_OK) throw DatabaseError::from_code(m_db, reset);
    return sqlite3_changes64(m_db);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        if (const int reset = sqlite3_reset(m_stmt); reset != SQLITE_OK) throw DatabaseError::from_code(m_db, reset);
        return false;
    }
    // The step's own error is the one reported; the reset only puts the statement back.
    sqlite3_reset(m_stmt);
    throw DatabaseError::from_code(m_db, rc);
}

int Statement::column_count() const { return sqlite3_column_count(m_stmt); }

FirstStatement prepare_first(sqlite3* db, std::string_view sql, bool persistent) {
    if (sql.size() >= max_text_bytes) throw DatabaseError::size_limit();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // An empty view may carry a null pointer, so SQLite gets a real empty text instead.
    const char* text = sql.empty() ? "" : sql.data();
    const int rc = sqlite3_prepare_v3(db, text, static_cast<int>(sql.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw DatabaseError::from_prepare(db, rc, sql);
    }
    FirstStatement first{Statement(db, stmt), 0};
    if (tail) {
        const auto offset = static_cast<std::size_t>(tail - text);
        // For "SELECT 1; SELECT 2" SQLite stops at offset 9 of 18, which is kept; for "SELECT 1;"
        // it stops at 9 of 9, so tail stays 0.
        if (offset >= 1 && offset < sql.size()) first.tail = offset;
    }
    return first;
}

Statement prepare_statement(sqlite3* db, std::string_view sql, bool persistent) {
    FirstStatement first = prepare_first(db, sql, persistent);
    if (first.tail == 0) return std::move(first.statement);
    // Whatever follows must hold no statement: only white space, comments or semicolons.
    const Statement second = prepare_statement(db, sql.substr(first.tail), false);
    // Reached only if the rest compiles. The first statement has not run yet, so "CREATE TABLE
    // t(x); INSERT INTO t VALUES(1)" fails above with the missing table's error while t does not
    // exist.
    if (!second.empty()) throw DatabaseError::multiple_statements();
    return std::move(first.statement);
}

}  // namespace quor::db
