#include "lib/invoke_handler.hpp"

namespace quor {

std::optional<platform::CommandReply> invoke_handler(const platform::CommandRequest&) { return std::nullopt; }

}  // namespace quor
