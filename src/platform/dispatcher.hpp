#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace quor::platform {

/// Routes one command call to a plugin command ("facility:command") or to the host's handler.
/// Every call is answered exactly once; nothing it is given can make it throw.
class CommandDispatcher {
public:
    using Reply = std::function<void(CommandReply)>;
    using PluginCommand = std::function<void(const CommandRequest&, Reply)>;

    CommandDispatcher(const StateRegistry& states, CommandHandler handler);

    /// Makes `full_name` callable; plugin commands may answer later, from the main loop.
    void add_plugin_command(std::string full_name, PluginCommand command);

    void dispatch(std::string_view name, const nlohmann::json& args, const Reply& done) const;

    /// Synchronous form for callers that have no main loop (the test bridge, tests).
    /// Plugin commands that answer later are not supported here.
    CommandReply call(std::string_view name, const nlohmann::json& args) const;

private:
    const StateRegistry& m_states;
    CommandHandler m_handler;
    std::map<std::string, PluginCommand, std::less<>> m_plugin_commands;
};

/// True when a command name carries a plugin prefix ("facility:command").
bool has_plugin_prefix(std::string_view name);

}  // namespace quor::platform
