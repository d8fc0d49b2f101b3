#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "lib/recent_workspaces.hpp"
#include "platform/app.hpp"
#include "platform/dialog.hpp"
#include "platform/file_access.hpp"
#include "platform/folder_view.hpp"
#include "platform/log.hpp"

namespace quor {

/// What differs between the programs that assemble the host: the window, the test bridge, tests.
struct HostParts {
    /// The dialogs: the system's, or ones a test answers.
    std::unique_ptr<platform::DialogBackend> dialogs;
    /// Where file work runs: worker threads answering on the main loop, or in place without one.
    platform::TaskRunner file_work = platform::worker_runner();
    platform::LogSettings log;
    /// The log's folder; the per-user log folder when not given.
    std::optional<std::filesystem::path> log_folder;
    /// The test builds' own commands; none in the application.
    std::unique_ptr<platform::Plugin> test_commands;
    /// The recent list's file; none keeps the list for the run only.
    std::optional<std::filesystem::path> recent_file;
    /// Told of each workspace the recent list records: the desktop's recently-used list.
    RecentWorkspaces::Mirror recent_mirror;
    /// The workspace file named on the command line, as an absolute path.
    std::optional<std::string> launch_workspace;
    /// Where the database commands run, one at a time in the order they come: in place without a
    /// main loop; the window gives them a thread of their own answering on the main loop
    /// (serial_runner), so a wait for the file's lock never holds it.
    platform::TaskRunner command_work = platform::inline_runner();
    /// Shows the backups' folder: the desktop's file manager, or a record a test reads; none where
    /// no folder can be shown.
    platform::FolderViewer show_folder;
    /// The backups' folder; the per-user data folder's "backups" when not given.
    std::optional<std::filesystem::path> backup_folder;
};

/// Registers the host with `builder`, in start-up's order: AppState with no connection; the
/// dialog, file-access and logging facilities, the web processes' sandbox, the save-as copy, the
/// backups, spell checking, the recent workspaces and the start's workspace, full screen, then the
/// test commands (when given). The dialogs, the recent list and the start's workspace add to the
/// files picked during the run, which the file commands, the copy and the restore of a backup
/// check; the file staging holds its target with AppState's claims. Then the setup hook, and the
/// command handler, which puts on the recent list each workspace opened from a path the user chose.
void assemble_host(platform::AppBuilder& builder, HostParts parts);

}  // namespace quor
