// Test bridge: serves the host's command handler over standard input and output, one JSON
// object per line each way, so tests outside the window reach the real commands.
//   in:  {"id": N, "cmd": NAME, "args": {...}}
//   out: {"id": N, "ok": VALUE} or {"id": N, "err": TEXT}
// Standard output is the protocol; the log goes to a file in $QUOR_BRIDGE_LOG_DIR (default: a
// folder in the system's temporary directory).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/log_plugin.hpp"
#include "platform/command.hpp"
#include "platform/dispatcher.hpp"
#include "platform/log.hpp"

namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string answer_line(const json& id, const quor::platform::CommandReply& reply) {
    if (reply.failed) return "{\"id\":" + dump(id) + ",\"err\":" + dump(reply.error) + "}";
    return "{\"id\":" + dump(id) + ",\"ok\":" + dump(reply.value) + "}";
}

std::string serve_line(const quor::platform::CommandDispatcher& dispatcher, const std::string& line) {
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return answer_line(nullptr, quor::platform::CommandReply::fail("bridge: request is not a JSON object"));
    }
    const json id = request.value("id", json());
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        return answer_line(id, quor::platform::CommandReply::fail("bridge: request has no command name"));
    }
    const auto args = request.find("args");
    return answer_line(id, dispatcher.call(cmd->get_ref<const std::string&>(),
                                           args == request.end() ? json::object() : *args));
}

std::filesystem::path log_folder() {
    if (const char* dir = std::getenv("QUOR_BRIDGE_LOG_DIR"); dir && *dir) return dir;
    return std::filesystem::temp_directory_path() / "quor-bridge-logs";
}

}  // namespace

int main() {
    try {
        quor::platform::LogSettings settings = quor::log_settings();
        settings.to_stdout = false;
        quor::platform::Logger::install(settings, log_folder(), "Quor Tolvane");

        quor::platform::StateRegistry states;
        states.manage(std::make_shared<quor::AppState>());
        const quor::platform::CommandDispatcher dispatcher(states, quor::invoke_handler);

        std::ios::sync_with_stdio(false);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            const std::string answer = serve_line(dispatcher, line) + "\n";
            std::fwrite(answer.data(), 1, answer.size(), stdout);
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quor-bridge: " << e.what() << std::endl;
        return 1;
    }
}
