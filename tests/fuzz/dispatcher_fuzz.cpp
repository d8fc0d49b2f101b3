// libFuzzer target: arbitrary command names and argument JSON through the host's command
// handler over an in-memory database. An input is "NAME\nARGS"; ARGS that is not JSON is sent
// as the SQL of db_query. Any crash, sanitizer report, poisoned lock or answer that cannot be
// written as JSON is a finding.
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/app_state.hpp"
#include "lib/invoke_handler.hpp"
#include "platform/command_names.hpp"
#include "platform/dispatcher.hpp"

namespace commands = quor::commands;

namespace {

using nlohmann::json;

struct Host {
    quor::platform::StateRegistry states;
    std::shared_ptr<quor::AppState> state = std::make_shared<quor::AppState>();
    std::unique_ptr<quor::platform::CommandDispatcher> dispatcher;

    Host() {
        states.manage(state);
        dispatcher = std::make_unique<quor::platform::CommandDispatcher>(states, quor::invoke_handler);
    }
};

// Keeps a runaway query or a huge value from looking like a finding: the fuzzer's own bounds,
// set on the connection from outside, not something the host does.
int stop_long_statements(void*) { return 1; }

void bound_connection(Host& host) {
    bool open = false;
    if (auto guard = host.state->connection.lock()) open = (*guard)->has_value();
    // A failed db_open leaves no connection; keep fuzzing the other commands over a new one.
    if (!open) host.dispatcher->call(commands::db_open, {{"path", ":memory:"}});
    auto guard = host.state->connection.lock();
    if (!guard || !(*guard)->has_value()) return;
    sqlite3* db = (**guard)->handle();
    sqlite3_progress_handler(db, 100000, stop_long_statements, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
}

bool contains_ignoring_case(std::string text, const std::string& word) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(word) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Host host;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string name = input.substr(0, newline);
    const std::string rest = newline == std::string::npos ? "" : input.substr(newline + 1);

    json args = json::parse(rest, nullptr, false);
    if (args.is_discarded()) args = {{"sql", rest}, {"params", json::array()}};

    // Files stay inside the fuzzer's working folder: no path with a slash where a file is named.
    const std::string text = args.dump(-1, ' ', false, json::error_handler_t::replace);
    const bool names_a_file =
        name == commands::db_open || contains_ignoring_case(text, "attach") || contains_ignoring_case(text, "vacuum");
    if (names_a_file && text.find('/') != std::string::npos) return -1;

    bound_connection(host);
    const auto reply = host.dispatcher->call(name, args);
    if (!reply.failed) (void)reply.value.dump();  // strict: invalid UTF-8 in an answer throws here
    if (host.state->connection.poisoned()) {
        std::fprintf(stderr, "the connection was poisoned by %s\n", reply.error.c_str());
        std::abort();
    }
    return 0;
}
