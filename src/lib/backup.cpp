/*
 * Copies the open workspace database into another file while the host keeps working, and checks a
 * database file for damage. copy_open_database starts the copy and moves it on in slices, taking
 * the connection's lock for each one and sleeping without it, so other commands can run in
 * between. The copy is also registered in AppState, which allows one at a time and lets
 * end_online_copy stop it before the connection closes; the copying loop learns of this at its
 * next slice.
 */
#include "lib/backup.hpp"

#include <sqlite3.h>

#include <cassert>
#include <thread>
#include <variant>

#include "lib/app_state.hpp"
#include "lib/db/database_error.hpp"
#include "lib/db/statement.hpp"
#include "lib/db_commands.hpp"

namespace quor::backup {

namespace {

// A commit of another program can hold the file past SQLite's busy time-out; the copy tries again
// this many times before it gives up.
constexpr int locked_tries = 6;
// Six locked answers make five pauses, about one second of waiting on top of SQLite's own
// time-outs; the count runs over the whole copy.
constexpr std::chrono::milliseconds locked_pause{200};

// The handle's message describes its latest failure, so it is used only when the codes agree;
// otherwise the general text for the code stands in.
std::string sqlite_text(sqlite3* db, int code) {
    const char* text = db && sqlite3_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return text ? text : "error code " + std::to_string(code);
}

// Each byte is widened before its shift, so a high top byte cannot overflow a signed int. The
// bytes 00 00 01 02 give 258.
std::uint32_t big_endian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// Read through SQLite's own handle of the file, so a file moved or deleted while open is read too.
std::optional<SourceVersion> read_version(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) {
        return std::nullopt;
    }
    unsigned char header[32];
    // SQLite's file header keeps its change counter at byte 24 and its size in pages at byte 28,
    // so 32 bytes reach both. A shorter file fails the read and has no version.
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
    return SourceVersion{big_endian(header + 24), big_endian(header + 28)};
}

// Opens the copy's file for the backup to write into: nothing but the copy reads it, and a copy
// that fails is thrown away, so it needs neither a journal nor syncs of its own.
sqlite3* open_target(const std::string& target) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(target.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        const int pragmas = sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
        if (pragmas == SQLITE_OK) return db;
        const std::string text = sqlite_text(db, pragmas);
        sqlite3_close(db);
        throw BackupFailure(text);
    }
    const std::string text = db ? sqlite_text(db, rc) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw BackupFailure(text);
}

// What one slice came to; a failure's text is thrown once the lock is let go, since a throw
// while the lock is held would poison it for every later command.
struct Step {
    enum { Again, Locked, Done } state = Again;
    std::optional<SourceVersion> version;
};
using SliceResult = std::variant<Step, std::string>;

SliceResult start_copy(AppState& state, const std::string& target, const std::string& expected_file,
                       std::shared_ptr<OnlineCopy>& copy) {
    auto guard = state.connection.lock();
    if (!guard) return std::string(poisoned_lock_text);
    if (!**guard) return std::string("no workspace is open");
    const char* open_file = (**guard)->main_file_name();
    // An empty expected_file accepts whichever workspace is open. This check and the next come
    // before open_target, so a copy they refuse creates no file.
    if (!expected_file.empty() && (!open_file || expected_file != open_file)) {
        return std::string("the workspace was closed before its copy was complete");
    }
    if (state.online_copy) return std::string("another backup is being made");
    sqlite3* source = (**guard)->handle();
    sqlite3* target_db = nullptr;
    try {
        target_db = open_target(target);
    } catch (const BackupFailure& e) {
        return std::string(e.what());
    }
    sqlite3_backup* backup = sqlite3_backup_init(target_db, "main", source, "main");
    if (!backup) {
        const std::string text = sqlite3_errmsg(target_db);
        sqlite3_close(target_db);
        return text;
    }
    copy = std::make_shared<OnlineCopy>(target_db, backup);
    state.online_copy = copy;
    return Step{};
}

