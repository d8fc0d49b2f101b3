#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_backup;

namespace quor {

struct AppState;

namespace backup {

/// A backup or a restore that could not be made; what() is the reason as the user reads it.
class BackupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What a workspace file's header says of its data: the change counter SQLite raises with every
/// commit, and the size in pages. One file at two equal versions holds the same data.
struct SourceVersion {
    std::uint32_t changes = 0;
    std::uint32_t pages = 0;
};

/// How a copy shares the connection with the page's commands: it holds the connection's lock for
/// at most `slice_pages` pages at a time, and lets go of it for `pause` between slices.
struct CopyPace {
    int slice_pages = 64;
    std::chrono::microseconds pause{500};
};

/// A copy from the open connection into a database file of its own, in progress. Kept in AppState
/// while it runs and touched only under the connection's lock: a write on the connection between
/// two slices is carried into the copy by SQLite, which needs both ends open meanwhile.
class OnlineCopy {
public:
    OnlineCopy(sqlite3* target, sqlite3_backup* backup) : m_target(target), m_backup(backup) {}
    /// Finishes a copy still running and closes the target; a failing close has nobody to tell.
    ~OnlineCopy();
    OnlineCopy(const OnlineCopy&) = delete;
    OnlineCopy& operator=(const OnlineCopy&) = delete;

    /// Detaches the copy from the connection it reads; SQLite's result of the finish. Later
    /// calls answer SQLITE_OK and do nothing.
    int finish();
    bool finished() const { return m_backup == nullptr; }
    sqlite3_backup* get() const { return m_backup; }
    sqlite3* target() const { return m_target; }

private:
    sqlite3* m_target;
    sqlite3_backup* m_backup;
};

/// Ends the copy in progress from the connection, if any, before the connection is closed: that
/// copy then fails. Call under the connection's lock.
void end_online_copy(AppState& state);

/// Copies the open database, as SQLite sees it, into a new database file at `target` (nothing may
/// be there yet), in slices paced by `pace`, so that the page's commands wait for one slice at
/// most. A write made between slices is in the copy; a commit of another program starts it over.
/// The file is complete but not yet synced when this returns. Answers the version of the open
/// file that the copy holds (nullopt when its header cannot be read). With `expected_file`, the
/// open database must be that file (as SQLite names it): one opened in its place meanwhile is not
/// copied. Throws BackupFailure (the file at `target` may then be left half written).
std::optional<SourceVersion> copy_open_database(AppState& state, const std::string& target, CopyPace pace = {},
                                                const std::string& expected_file = {});

/// The version of the open connection's file now, read under the lock; nullopt when none is open
/// or its header cannot be read.
std::optional<SourceVersion> open_database_version(AppState& state);

/// What a summary query found in a copy: the first two cells of its one row.
struct Summary {
    std::int64_t chapters = 0;
    std::int64_t words = 0;
};

/// Checks the database file at `path` through a read-only connection of its own with
/// `PRAGMA quick_check`; throws BackupFailure naming the first problem. When `summary_sql` is not
/// empty, then runs it there and answers the two integers of its first row (nullopt when it fails
/// or answers anything else).
std::optional<Summary> check_database_file(const std::string& path, const std::string& summary_sql = {});

}  // namespace backup
}  // namespace quor
