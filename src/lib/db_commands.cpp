#include "lib/db_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "lib/app_state.hpp"
#include "lib/backup.hpp"
#include "lib/db/batch_transaction.hpp"
#include "lib/db/database_error.hpp"
#include "lib/db/failure.hpp"
#include "lib/db/statement_cache.hpp"
#include "lib/db/utf8.hpp"
#include "lib/db/values.hpp"
#include "lib/log_plugin.hpp"
#include "lib/workspace_claim.hpp"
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
    } catch (const ClaimRefused& e) {
        return CommandReply::fail(e.what());
    }
}

// The file of database "main" as SQLite resolved it at open; throws Failure "no database path".
std::string database_path(const db::Connection& connection) {
    const char* name = connection.main_file_name();
    if (!name || db::utf8_error(name)) throw db::Failure("no database path");
    return name;
}

// The whole file by path, in file order; throws Failure with the system's text.
std::string read_database_file(const std::string& path) {
    try {
        return platform::read_whole_file(path);
    } catch (const std::system_error& e) {
        throw db::Failure(platform::os_error_text(e.code().value()));
    }
}

// True when `path` names the file open as `fd` (the same file by another name included).
bool is_same_file(int fd, const std::string& path) {
    struct stat open_file {};
    struct stat target {};
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &target) == 0 && open_file.st_dev == target.st_dev &&
           open_file.st_ino == target.st_ino;
}

// Every row of one statement, each a list of its column values.
json query_rows(db::Connection& connection, const std::string& sql, const json::array_t& params) {
    db::CachedStatement statement(connection.cache(), sql);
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
}

}  // namespace

CommandReply db_open(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto path = get_command_arg<std::string>(request, "path");
    return with_connection(state, Needs::AnyConnection, [&](std::optional<db::Connection>& slot) {
        // A backup still copying from the connection would keep it from closing.
        backup::end_online_copy(state);
        slot.reset();
        state.workspace_claim.reset();
        // Declared before the connection, so a failure below closes the connection first.
        std::shared_ptr<const FileClaim> claim;
        db::Connection connection = db::Connection::open(path);
        // Before anything is read or written: a file another instance has open stays as it left it.
        if (const char* file = connection.main_file_name()) claim = state.claims->claim(file);
        db::run_sql_batch(connection.handle(), "PRAGMA foreign_keys = ON;");
        db::run_sql_batch(connection.handle(), "PRAGMA journal_mode = DELETE;");
        // A commit ends when its journal is unlinked; EXTRA also syncs the folder after that unlink,
        // so a save already acknowledged survives a power cut that follows it closely.
        db::run_sql_batch(connection.handle(), "PRAGMA synchronous = EXTRA;");
        platform::log_info(log_target, "db_open path=" + path);
        slot.emplace(std::move(connection));
        state.workspace_claim = std::move(claim);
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
    return with_connection(state, Needs::OpenConnection,
                           [&](std::optional<db::Connection>& slot) { return query_rows(*slot, sql, params); });
}

CommandReply db_probe(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    const auto path = get_command_arg<std::string>(request, "path");
    const auto sql = get_command_arg<std::string>(request, "sql");
    const auto params = get_command_arg<json::array_t>(request, "params");
    return with_connection(state, Needs::AnyConnection, [&](std::optional<db::Connection>&) {
        // A file another instance has open is refused as db_open refuses it, before it is read.
        // Declared before the connection, so the connection closes first.
        const auto claim = state.claims->claim(path);
        db::Connection probe = db::Connection::open(path, db::Connection::Create::No);
        return query_rows(probe, sql, params);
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
        const std::string bytes = read_database_file(database_path(*slot));
        return CommandReply::ok(json::binary(json::binary_t::container_type(bytes.begin(), bytes.end())));
    });
}

CommandReply copy_open_database(AppState& state, const std::string& path) {
    return with_connection(state, Needs::OpenConnection, [&](std::optional<db::Connection>& slot) {
        // The claim's descriptor reads the file the connection has open even once another program
        // moved or deleted it, when its name leads elsewhere or nowhere. Without a claim (a file
        // system without locks) the file is opened by its name.
        std::optional<platform::Descriptor> opened;
        int from = -1;
        if (state.workspace_claim) {
            from = state.workspace_claim->descriptor();
            if (::lseek(from, 0, SEEK_SET) != 0) throw db::Failure(platform::os_error_text(errno));
        } else {
            opened.emplace(::open(database_path(*slot).c_str(), O_RDONLY | O_CLOEXEC));
            from = opened->get();
            if (from < 0) throw db::Failure(platform::os_error_text(errno));
        }
        // The open file is always current, so it is already its own copy; replacing it while it is
        // open would leave the connection writing to a file that no longer has a name.
        if (is_same_file(from, path)) return json(nullptr);
        // The copy replaces the file: an instance that has it open would go on writing into a file
        // that no longer has a name.
        const auto held = state.claims->claim(path);
        try {
            platform::replace_file(path, [from](int to) { platform::copy_all(from, to); });
        } catch (const std::system_error& e) {
            throw db::Failure(platform::file_error_text("write", path, e.code().value()));
        }
        return json(nullptr);
    });
}

CommandReply db_last_insert_rowid(const CommandRequest& request) {
    auto& state = get_state<AppState>(request, "state");
    return with_connection(state, Needs::OpenConnection,
                           [&](std::optional<db::Connection>& slot) { return json(slot->last_insert_rowid()); });
}

}  // namespace quor
