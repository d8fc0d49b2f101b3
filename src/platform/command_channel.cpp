#include "platform/command_channel.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace quor::platform {

CommandChannel::CommandChannel(const CommandDispatcher& dispatcher, std::string invoke_key, std::string origin)
    : m_dispatcher(dispatcher), m_invoke_key(std::move(invoke_key)), m_origin(std::move(origin)) {}

void CommandChannel::receive(std::string_view message, std::string_view page_uri,
                             const CommandDispatcher::Reply& done) const {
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
    if (key == envelope.end() || !key->is_string() || key->get_ref<const std::string&>() != m_invoke_key) {
        done(CommandReply::fail("command refused: not sent by the application's main frame"));
        return;
    }
    if (page_uri.substr(0, m_origin.size()) != m_origin) {
        done(CommandReply::fail("command refused: the window does not show the application"));
        return;
    }
    const auto args = envelope.find("args");
    static const nlohmann::json no_args = nlohmann::json::object();
    m_dispatcher.dispatch(cmd->get_ref<const std::string&>(), args == envelope.end() ? no_args : *args, done);
}

std::string make_invoke_key() {
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot read the system's random source");
    }
    std::string key;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        key += hex;
    }
    return key;
}

}  // namespace quor::platform
