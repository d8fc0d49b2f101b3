#pragma once

#include <filesystem>
#include <memory>
#include <optional>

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
    /// Shows the backups' folder: the desktop's file manager, or a record a test reads; none where
    /// no folder can be shown.
    platform::FolderViewer show_folder;
    /// The backups' folder; the per-user data folder's "backups" when not given.
    std::optional<std::filesystem::path> backup_folder;
};

/// Registers the host with `builder`, in start-up's order: AppState with no connection; the
/// dialog, file-access and logging facilities, then the save-as copy, the backups, spell checking
/// and the test commands (when given), the dialogs adding to the files picked during the run and the file commands and the
/// copy checking them, the file staging holding its target with AppState's claims; the setup
/// hook; the command handler.
void assemble_host(platform::AppBuilder& builder, HostParts parts);

}  // namespace quor
