#include "lib/db_commands.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "lib/app_state.hpp"
#include "lib/db/batch_transaction.hpp"
#include "lib/db/database_error.hpp"
#include "lib/db/failure.hpp"
#include "lib/db/statement_cache.hpp"
#include "lib/db/utf8.hpp"
#include "lib/db/values.hpp"
#include "lib/log_plugin.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace quor {

using nlohmann::json;
using platform::CommandReply;
using platform::CommandRequest;
using platform::get_command_arg;
using platform::get_state;

namespace {

enum class Needs { AnyConnection, OpenConnection };

// Locks the connection and runs `body` on its slot. Expected failures become the answer
// inside the lock; anything else leaves the lock poisoned on its way out.
template <class Body>
CommandReply with_connection(AppState& state, Needs needs, Body&& body) {
    auto guard = state.connection.lock();
    if (!guard) return CommandReply::fail(poisoned_lock_text);
    std::optional<db::Connection>& slot = **guard;
    if (needs == Needs::OpenConnection && !slot) return CommandReply::fail("no database open");
    try {
        if constexpr (std::is_same_v<decltype(body(slot)), CommandReply>) {
            return body(slot);
        } else {
            return CommandReply::ok(body(slot));
        }
    } catch (const db::DatabaseError& e) {
        return CommandReply::fail(db::error_to_string(e));
    } catch (const db::Failure& e) {
        return CommandReply::fail(e.what());
    }
}

// The whole file by path, in file order; throws Failure with the system's text.
std::string read_database_file(const char* path) {
    try {
        return platform::read_whole_file(path);
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        throw db::Failure(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
    }
}

// The bytes as a JSON list of numbers, written directly: a JSON value per byte would take
// sixteen times the file's size.
std::string byte_list_json(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ',';
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned char>(bytes[i]));
        text.append(digits, end);
    }
    text += ']';
    return text;
}

}  // namespace

CommandReply db_open(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto path = get_command_arg<std::string>(request, "path");
    return with_connection(state, Needs::AnyConnection, [&](std::optional<db::Connection>& slot) {
        slot.reset();
        db::Connection connection = db::Connection::open(path);
        db::run_sql_batch(connection.handle(), "PRAGMA foreign_keys = ON;");
        db::run_sql_batch(connection.handle(), "PRAGMA journal_mode = DELETE;");
        platform::log_info(log_target, "db_open path=" + path);
        slot.emplace(std::move(connection));
        return json(nullptr);
    });
}

CommandReply db_run(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto sql = get_command_arg<std::string>(request, "sql");
    const auto params = get_command_arg<json::array_t>(request, "params");
    return with_connection(state, Needs::OpenConnection, [&](std::optional<db::Connection>& slot) {
        db::CachedStatement statement(slot->cache(), sql);
        db::bind_json_params(*statement, params);
        (void)statement->execute();  // the change count is not part of the answer
        return json(nullptr);
    });
}

CommandReply db_query(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto sql = get_command_arg<std::string>(request, "sql");
    const auto params = get_command_arg<json::array_t>(request, "params");
    return with_connection(state, Needs::OpenConnection, [&](std::optional<db::Connection>& slot) {
        db::CachedStatement statement(slot->cache(), sql);
        db::bind_json_params(*statement, params);
        const int columns = statement->column_count();
        json::array_t rows;
        while (statement->step()) {
            json::array_t row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) row.push_back(db::column_value(*statement, i));
            rows.push_back(std::move(row));
        }
        return json(std::move(rows));
    });
}

CommandReply db_run_batch(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto statements = get_command_arg<std::vector<std::string>>(request, "statements");
    return with_connection(state, Needs::OpenConnection, [&](std::optional<db::Connection>& slot) {
        db::BatchTransaction transaction(slot->handle());
        for (const auto& item : statements) {
            try {
                db::run_sql_batch(slot->handle(), item);
            } catch (const db::DatabaseError& e) {
                throw db::Failure(db::error_to_string(e) + " in: " + item);
            }
        }
        transaction.commit();
        return json(nullptr);
    });
}

CommandReply db_export(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    return with_connection(state, Needs::OpenConnection, [&](std::optional<db::Connection>& slot) {
        const char* name = slot->main_file_name();
        if (!name || db::utf8_error(name)) throw db::Failure("no database path");
        return CommandReply::ok_json(byte_list_json(read_database_file(name)));
    });
}

CommandReply db_last_insert_rowid(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    return with_connection(state, Needs::OpenConnection,
                           [&](std::optional<db::Connection>& slot) { return json(slot->last_insert_rowid()); });
}

}  // namespace quor
