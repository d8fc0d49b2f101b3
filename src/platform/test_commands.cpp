#include "platform/test_commands.hpp"

#include "platform/command_names.hpp"

namespace quor::platform {

void TestCommandsPlugin::initialize(PluginContext& context) {
    context.dispatcher.add_plugin_command(
        commands::automation_noop,
        [](const CommandRequest&, CommandDispatcher::Reply done) { done(CommandReply::ok(nullptr)); });
    context.grants.allow(commands::automation_noop, GrantEntry{{"main"}, {}, true});
}

}  // namespace quor::platform
