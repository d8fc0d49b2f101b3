#pragma once

#include <functional>

#include "platform/command.hpp"

namespace quor::platform {

/// Runs a command's blocking work and hands its reply to `done`. A runner that answers later
/// answers on the default main loop.
using TaskRunner = std::function<void(std::function<CommandReply()> work, std::function<void(CommandReply)> done)>;

/// Work at once on the calling thread (the test bridge, which has no main loop).
TaskRunner inline_runner();

/// Each piece of work on a thread of its own, beside any other; the reply is handed over on the
/// default main loop.
TaskRunner worker_runner();

/// All work on one thread of the runner's own, one piece at a time in the order it was given, so
/// the main loop never waits for it; the replies are handed over on the default main loop in the
/// same order. The thread starts with the first piece of work and lives as long as the process.
TaskRunner serial_runner();

}  // namespace quor::platform
