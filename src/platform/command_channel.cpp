/*
 * Checks command messages from a page and hands those that pass to the dispatcher. A message
 * arrives either as one JSON envelope or as a raw request whose path, headers and body carry the
 * parts; both ways share refusal for the sender check and end in m_dispatcher.dispatch. Every
 * failed check answers through done and returns at once, which keeps the answer to a single one.
 */
#include "platform/command_channel.hpp"

#include <vector>

#include "platform/encoding.hpp"

namespace quor::platform {

// The dispatcher is held by reference, so it must outlive the channel.
CommandChannel::CommandChannel(const CommandDispatcher& dispatcher, std::string invoke_key, std::string origin)
    : m_dispatcher(dispatcher), m_invoke_key(std::move(invoke_key)), m_origin(std::move(origin)) {}

void CommandChannel::receive(std::string_view message, std::string_view page_uri,
                             const CommandDispatcher::Reply& done) const {
    receive(message, page_uri, "main", done);
}

// Both conditions must hold: the key matches this channel's and the page address begins with the
// origin. The key is tested first, so its text is the one answered when both fail.
std::optional<std::string> CommandChannel::refusal(std::string_view key, std::string_view page_uri) const {
    if (key != m_invoke_key) return "command refused: not sent by the application's main frame";
    if (page_uri.substr(0, m_origin.size()) != m_origin) {
        return "command refused: the window does not show the application";
    }
    return std::nullopt;
}

void CommandChannel::receive(std::string_view message, std::string_view page_uri, std::string_view window,
                             const CommandDispatcher::Reply& done) const {
    // The false argument turns parse exceptions off: bad text gives a discarded value, tested
    // next, instead of throwing past done.
    const nlohmann::json envelope = nlohmann::json::parse(message, nullptr, false);
    if (envelope.is_discarded()) {
        done(CommandReply::fail("malformed command message: not JSON"));
        return;
    }
    if (!envelope.is_object()) {
        done(CommandReply::fail("malformed command message: not a JSON object"));
        return;
    }
    const auto cmd = envelope.find("cmd");
    if (cmd == envelope.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        done(CommandReply::fail("malformed command message: missing command name"));
        return;
    }
    const auto key = envelope.find("key");
    const bool key_is_text = key != envelope.end() && key->is_string();
    if (auto refused = refusal(key_is_text ? key->get_ref<const std::string&>() : std::string_view(), page_uri)) {
        // An empty key is never this run's key, so a missing one is refused like a wrong one.
        done(CommandReply::fail(*refused));
        return;
    }
    const auto args = envelope.find("args");
    // Static, so that a message without "args" can pass a reference to an empty object just as
    // others pass one into the envelope.
    static const nlohmann::json no_args = nlohmann::json::object();
    // The name and the arguments refer into the local envelope, so they are valid only until this
    // function returns.
    m_dispatcher.dispatch({cmd->get_ref<const std::string&>(), args == envelope.end() ? no_args : *args,
                           CommandCaller{window, window, true}},
                          done);
}

void CommandChannel::receive_raw(std::string_view url_path, const HeaderLookup& header, std::string_view body,
                                 std::string_view page_uri, std::string_view window,
                                 const CommandDispatcher::Reply& done) const {
    const std::optional<std::string> key = header(invoke_key_header);
    // The sender is checked before the path or the other headers are read, so a refused request
    // learns nothing about their form. An absent header counts as an empty key.
    if (auto refused = refusal(key.value_or(std::string()), page_uri)) {
        done(CommandReply::fail(*refused));
        return;
    }
    if (url_path.substr(0, raw_command_prefix.size()) != raw_command_prefix) {
        done(CommandReply::fail("malformed command request: not a command path"));
        return;
    }
    // Only the part after the prefix is decoded: "/__quor_ipc__/a%20b" names the command "a b". A
    // bad escape and an empty name get the same answer.
    const std::optional<std::string> command =
        percent_decode(url_path.substr(raw_command_prefix.size()), BadEscape::Refuse);
    if (!command || command->empty()) {
        done(CommandReply::fail("malformed command request: missing command name"));
        return;
    }
    nlohmann::json args = nlohmann::json::object();
    if (const auto path = header("path")) {
        const auto decoded = percent_decode(*path, BadEscape::Refuse);
        if (!decoded) {
            done(CommandReply::fail("malformed command request: the path header is not URI-encoded text"));
            return;
        }
        args["path"] = *decoded;
    }
    // These headers hold JSON, so a rid of "7" becomes the number 7 and can be read as an integer
    // argument. An absent header leaves its key out, and a handler requiring it then reports the
    // key as missing.
    for (const char* name : {"options", "rid"}) {
        const auto text = header(name);
        if (!text) continue;
        nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
        if (value.is_discarded()) {
            done(CommandReply::fail(std::string("malformed command request: the ") + name + " header is not JSON"));
            return;
        }
        args[name] = std::move(value);
    }
    // The body goes along as a view, uncopied and apart from the arguments.
    m_dispatcher.dispatch({*command, args, CommandCaller{window, window, true}, body}, done);
}

std::string make_invoke_key() { return random_hex(16); }

}  // namespace quor::platform
