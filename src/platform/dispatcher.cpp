/*
 * Takes a command call through the checks and on to its target, turning refusals and exceptions
 * into failed replies. A colon in the name selects the table of plugin commands, subject to the
 * grants; other names go to the host's handler. Plugin commands start directly on the caller's
 * thread and may keep the reply callback for later, while host commands go to a task runner with
 * their own copy of the call.
 */
#include "platform/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "platform/exception_text.hpp"

namespace quor::platform {

bool has_plugin_prefix(std::string_view name) { return name.find(':') != std::string_view::npos; }

CommandDispatcher::CommandDispatcher(const StateRegistry& states, CommandHandler handler,
                                     const PermissionGrants* grants, TaskRunner handler_work)
    : m_states(states), m_handler(std::move(handler)), m_grants(grants), m_handler_work(std::move(handler_work)) {}

void CommandDispatcher::add_plugin_command(std::string_view full_name, PluginCommand command) {
    // Registering a name again replaces the earlier command.
    m_plugin_commands.insert_or_assign(std::string(full_name), std::move(command));
}

void CommandDispatcher::dispatch(std::string_view name, const nlohmann::json& args, const Reply& done) const {
    dispatch(Call{name, args}, done);
}

void CommandDispatcher::dispatch(const Call& call, const Reply& done) const {
    static const nlohmann::json empty_args = nlohmann::json::object();
    const std::string_view name = call.name;
    const nlohmann::json& args = call.args;
    // The grants decide before anything else: a refused command learns nothing about its arguments.
    if (has_plugin_prefix(name) && m_grants && !m_grants->allows(name, call.caller)) {
        done(CommandReply::fail(acl_refusal_text(name)));
        return;
    }
    // The request needs an object to refer to, so an empty one stands in until the check below
    // refuses the call.
    const CommandRequest request{name, args.is_object() ? args : empty_args, m_states, call.caller.window, call.body};
    if (!args.is_object()) {
        done(CommandReply::fail("invalid arguments for command `" + std::string(name) + "`: expected a JSON object"));
        return;
    }
    if (has_plugin_prefix(name)) {
        auto it = m_plugin_commands.find(name);
        if (it == m_plugin_commands.end()) {
            done(CommandReply::fail(command_not_found_text(name)));
            return;
        }
        // A command that answered and then threw must not answer again: the first answer stands.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // Each copy of this callback shares one flag, so the limit holds across copies and
        // threads: the first exchange returns false and forwards its reply, and later ones return
        // true and are dropped.
        const Reply once = [answered, done](CommandReply reply) {
            if (!answered->exchange(true)) done(std::move(reply));
        };
        try {
            it->second(request, once);
        } catch (const CommandError& e) {
            once(CommandReply::fail(e.what()));
        } catch (...) {
            once(CommandReply::fail(describe_exception(std::current_exception(), unknown_command_failure)));
        }
        return;
    }
    // The call lives only as long as this function: work that may run later gets its own copy.
    struct OwnCall {
        std::string name;
        nlohmann::json args;
        std::string window;
        std::optional<std::string> body;
    };
    // The views in the request are turned into owned strings here. Shared ownership keeps them at
    // one address for as long as the task exists.
    auto own = std::make_shared<const OwnCall>(
        OwnCall{std::string(name), request.args, std::string(request.window),
                request.body ? std::optional<std::string>(*request.body) : std::nullopt});
    m_handler_work(
        [own, handler = m_handler, &states = m_states]() -> CommandReply {
            // Rebuilt from the owned copy, since the outer request may be gone by now. The state
            // registry is still only referenced and must outlive the task.
            const CommandRequest request{own->name, own->args, states, own->window,
                                         own->body ? std::optional<std::string_view>(*own->body) : std::nullopt};
            try {
                // An empty result, from the handler or because none was set, means that the name
                // is unknown.
                std::optional<CommandReply> reply = handler ? handler(request) : std::nullopt;
                return reply ? std::move(*reply) : CommandReply::fail(command_not_found_text(own->name));
            } catch (const CommandError& e) {
                return CommandReply::fail(e.what());
            } catch (...) {
                return CommandReply::fail(describe_exception(std::current_exception(), unknown_command_failure));
            }
        },
        done);
}

CommandReply CommandDispatcher::call(std::string_view name, const nlohmann::json& args) const {
    std::optional<CommandReply> answer;
    // The callback writes to a local variable, so the answer must arrive before `dispatch`
    // returns.
    dispatch(name, args, [&answer](CommandReply reply) { answer = std::move(reply); });
    return answer ? std::move(*answer) : CommandReply::fail("command `" + std::string(name) + "` did not answer");
}

}  // namespace quor::platform
