#include "lib/host_assembly.hpp"

#include "lib/app_state.hpp"
#include "lib/backup_plugin.hpp"
#include "lib/db_copy_plugin.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/launch_workspace.hpp"
#include "lib/log_plugin.hpp"
#include "lib/setup_main_window.hpp"
#include "platform/command_names.hpp"
#include "platform/file_scope.hpp"
#include "platform/fullscreen.hpp"
#include "platform/spell_check.hpp"
#include "platform/web_process_sandbox.hpp"

namespace quor {

void assemble_host(platform::AppBuilder& builder, HostParts parts) {
    auto state = std::make_shared<AppState>();
    builder.manage_state(state);
    // The files picked in a dialog during this run: the dialogs add to it, file access checks it.
    auto picked_files = std::make_shared<platform::FileScope>();
    builder.register_plugin(std::make_unique<platform::DialogPlugin>(std::move(parts.dialogs), picked_files));
    // A file staged to be replaced (the EPUB import's target) must not be open in another instance.
    platform::ReplacementHold hold_target = [claims = state->claims](const std::string& path) {
        try {
            return std::shared_ptr<const void>(claims->claim(path));
        } catch (const ClaimRefused& e) {
            throw platform::CommandError(e.what());
        }
    };
    builder.register_plugin(std::make_unique<platform::FilePlugin>(picked_files, parts.file_work, hold_target));
    builder.register_plugin(std::make_unique<LogPlugin>(std::move(parts.log), std::move(parts.log_folder)));
    // After the log, which tells whether the sandbox could start; before any web view exists.
    builder.register_plugin(std::make_unique<platform::WebProcessSandboxPlugin>(log_target));
    builder.register_plugin(std::make_unique<DatabaseCopyPlugin>(picked_files, parts.file_work));
    builder.register_plugin(std::make_unique<BackupPlugin>(state, picked_files, std::move(parts.file_work),
                                                           std::move(parts.backup_folder),
                                                           std::move(parts.show_folder)));
    builder.register_plugin(std::make_unique<platform::SpellCheckPlugin>());
    auto recent = std::make_shared<RecentWorkspaces>(std::move(parts.recent_file), std::move(parts.recent_mirror));
    builder.register_plugin(std::make_unique<RecentPlugin>(recent, picked_files));
    builder.register_plugin(std::make_unique<LaunchPlugin>(std::move(parts.launch_workspace), picked_files));
    builder.register_plugin(std::make_unique<platform::FullscreenPlugin>());
    if (parts.test_commands) builder.register_plugin(std::move(parts.test_commands));
    builder.set_setup_hook(setup_main_window);
    builder.set_command_handler(
        [recent, picked_files](const platform::CommandRequest& request) {
            auto reply = invoke_handler(request);
            // db_open takes any path; only one the user chose (in a dialog, from the list, on the
            // command line) goes on the list, which then grants it.
            if (reply && !reply->failed && request.name == commands::db_open) {
                const auto path = request.args.find("path");
                if (path != request.args.end() && path->is_string() &&
                    picked_files->allows(path->get_ref<const std::string&>()))
                    recent->record(path->get<std::string>());
            }
            return reply;
        },
        std::move(parts.command_work));
}

}  // namespace quor
