#pragma once

namespace quor {

/// Start-up: assembles the application and runs its event loop. Returns the process's exit
/// status: the loop's when the window closes, 101 when start-up fails.
int run();

/// Stack size of the thread that builds the application context.
inline constexpr unsigned long configuration_thread_stack = 8ul * 1024 * 1024;

}  // namespace quor
