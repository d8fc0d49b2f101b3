#pragma once

#include <memory>
#include <optional>

#include "lib/db/connection.hpp"
#include "lib/poison_mutex.hpp"
#include "lib/workspace_claim.hpp"

namespace quor {

namespace backup {
class OnlineCopy;
}

/// The host's application state, registered once at start-up and found by type.
struct AppState {
    /// The files this host holds against other running instances; shared with the file staging.
    std::shared_ptr<WorkspaceClaims> claims = std::make_shared<WorkspaceClaims>();
    /// The hold on the connection's file, touched only under the connection's lock. Declared
    /// before it, so the connection closes first.
    std::shared_ptr<const FileClaim> workspace_claim;
    /// The one database connection: empty until a db_open succeeds, empty again after one fails.
    PoisonMutex<std::optional<db::Connection>> connection;
    /// A backup's copy from the connection while it runs, touched only under the connection's
    /// lock: it must end before the connection closes.
    std::shared_ptr<backup::OnlineCopy> online_copy;
};

}  // namespace quor
