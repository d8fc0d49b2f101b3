#pragma once

#include <string>

#include "platform/command.hpp"

namespace quor {

struct AppState;

/// The host's six database commands. Each answers its JSON value or its error text; argument
/// errors (CommandError) and the missing state propagate to the dispatcher. An unexpected
/// failure while the connection is held poisons it and propagates too.
platform::CommandReply db_open(const platform::CommandRequest& request);
platform::CommandReply db_run(const platform::CommandRequest& request);
platform::CommandReply db_run_batch(const platform::CommandRequest& request);
platform::CommandReply db_query(const platform::CommandRequest& request);
platform::CommandReply db_export(const platform::CommandRequest& request);
platform::CommandReply db_last_insert_rowid(const platform::CommandRequest& request);

/// "db_probe" {path, sql, params}: runs one query on the file at `path` through a connection of
/// its own and answers its rows as db_query does; the open connection is neither used nor
/// closed. The file is never created, and nothing but SQLite's own recovery of an interrupted
/// write touches it (a query that writes aside). A file another running instance has open answers
/// already_open_text before it is read. Lets the page look at a file before it replaces the open
/// workspace with it.
platform::CommandReply db_probe(const platform::CommandRequest& request);

/// The work of "db:copy_to": a byte-exact copy of the open database's file to `path`, made under
/// the connection's lock (nothing changes the file meanwhile) and written as the whole-file write
/// writes (a new file beside the target, flushed, then renamed over it), so a failure leaves no
/// partial file at `path`. The file is read through the workspace's claim, so it is copied also
/// after another program moved or deleted it. A `path` naming the open file itself copies nothing. Answers null, or
/// "failed to write file at path: <path> with error: <the system's text>" and the other texts of
/// db_export; the open database stays as it was either way.
platform::CommandReply copy_open_database(AppState& state, const std::string& path);

/// Answer of every command once the connection's lock is poisoned.
inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

}  // namespace quor
