#include "config/permission_grants.hpp"

#include <array>
#include <string_view>

#include "platform/command_names.hpp"

namespace quor::config {

namespace {

constexpr std::array<std::string_view, 114> granted_commands = {
    // the database bridge (1): save-as, a copy of the open workspace to a path picked in a dialog
    commands::db_copy_to,
    // backups (6): made, listed, found for a file, restored to a path picked in a dialog, their folder shown
    commands::backup_attach,
    commands::backup_run,
    commands::backup_list,
    commands::backup_find,
    commands::backup_restore,
    commands::backup_show_folder,
    // application (7)
    "app:bundle_type",
    "app:identifier",
    "app:name",
    "app:version",
    "app:framework_version",
    "app:register_listener",
    "app:remove_listener",
    // native dialogs (5)
    commands::dialog_message,
    commands::dialog_ask,
    commands::dialog_confirm,
    commands::dialog_open,
    commands::dialog_save,
    // events (4)
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    // file access (5): existence, open by path, whole-file read, write through a handle, whole-file write
    commands::fs_exists,
    commands::fs_open,
    commands::fs_read_file,
    commands::fs_write,
    commands::fs_write_file,
    // file staging (3): a picked file's staged replacement is made, moved over it, or removed
    commands::fs_stage,
    commands::fs_commit_staged,
    commands::fs_discard_staged,
    // spell checking (1): on or off in the calling window's web view
    commands::spellcheck_set_enabled,
    // the recent workspaces (4): listed, opened and removed by the host's ids; the start's workspace
    commands::recent_list,
    commands::recent_open,
    commands::recent_remove,
    commands::launch_workspace,
    // full screen (1): the calling window
    commands::window_set_fullscreen,
    // images (5)
    "image:from_bytes",
    "image:from_path",
    "image:new",
    "image:rgba",
    "image:size",
    // menus (22)
    "menu:new",
    "menu:create_default",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:get",
    "menu:items",
    "menu:popup",
    "menu:text",
    "menu:set_text",
    "menu:set_icon",
    "menu:set_accelerator",
    "menu:is_checked",
    "menu:set_checked",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_help_menu",
    "menu:set_as_windows_menu",
    // paths (8)
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is_absolute",
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve_directory",
    // resources (1)
    commands::resources_close,
    // tray (11)
    "tray:get_by_id",
    "tray:new",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_menu",
    "tray:set_show_menu_on_left_click",
    "tray:set_temp_dir_path",
    "tray:set_title",
    "tray:set_tooltip",
    "tray:set_visible",
    // web views (4)
    "webview:list",
    "webview:toggle_devtools",
    "webview:position",
    "webview:size",
    // windows (26)
    "window:available_monitors",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:cursor_position",
    "window:list",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:scale_factor",
    "window:theme",
    "window:title",
    "window:is_always_on_top",
    "window:is_closable",
    "window:is_decorated",
    "window:is_enabled",
    "window:is_focused",
    "window:is_fullscreen",
    "window:is_maximizable",
    "window:is_maximized",
    "window:is_minimizable",
    "window:is_minimized",
    "window:is_resizable",
    "window:is_visible",
    "window:toggle_maximize",
};

}  // namespace

platform::PermissionGrants permission_grants() {
    platform::PermissionGrants grants;
    for (std::string_view name : granted_commands) {
        grants.allow(std::string(name), platform::GrantEntry{{"main"}, {}, true});
    }
    return grants;
}

}  // namespace quor::config
