#pragma once

namespace quor {

/// The host's application state, registered once at start-up and found by type.
struct AppState {};

}  // namespace quor
