#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

// The backups of one workspace: a folder "<file name> <identifier>" in the backups folder holding
// plain workspace files named by the local date and time they were made
// ("2026-12-18 09.41.07.quor"), and an index of what each holds (.backups.json).
namespace quor::backup {

/// Where a backup's name says it was made, in local time; `number` tells apart backups of one
/// second ("2026-12-18 09.41.07 (2).quor" is number 2, the first has none and is number 1).
struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, number = 1;
    auto operator<=>(const Stamp&) const = default;
};

/// The file name of a backup made at `local` (local time), the `number`th of that second.
std::string backup_file_name(const std::tm& local, int number = 1);

/// The stamp of a backup's file name; nullopt for any other name.
std::optional<Stamp> parse_backup_name(std::string_view name);

/// The backups in `names` that retention deletes: all but the newest `keep` (one at least, so
/// the newest always stays) and the newest of each of the 14 local days that end with `today`.
/// Names that are not a backup's are never deleted.
std::vector<std::string> backups_to_prune(std::vector<std::string> names, int keep, std::chrono::year_month_day today);

/// Whether `id` can be a workspace's backup identifier: 4 to 32 lower-case hexadecimal digits.
bool valid_workspace_id(std::string_view id);

/// The workspace a folder's backups were last made from.
struct WorkspaceRecord {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The folder of the backups with identifier `id` in `root`, if there is one.
std::optional<std::filesystem::path> find_folder(const std::filesystem::path& root, std::string_view id);

/// The folders in `root` whose backups were last made from the file at `path`.
std::vector<std::filesystem::path> folders_of_path(const std::filesystem::path& root, const std::string& path);

/// The folder for the backups with identifier `id` of the workspace file named `file_name`: the
/// one there is, renamed after the file when the file's name changed, else a new one. Throws
/// BackupFailure naming what could not be made.
std::filesystem::path prepare_folder(const std::filesystem::path& root, std::string_view id, std::string_view file_name);

/// The index of a folder: {"workspace": WorkspaceRecord, "backups": [{file, at, reason, ...}]};
/// an empty one when it is missing or unreadable.
nlohmann::json read_index(const std::filesystem::path& folder);

/// The workspace the folder's index names, if it names one.
std::optional<WorkspaceRecord> recorded_workspace(const nlohmann::json& index);

/// The backups in `folder`, newest first: each the index's facts about it ({file, at, reason,
/// chapters, words, changes, pages}, whichever it knows) and its `size` in bytes.
nlohmann::json list_backups(const std::filesystem::path& folder);

/// Holds a folder against every other process that would change it (another window backing up
/// a copy of the same workspace) for as long as it lives.
class FolderLock {
public:
    /// Waits for the lock. Throws BackupFailure when the folder cannot be opened.
    explicit FolderLock(const std::filesystem::path& folder);
    int descriptor() const { return m_fd.get(); }

private:
    platform::Descriptor m_fd;
};

/// Moves the complete copy at `temporary` into `folder` under the name of a backup made at
/// `local`, never over a file that is there (a later number of the same second then), and syncs
/// the folder. Answers the name. Throws BackupFailure. Call while holding the folder's lock.
std::string place_backup(const FolderLock& lock, const std::filesystem::path& folder,
                         const std::filesystem::path& temporary, const std::tm& local);

/// Adds `facts` (with its `file`) to the folder's index, records `workspace` as the file the
/// folder's backups come from, deletes what retention lets go (`keep`, `today`) and writes the
/// index back. Throws BackupFailure when the index cannot be written; the backup itself stays.
void record_backup(const std::filesystem::path& folder, nlohmann::json facts, const WorkspaceRecord& workspace,
                   int keep, std::chrono::year_month_day today);

/// Removes copies left half made in `folder` by a program that ended during a backup.
void remove_stale_copies(const std::filesystem::path& folder);

/// Makes a new, empty file in `folder` for a copy being made and answers its path: hidden, so that
/// no listing takes it for a backup. Throws BackupFailure.
std::filesystem::path copy_path(const std::filesystem::path& folder);

}  // namespace quor::backup
