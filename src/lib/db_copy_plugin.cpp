#include "lib/db_copy_plugin.hpp"

#include "lib/app_state.hpp"
#include "lib/db_commands.hpp"
#include "platform/command_names.hpp"

namespace quor {

void DatabaseCopyPlugin::initialize(platform::PluginContext& context) {
    context.dispatcher.add_plugin_command(
        commands::db_copy_to, [scope = m_scope, run = m_runner](const platform::CommandRequest& request,
                                                                platform::CommandDispatcher::Reply done) {
            // The state lives as long as the process, so the work may keep a reference to it.
            AppState& state = platform::get_state<AppState>(request, "state");
            std::string path = platform::get_command_arg<std::string>(request, "path");
            if (!scope->allows(path)) throw platform::CommandError(platform::forbidden_path_text(path));
            run([&state, path = std::move(path)] { return copy_open_database(state, path); }, std::move(done));
        });
}

}  // namespace quor
