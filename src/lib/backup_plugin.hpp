#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "lib/backup.hpp"
#include "platform/app.hpp"
#include "platform/file_access.hpp"
#include "platform/file_scope.hpp"
#include "platform/folder_view.hpp"

namespace quor {

struct AppState;

/// Backups of the open workspace, each a plain workspace file in a folder of its own under
/// `root` (lib/backup_folder.hpp), made by the host from the open connection:
/// - "backup:attach" {workspace_id, enabled, keep, summary_sql}: the open workspace's identifier,
///   whether it is backed up when the program ends, how many backups it keeps, and the query that
///   counts a copy's chapters and words. Answers "attached", or "taken" when another file that
///   still stands where it stood holds that identifier (a copy of it): the page then gives the
///   open one an identifier of its own.
/// - "backup:run" {reason, only_if_changed}: a backup now, which answers {"made": its facts}, or
///   {"skipped": "unchanged"} when asked only for changes and the newest backup holds the file as
///   it is, or {"skipped": "not attached"} while the open file is not the attached one.
/// - "backup:list" {}: {"folder", "backups" (newest first), "last_failure" ({at, reason} or null)}.
/// - "backup:find" {path, workspace_id}: the backups of a file that cannot be opened, by its
///   identifier (null when unknown) or by its path: {"folder", "backups"} or null.
/// - "backup:restore" {folder, file, path}: a checked, byte-exact copy of that backup at `path`,
///   a path picked in a dialog during the run (never the open workspace's file).
/// - "backup:show_folder" {}: shows the open workspace's backups folder.
/// Copies, checks and restores run on `runner`, one at a time; when the program ends, the open
/// workspace is backed up once more ("on close") if it is attached, enabled and changed.
class BackupPlugin final : public platform::Plugin {
public:
    /// `root` is the backups folder; the per-user data folder's "backups" when not given.
    BackupPlugin(std::shared_ptr<AppState> state, std::shared_ptr<platform::FileScope> scope, platform::TaskRunner runner,
                 std::optional<std::filesystem::path> root, platform::FolderViewer show_folder,
                 backup::CopyPace pace = {});
    ~BackupPlugin() override;
    std::string_view name() const override { return "backup"; }
    void initialize(platform::PluginContext& context) override;
    /// Waits for the backups still running, then makes the one on close.
    void on_exit() noexcept override;

private:
    class Service;

    std::shared_ptr<AppState> m_state;
    std::shared_ptr<platform::FileScope> m_scope;
    platform::TaskRunner m_runner;
    std::optional<std::filesystem::path> m_root;
    platform::FolderViewer m_show_folder;
    backup::CopyPace m_pace;
    std::shared_ptr<Service> m_service;
};

/// The reason a backup made when the program ends is given.
inline constexpr const char* on_close_reason = "on close";

}  // namespace quor
