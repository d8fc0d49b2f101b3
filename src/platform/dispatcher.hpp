#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/command.hpp"
#include "platform/permissions.hpp"
#include "platform/task_runner.hpp"

namespace quor::platform {

/// Routes one command call to a plugin command ("facility:command") or to the host's handler.
/// Every call is answered exactly once; nothing it is given can make it throw.
class CommandDispatcher {
public:
    using Reply = std::function<void(CommandReply)>;
    using PluginCommand = std::function<void(const CommandRequest&, Reply)>;

    /// One call as a channel hands it over.
    struct Call {
        std::string_view name;
        const nlohmann::json& args;
        CommandCaller caller{};
        std::optional<std::string_view> body{};  ///< raw request body, when the channel carries one
    };

    /// With `grants`, a plugin command runs only when they allow it for the caller; without them
    /// (tests of a channel alone) plugin commands are not checked. `grants` must outlive this.
    /// The host's commands run through `handler_work`, on a copy of their call; at once by default.
    CommandDispatcher(const StateRegistry& states, CommandHandler handler, const PermissionGrants* grants = nullptr,
                      TaskRunner handler_work = inline_runner());

    /// Makes `full_name` callable; plugin commands may answer later, from the main loop. The
    /// request given to a command lives only during the call: copy what an answer needs later.
    void add_plugin_command(std::string_view full_name, PluginCommand command);

    void dispatch(const Call& call, const Reply& done) const;

    /// A call from window "main" with the application's own page.
    void dispatch(std::string_view name, const nlohmann::json& args, const Reply& done) const;

    /// Synchronous form for callers that have no main loop (the test bridge, tests).
    /// Commands that answer later (plugin commands, host commands run elsewhere) are not supported here.
    CommandReply call(std::string_view name, const nlohmann::json& args) const;

private:
    const StateRegistry& m_states;
    CommandHandler m_handler;
    const PermissionGrants* m_grants;
    TaskRunner m_handler_work;
    std::map<std::string, PluginCommand, std::less<>> m_plugin_commands;
};

/// True when a command name carries a plugin prefix ("facility:command").
bool has_plugin_prefix(std::string_view name);

}  // namespace quor::platform