SliceResult copy_slice(AppState& state, OnlineCopy& copy, int pages) {
    auto guard = state.connection.lock();
    if (!guard) return std::string(poisoned_lock_text);
    // Between slices the lock is free, and end_online_copy may have finished this copy, leaving no
    // backup to step.
    if (copy.finished()) return std::string("the workspace was closed before its copy was complete");
    const int rc = sqlite3_backup_step(copy.get(), pages);
    if (rc == SQLITE_OK) return Step{};
    // Extended codes carry the basic one in the low byte: 517 & 0xFF is 5, SQLITE_BUSY. The copy
    // stays registered, and a later step goes on from where it stopped.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return Step{Step::Locked, std::nullopt};
    // The target's message is read before the finish, which resets it.
    const std::string failure = rc == SQLITE_DONE ? std::string() : sqlite_text(copy.target(), rc);
    Step done{Step::Done, std::nullopt};
    // Still under the last step's lock, so no command on this connection can change the file
    // between the copy and its version.
    if (rc == SQLITE_DONE) done.version = read_version((**guard)->handle());
    state.online_copy.reset();
    const int finished = copy.finish();
    if (rc != SQLITE_DONE) return failure;
    if (finished != SQLITE_OK) return sqlite_text(copy.target(), finished);
    return done;
}

}  // namespace

OnlineCopy::~OnlineCopy() {
    finish();
    [[maybe_unused]] const int rc = sqlite3_close(m_target);
    assert(rc == SQLITE_OK);
}

// Clearing the pointer makes a second call return SQLITE_OK instead of freeing the backup twice; a
// slice, end_online_copy and the destructor may each get here for the same copy.
int OnlineCopy::finish() {
    if (!m_backup) return SQLITE_OK;
    return sqlite3_backup_finish(std::exchange(m_backup, nullptr));
}

// Takes no lock itself: the caller must hold the connection's lock.
void end_online_copy(AppState& state) {
    if (!state.online_copy) return;
    state.online_copy->finish();
    state.online_copy.reset();
}

// An empty result still means a complete copy, one whose version could not be read; failures are
// thrown as BackupFailure.
std::optional<SourceVersion> copy_open_database(AppState& state, const std::string& target, CopyPace pace,
                                                const std::string& expected_file) {
    std::shared_ptr<OnlineCopy> copy;
    SliceResult result = start_copy(state, target, expected_file, copy);
    int locked = 0;
    while (const Step* step = std::get_if<Step>(&result)) {
        if (step->state == Step::Done) return step->version;
        if (step->state == Step::Locked && ++locked >= locked_tries) {
            {
                auto guard = state.connection.lock();
                // While the lock was free this copy may have been ended and another registered,
                // which must keep its place.
                if (state.online_copy == copy) state.online_copy.reset();
                copy->finish();
            }
            throw BackupFailure("the workspace is locked by another program");
        }
        std::this_thread::sleep_for(step->state == Step::Locked ? locked_pause : pace.pause);
        result = copy_slice(state, *copy, pace.slice_pages);
    }
    throw BackupFailure(std::get<std::string>(result));
}

std::optional<SourceVersion> open_database_version(AppState& state) {
    auto guard = state.connection.lock();
    if (!guard || !**guard) return std::nullopt;
    return read_version((**guard)->handle());
}

// An empty result means the file passed but gave no usable summary; a file that fails the check
// throws.
std::optional<Summary> check_database_file(const std::string& path, const std::string& summary_sql) {
    try {
        db::Connection connection = db::Connection::open_read_only(path);
        // The 1 ends the check at the first problem, whose text becomes the failure's; a healthy
        // file answers with the single row "ok".
        db::Statement check = db::prepare_statement(connection.handle(), "PRAGMA quick_check(1)", false);
        if (!check.step()) throw BackupFailure("its check answered nothing");
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        const std::string verdict = first ? first : "";
        if (verdict != "ok") throw BackupFailure(verdict);
        if (summary_sql.empty()) return std::nullopt;
        try {
            db::Statement summary = db::prepare_statement(connection.handle(), summary_sql, false);
            // The order matters: the columns' types can be read only after a step has given a row.
            if (summary.empty() || !summary.step() || sqlite3_column_count(summary.get()) < 2 ||
                sqlite3_column_type(summary.get(), 0) != SQLITE_INTEGER ||
                sqlite3_column_type(summary.get(), 1) != SQLITE_INTEGER) {
                return std::nullopt;
            }
            return Summary{sqlite3_column_int64(summary.get(), 0), sqlite3_column_int64(summary.get(), 1)};
        } catch (const db::DatabaseError&) {
            // The copy is sound; only what the page wanted to know of it is missing.
            return std::nullopt;
        }
    } catch (const db::DatabaseError& e) {
        throw BackupFailure(e.what());
    }
}

}  // namespace quor::backup
