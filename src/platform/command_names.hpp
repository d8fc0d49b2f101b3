#pragma once

#include <string_view>

/// Every command the page can call, named once: registration, grants and tests use these
/// constants, so a misspelt name does not compile. The page's side declares the same names once
/// in ui/host/commands.ts.
namespace quor::commands {

// The host's own database commands: no facility prefix, never checked against the grants.
inline constexpr std::string_view db_open = "db_open";
inline constexpr std::string_view db_run = "db_run";
inline constexpr std::string_view db_run_batch = "db_run_batch";
inline constexpr std::string_view db_query = "db_query";
inline constexpr std::string_view db_export = "db_export";
inline constexpr std::string_view db_last_insert_rowid = "db_last_insert_rowid";
// A look at a file on a connection of its own, before it replaces the open one.
inline constexpr std::string_view db_probe = "db_probe";

// A copy of the open database to a path picked in a dialog (save-as); granted like the platform's.
inline constexpr std::string_view db_copy_to = "db:copy_to";

// Backups of the open workspace in the program's data folder, and their restore.
inline constexpr std::string_view backup_attach = "backup:attach";
inline constexpr std::string_view backup_run = "backup:run";
inline constexpr std::string_view backup_list = "backup:list";
inline constexpr std::string_view backup_find = "backup:find";
inline constexpr std::string_view backup_restore = "backup:restore";
inline constexpr std::string_view backup_show_folder = "backup:show_folder";

// The native dialogs.
inline constexpr std::string_view dialog_open = "dialog:open";
inline constexpr std::string_view dialog_save = "dialog:save";
inline constexpr std::string_view dialog_message = "dialog:message";
inline constexpr std::string_view dialog_ask = "dialog:ask";
inline constexpr std::string_view dialog_confirm = "dialog:confirm";

// File access, and the closing of its handles.
inline constexpr std::string_view fs_exists = "fs:exists";
inline constexpr std::string_view fs_open = "fs:open";
inline constexpr std::string_view fs_read_file = "fs:read_file";
inline constexpr std::string_view fs_write = "fs:write";
inline constexpr std::string_view fs_write_file = "fs:write_file";
inline constexpr std::string_view resources_close = "resources:close";
// A picked file's staged replacement: made beside it, moved over it, or removed.
inline constexpr std::string_view fs_stage = "fs:stage";
inline constexpr std::string_view fs_commit_staged = "fs:commit_staged";
inline constexpr std::string_view fs_discard_staged = "fs:discard_staged";

// Spell checking in the calling window's web view, on or off.
inline constexpr std::string_view spellcheck_set_enabled = "spellcheck:set_enabled";

// The recent workspaces: listed by the host's ids, opened by id (granting that one path), removed.
inline constexpr std::string_view recent_list = "recent:list";
inline constexpr std::string_view recent_open = "recent:open";
inline constexpr std::string_view recent_remove = "recent:remove";
// The workspace file the program was started with, if any.
inline constexpr std::string_view launch_workspace = "launch:workspace";

// The calling window full screen, or back in its frame.
inline constexpr std::string_view window_set_fullscreen = "window:set_fullscreen";

// The log's one command; no grant allows it.
inline constexpr std::string_view log_log = "log:log";

// The test builds only: dialogs that a test answers.
inline constexpr std::string_view automation_answer_dialog = "automation:answer_dialog";
inline constexpr std::string_view automation_shown_dialogs = "automation:shown_dialogs";
// The test builds only: the round trip's floor, a command that does nothing and answers null.
inline constexpr std::string_view automation_noop = "automation:noop";
// The test builds only: the folders the program asked the desktop to show, oldest first.
inline constexpr std::string_view automation_shown_folders = "automation:shown_folders";
// The test build of the window only: the labels of the web view's last context menu.
inline constexpr std::string_view automation_context_menu = "automation:context_menu";

}  // namespace quor::commands
