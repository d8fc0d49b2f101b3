#pragma once

#include <optional>

#include "platform/command.hpp"

namespace quor {

/// The host's command handler: answers the host's own commands; nullopt for any other name.
std::optional<platform::CommandReply> invoke_handler(const platform::CommandRequest& request);

}  // namespace quor
