/*
 * Finds the host's own database commands by exact name in a fixed table and runs the match in
 * place, letting its reply or exception through to the caller.
 */
#include "lib/invoke_handler.hpp"

#include <string_view>

#include "lib/db_commands.hpp"
#include "platform/command_names.hpp"

namespace quor {

namespace {

struct Command {
    std::string_view name;
    platform::CommandReply (*run)(const platform::CommandRequest&);
};

constexpr Command host_commands[] = {
    {commands::db_open, db_open},           {commands::db_run, db_run},
    {commands::db_run_batch, db_run_batch}, {commands::db_query, db_query},
    {commands::db_export, db_export},       {commands::db_last_insert_rowid, db_last_insert_rowid},
    {commands::db_probe, db_probe},
};

}  // namespace

std::optional<platform::CommandReply> invoke_handler(const platform::CommandRequest& request) {
    for (const auto& command : host_commands) {
        if (command.name == request.name) return command.run(request);
    }
    // Not an error reply: the table does not hold this name, and the caller has to test for that.
    return std::nullopt;
}

}  // namespace quor
