#pragma once

#include <memory>
#include <vector>

#include "config/app_config.hpp"
#include "platform/app.hpp"
#include "platform/dispatcher.hpp"
#include "platform/permissions.hpp"

namespace quor::platform {

/// The command side of a built application, with no window and no main loop: the managed state,
/// the grants, the dispatcher and the plugins. The window's application is built on it; the test
/// bridge and tests use it alone.
class CommandHost {
public:
    /// Takes what `builder` collected; the grants start as the context's. `context` must outlive
    /// the host.
    CommandHost(AppBuilder builder, const config::AppContext& context);
    CommandHost(const CommandHost&) = delete;
    CommandHost& operator=(const CommandHost&) = delete;

    /// Initialises the plugins in registration order, handing them `web_context` (the window's,
    /// none without a window); their commands become callable.
    /// Throws BuildError naming the first plugin that fails.
    void initialize_plugins(WebKitWebContext* web_context = nullptr);

    /// Runs each plugin's `on_exit`, in registration order; the program then ends.
    void exit_plugins() noexcept;

    CommandDispatcher& dispatcher() { return m_dispatcher; }
    const StateRegistry& states() const { return *m_states; }
    /// The setup hook that was registered, handed over once.
    SetupHook take_setup_hook() { return std::move(m_setup_hook); }

private:
    const config::AppContext& m_context;
    std::unique_ptr<StateRegistry> m_states;
    PermissionGrants m_grants;
    CommandDispatcher m_dispatcher;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupHook m_setup_hook;
};

}  // namespace quor::platform
