/*
 * Grants the file commands the workspace named at start, if one was given, then registers the
 * command that answers its path or null.
 */
#include "lib/launch_workspace.hpp"

#include "platform/command.hpp"
#include "platform/command_names.hpp"

namespace quor {

void LaunchPlugin::initialize(platform::PluginContext& context) {
    if (m_workspace) m_scope->add_file(*m_workspace);
    context.dispatcher.add_plugin_command(
        commands::launch_workspace,
        [workspace = m_workspace](const platform::CommandRequest&, platform::CommandDispatcher::Reply done) {
            done(platform::CommandReply::ok(workspace ? nlohmann::json(*workspace) : nlohmann::json(nullptr)));
        });
}

}  // namespace quor
