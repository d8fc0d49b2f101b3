#pragma once

#include <optional>

#include "lib/db/connection.hpp"
#include "lib/poison_mutex.hpp"

namespace quor {

/// The host's application state, registered once at start-up and found by type.
struct AppState {
    /// The one database connection: empty until a db_open succeeds, empty again after one fails.
    PoisonMutex<std::optional<db::Connection>> connection;
};

}  // namespace quor
