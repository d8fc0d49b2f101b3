#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quor::db {

/// A prepared statement, finalised when destroyed; possibly empty (a text without SQL).
/// Move-only. Remembers its connection and the key it is cached under.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Runs a statement that must yield no row: steps once, then resets whatever the step gave.
    /// Returns SQLite's change count after it (the rows of the latest INSERT, UPDATE or DELETE).
    /// Throws DatabaseError: execute_returned_results() on a row (what ran up to it stays), the
    /// step's error, or the reset's error after a completed step.
    std::int64_t execute();

    /// Steps once: true while a row is ready. When the statement completes it is reset and false
    /// is returned. Throws DatabaseError for any other result (the statement is reset first), or
    /// for a failing reset after completion.
    bool step();

    /// The number of columns of each result row.
    int column_count() const;

    sqlite3* db() const { return m_db; }
    sqlite3_stmt* get() const { return m_stmt; }
    bool empty() const { return m_stmt == nullptr; }
    const std::string& key() const { return m_key; }
    void set_key(std::string key) { m_key = std::move(key); }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::string m_key;
};

/// The first statement of `sql` and where SQLite stopped reading.
struct FirstStatement {
    Statement statement;
    /// Offset of the unread rest; 0 when nothing follows.
    std::size_t tail = 0;
};

/// Prepares the first statement of `sql`. Throws DatabaseError (quoting `sql` for an SQL input error).
FirstStatement prepare_first(sqlite3* db, std::string_view sql, bool persistent);

/// Prepares the one statement of `sql`: empty for a text without SQL; throws DatabaseError
/// "Multiple statements provided" when a second statement follows, or the rest's own error.
Statement prepare_statement(sqlite3* db, std::string_view sql, bool persistent);

}  // namespace quor::db
