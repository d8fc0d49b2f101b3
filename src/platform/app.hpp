#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "platform/command.hpp"
#include "platform/dispatcher.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quor::platform {

/// A monitor as the platform reports it: physical pixels and the scale factor.
struct MonitorInfo {
    unsigned width = 0;
    unsigned height = 0;
    double scale_factor = 1.0;
};

/// The answer to a monitor query: an error text, no monitor, or the monitor.
struct MonitorQuery {
    std::optional<std::string> error;
    std::optional<MonitorInfo> monitor;
};

/// What the setup hook may do with a window; sizes and positions are logical pixels.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual MonitorQuery current_monitor() = 0;
    /// A request to the window; its outcome is not reported.
    virtual void set_size(double width, double height) = 0;
    virtual void set_position(double x, double y) = 0;
};

/// The running application as the setup hook sees it.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    /// The window with this label, or nullptr.
    virtual WindowControl* find_window(std::string_view label) = 0;
};

/// Runs once after the configured windows exist; an error text ends the process.
using SetupHook = std::function<std::optional<std::string>(AppHandle&)>;

/// What a plugin gets while the application is built.
struct PluginContext {
    const config::AppContext& context;
    CommandDispatcher& dispatcher;
    /// The grants the dispatcher enforces; fixed once the plugins are initialised. Only the test
    /// build's own commands are added here.
    PermissionGrants& grants;
    /// The web views' context; nullptr where there is no window (the test bridge, tests).
    WebKitWebContext* web_context = nullptr;
};

/// A platform facility set up while the application is built, in registration order.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    /// Throws std::runtime_error when the facility cannot start; that ends start-up.
    virtual void initialize(PluginContext& context) = 0;
    /// Runs once after the event loop has ended (the last window is gone), before the process
    /// exits: work that must not be lost finishes here. Must not throw.
    virtual void on_exit() noexcept {}
};

/// Collects what start-up registers; consumed by run_app.
class AppBuilder {
public:
    /// Throws std::logic_error when a value of the same type is already managed.
    template <class T>
    AppBuilder& manage_state(std::shared_ptr<T> value) {
        m_states->manage(std::move(value));
        return *this;
    }
    AppBuilder& register_plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& set_setup_hook(SetupHook hook);
    /// The host's handler, run through `work` (at once by default).
    AppBuilder& set_command_handler(CommandHandler handler, TaskRunner work = inline_runner());

    const StateRegistry& states() const { return *m_states; }

private:
    friend class CommandHost;

    std::unique_ptr<StateRegistry> m_states = std::make_unique<StateRegistry>();
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupHook m_setup_hook;
    CommandHandler m_command_handler;
    TaskRunner m_command_work = inline_runner();
};

/// A failure while the application is built, before any window exists.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Builds the application (event loop, web-view runtime, plugins in order), then runs the
/// event loop until the last window closes and returns its exit status.
/// Throws BuildError when building fails. A window that cannot be created or a failing setup
/// hook ends the process with "Failed to setup app: " and the error.
int run_app(AppBuilder builder, config::AppContext context);

}  // namespace quor::platform
