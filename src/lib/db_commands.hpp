#pragma once

#include "platform/command.hpp"

namespace quor {

/// The host's six database commands. Each answers its JSON value or its error text; argument
/// errors (CommandError) and the missing state propagate to the dispatcher. An unexpected
/// failure while the connection is held poisons it and propagates too.
platform::CommandReply db_open(const platform::CommandRequest& request);
platform::CommandReply db_run(const platform::CommandRequest& request);
platform::CommandReply db_run_batch(const platform::CommandRequest& request);
platform::CommandReply db_query(const platform::CommandRequest& request);
platform::CommandReply db_export(const platform::CommandRequest& request);
platform::CommandReply db_last_insert_rowid(const platform::CommandRequest& request);

/// Answer of every command once the connection's lock is poisoned.
inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

}  // namespace quor
