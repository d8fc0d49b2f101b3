/*
 * Wires a builder's parts into one working set and runs the plugins' start and end. Plugins are
 * handed the shared dispatcher and grants, through which they add commands.
 */
#include "platform/command_host.hpp"

#include <string>

namespace quor::platform {

// The dispatcher keeps references to the states and grants, so the class must declare both before
// it: members are built in declaration order.
CommandHost::CommandHost(AppBuilder builder, const config::AppContext& context)
    : m_context(context),
      m_states(std::move(builder.m_states)),
      m_grants(context.permission_grants),
      m_dispatcher(*m_states, std::move(builder.m_command_handler), &m_grants, std::move(builder.m_command_work)),
      m_plugins(std::move(builder.m_plugins)),
      m_setup_hook(std::move(builder.m_setup_hook)) {}

void CommandHost::initialize_plugins(WebKitWebContext* web_context) {
    PluginContext plugin_context{m_context, m_dispatcher, m_grants, web_context};
    for (auto& plugin : m_plugins) {
        try {
            plugin->initialize(plugin_context);
        } catch (const std::exception& e) {
            // The first failure ends the loop, so later plugins stay uninitialised.
            throw BuildError("failed to initialize plugin `" + std::string(plugin->name()) + "`: " + e.what());
        }
    }
}

void CommandHost::exit_plugins() noexcept {
    for (auto& plugin : m_plugins) plugin->on_exit();
}

}  // namespace quor::platform
