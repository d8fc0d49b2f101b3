/*
 * Opens SQLite handles ready for use and runs batches of uncached SQL. Both ways of opening meet
 * in open_with_flags, which refuses bad paths and single-threaded libraries before touching the
 * file, then sets up the handle before anyone else sees it. Handles carry no mutex of their own,
 * so two threads must not use one connection at the same time.
 */
#include "lib/db/connection.hpp"

#include <sqlite3.h>

#include <cassert>

#include "lib/db/content_word_count.hpp"
#include "lib/db/database_error.hpp"

namespace quor::db {

void Connection::Closer::operator()(sqlite3* db) const noexcept {
    // A close fails only while statements are still live, and the cache is destroyed first.
    [[maybe_unused]] const int rc = sqlite3_close(db);
    assert(rc == SQLITE_OK);
}

namespace {

constexpr int busy_timeout_ms = 5000;

// SQLite's single-thread build hands out this placeholder instead of a real mutex.
sqlite3_mutex* const single_thread_mutex = reinterpret_cast<sqlite3_mutex*>(8);

// sqlite3_threadsafe() tells only how the library was compiled. One switched to single-thread mode
// at start-up still reports nonzero there, so a mutex is allocated to see whether it is real.
bool library_is_single_threaded() {
    if (sqlite3_threadsafe() == 0) return true;
    sqlite3_mutex* probe = sqlite3_mutex_alloc(SQLITE_MUTEX_FAST);
    const bool placeholder = probe == single_thread_mutex;
    sqlite3_mutex_free(probe);
    return placeholder;
}

}  // namespace

Connection Connection::open(const std::string& path, Create create) {
    return open_with_flags(path, SQLITE_OPEN_READWRITE | (create == Create::Yes ? SQLITE_OPEN_CREATE : 0));
}

Connection Connection::open_read_only(const std::string& path) { return open_with_flags(path, SQLITE_OPEN_READONLY); }

Connection Connection::open_with_flags(const std::string& path, int access_flags) {
    // c_str() ends at the first NUL, so SQLite would open a different, shorter path.
    if (const auto nul = path.find('\0'); nul != std::string::npos) throw DatabaseError::nul_in_path(nul);
    if (library_is_single_threaded()) throw DatabaseError::single_threaded();

    int flags = access_flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_libversion_number() >= 3037000) flags |= SQLITE_OPEN_EXRESCODE;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (!raw) throw DatabaseError::with_message(rc, path);
        DatabaseError error = DatabaseError::from_code(raw, rc);
        // The low byte of an extended code is its primary code: 526 (SQLITE_CANTOPEN_ISDIR) & 0xFF
        // is 14, SQLITE_CANTOPEN.
        if ((rc & 0xFF) == SQLITE_CANTOPEN)
            error = DatabaseError::with_message(rc, std::string(error.what()) + ": " + path);
        // A failed open can still leave a handle to close; the error is built first because
        // SQLite's message lives in that handle.
        sqlite3_close(raw);
        throw error;
    }
    // From here the Connection owns the handle, so a throw below closes it.
    Connection connection(raw);
    if (sqlite3_libversion_number() < 3037000) sqlite3_extended_result_codes(raw, 1);
    if (const int busy = sqlite3_busy_timeout(raw, busy_timeout_ms); busy != SQLITE_OK) {
        throw DatabaseError::from_code(raw, busy);
    }
    register_content_word_count(raw);
    return connection;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db.get()); }

const char* Connection::main_file_name() const { return sqlite3_db_filename(m_db.get(), "main"); }

void run_sql_batch(sqlite3* db, std::string_view sql) {
    if (sql.size() >= max_text_bytes) throw DatabaseError::size_limit();
    std::string_view rest = sql;
    while (!rest.empty()) {
        FirstStatement first = prepare_first(db, rest, false);
        // One step only: a row counts as success, and the statement is finalised without reading more.
        if (!first.statement.empty()) (void)first.statement.step();
        // A zero tail would make substr return the same text and loop forever.
        if (first.tail == 0) break;
        rest = rest.substr(first.tail);
    }
}

}  // namespace quor::db
