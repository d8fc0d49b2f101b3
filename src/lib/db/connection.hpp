#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/db/statement_cache.hpp"

struct sqlite3;

namespace quor::db {

/// One open SQLite connection with its statement cache. Destroying it finalises the cached
/// statements and then closes the handle; a close error is dropped.
class Connection {
public:
    /// Whether opening may create the file.
    enum class Create { Yes, No };

    /// Opens `path` read-write (read-only where the file is), creating it unless told not to,
    /// with URI names, no per-connection mutex, extended result codes, a 5000 ms busy time-out
    /// and the SQL function `content_word_count`. Throws DatabaseError.
    static Connection open(const std::string& path, Create create = Create::Yes);

    /// Opens the existing file at `path` read-only, otherwise as `open` does: nothing it does
    /// writes to the file, nor leaves a journal beside it. Throws DatabaseError.
    static Connection open_read_only(const std::string& path);

    Connection(Connection&&) noexcept = default;
    // A defaulted assignment would close the old handle before finalising its cached statements,
    // so the close would fail and leave the file open: replace a connection by destroying it.
    Connection& operator=(Connection&&) = delete;

    sqlite3* handle() const { return m_db.get(); }
    /// The row id of the latest successful INSERT on this connection; 0 when there was none.
    std::int64_t last_insert_rowid() const;
    /// The full path of database "main" as SQLite resolved it at open ("" for one without a file);
    /// nullptr when SQLite has none.
    const char* main_file_name() const;
    StatementCache& cache() { return m_cache; }

private:
    static Connection open_with_flags(const std::string& path, int access_flags);

    struct Closer {
        void operator()(sqlite3* db) const noexcept;
    };
    explicit Connection(sqlite3* db) : m_db(db), m_cache(db) {}

    std::unique_ptr<sqlite3, Closer> m_db;
    StatementCache m_cache;  ///< declared after the handle, so destroyed before it closes
};

/// Runs every statement of `sql` in turn, each stepped once (rows are ignored); statements
/// are not cached. Throws DatabaseError at the first failure; earlier statements keep their effect.
void run_sql_batch(sqlite3* db, std::string_view sql);

}  // namespace quor::db
