// Test bridge: serves the host's command handler over standard input and output, one JSON
// object per line each way, so tests outside the window reach the real commands.
//   in:  {"id": N, "cmd": NAME, "args": {...}}
//   out: {"id": N, "ok": VALUE} or {"id": N, "err": TEXT}; the id is null only for a line whose id
//        cannot be read, answered in turn like every other line
// A command whose bytes travel raw in the window (whole-file read and write, the database's
// export) comes as
//   in:  {"id": N, "cmd": NAME, "headers": {...}, "body": BASE64}
// with the headers the page would send, and raw answers go out as {"id": N, "bytes": BASE64}.
// Dialogs are answered by the test ("automation:answer_dialog"); the file scope and the
// grants are the application's own.
// Standard output is the protocol; the log goes to a file in $QUOR_BRIDGE_LOG_DIR (default: a
// folder in the system's temporary directory).
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "config/app_config.hpp"
#include "lib/host_assembly.hpp"
#include "lib/log_plugin.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/command.hpp"
#include "platform/command_channel.hpp"
#include "platform/command_host.hpp"
#include "platform/dispatcher.hpp"
#include "platform/file_access.hpp"
#include "platform/log.hpp"
#include "platform/scripted_dialogs.hpp"
#include "platform/test_commands.hpp"

namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

enum class Channel { Json, Raw };

// Raw bytes go out as Base64 to a raw request, and as a list of numbers to a JSON one, as the
// window's two channels answer them.
std::string answer_line(const json& id, const quor::platform::CommandReply& reply, Channel channel = Channel::Json) {
    if (reply.failed) return "{\"id\":" + dump(id) + ",\"err\":" + dump(reply.error) + "}";
    if (channel == Channel::Raw && reply.value.is_binary()) {
        const auto& bytes = reply.value.get_binary();
        gchar* text = g_base64_encode(bytes.data(), bytes.size());
        std::string line = "{\"id\":" + dump(id) + ",\"bytes\":\"" + text + "\"}";
        g_free(text);
        return line;
    }
    return "{\"id\":" + dump(id) + ",\"ok\":" + reply.answer_json() + "}";
}

// A raw command goes through the window's own raw channel, as from the application's page.
quor::platform::CommandReply serve_raw(const quor::platform::CommandChannel& channel, const std::string& command,
                                       const json& request) {
    const auto headers = request.find("headers");
    if (headers != request.end() && !headers->is_object()) {
        return quor::platform::CommandReply::fail("bridge: headers must be an object");
    }
    const auto body = request.find("body");
    std::string bytes;
    if (body != request.end()) {
        if (!body->is_string()) return quor::platform::CommandReply::fail("bridge: body must be Base64 text");
        gsize size = 0;
        guchar* decoded = g_base64_decode(body->get_ref<const std::string&>().c_str(), &size);
        bytes.assign(reinterpret_cast<const char*>(decoded), size);
        g_free(decoded);
    }
    const quor::platform::CommandChannel::HeaderLookup lookup =
        [&](std::string_view name) -> std::optional<std::string> {
        if (name == quor::platform::invoke_key_header) return channel.invoke_key();
        if (headers == request.end()) return std::nullopt;
        const auto it = headers->find(name);
        if (it == headers->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    std::optional<quor::platform::CommandReply> answer;
    channel.receive_raw(std::string(quor::platform::raw_command_prefix) + command, lookup, bytes,
                        quor::platform::app_origin, "main",
                        [&](quor::platform::CommandReply r) { answer = std::move(r); });
    return answer ? std::move(*answer) : quor::platform::CommandReply::fail("bridge: `" + command + "` did not answer");
}

// The id of a request line that is not JSON, when it starts as the client writes it: {"id":N,
json leading_id(std::string_view line) {
    const auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
    };
    const auto take = [&](std::string_view token) {
        skip_blanks();
        if (line.substr(0, token.size()) != token) return false;
        line.remove_prefix(token.size());
        return true;
    };
    if (!take("{") || !take("\"id\"") || !take(":")) return nullptr;
    skip_blanks();
    std::size_t digits = 0;
    while (digits < line.size() && digits < 18 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0) return nullptr;
    return json::parse(line.substr(0, digits));
}

std::string serve_line(const quor::platform::CommandDispatcher& dispatcher,
                       const quor::platform::CommandChannel& channel, const std::string& line) {
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        // The client matches answers by id; without one it fails its oldest pending call.
        return answer_line(leading_id(line),
                           quor::platform::CommandReply::fail("bridge: request is not a JSON object"));
    }
    const json id = request.value("id", json());
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        return answer_line(id, quor::platform::CommandReply::fail("bridge: request has no command name"));
    }
    if (request.contains("body") || request.contains("headers")) {
        return answer_line(id, serve_raw(channel, cmd->get_ref<const std::string&>(), request), Channel::Raw);
    }
    const auto args = request.find("args");
    return answer_line(
        id, dispatcher.call(cmd->get_ref<const std::string&>(), args == request.end() ? json::object() : *args));
}

std::filesystem::path log_folder() {
    if (const char* dir = std::getenv("QUOR_BRIDGE_LOG_DIR"); dir && *dir) return dir;
    return std::filesystem::temp_directory_path() / "quor-bridge-logs";
}

}  // namespace

int main() {
    try {
        quor::platform::LogSettings log = quor::log_settings();
        log.to_stdout = false;
        quor::platform::AppBuilder builder;
        // Start-up's facilities, with dialogs a test answers and file work done in place.
        quor::HostParts parts;
        parts.dialogs = std::make_unique<quor::platform::ScriptedDialogs>();
        parts.file_work = quor::platform::inline_runner();
        parts.log = log;
        parts.log_folder = log_folder();
        parts.test_commands = std::make_unique<quor::platform::TestCommandsPlugin>();
        parts.show_folder = quor::platform::recording_folder_viewer();
        quor::assemble_host(builder, std::move(parts));
        const quor::config::AppContext context = quor::config::build_app_context(
            std::make_unique<quor::platform::AssetMap>(std::span<const quor::platform::EmbeddedAsset>()));
        quor::platform::CommandHost host(std::move(builder), context);
        host.initialize_plugins();
        const quor::platform::CommandChannel channel(host.dispatcher(), quor::platform::make_invoke_key(),
                                                     quor::platform::app_origin);

        std::ios::sync_with_stdio(false);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            const std::string answer = serve_line(host.dispatcher(), channel, line) + "\n";
            std::fwrite(answer.data(), 1, answer.size(), stdout);
            std::fflush(stdout);
        }
        // The end of the input is the program's end: what must not be lost finishes first.
        host.exit_plugins();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quor-bridge: " << e.what() << std::endl;
        return 1;
    }
}
