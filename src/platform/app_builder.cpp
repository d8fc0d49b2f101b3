// The builder's own part of app.hpp, kept apart from the window's event loop so that programs
// without a window (the test bridge) can assemble the host.
#include "platform/app.hpp"

namespace quor::platform {

AppBuilder& AppBuilder::register_plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
    m_setup_hook = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler, TaskRunner work) {
    m_command_handler = std::move(handler);
    m_command_work = std::move(work);
    return *this;
}

}  // namespace quor::platform
