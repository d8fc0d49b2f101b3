#pragma once

#include <string>
#include <vector>

namespace quor {

/// Start-up: reads the command line (`args`, without the program's name), then assembles the
/// application and runs its event loop. Returns the process's exit status: the loop's when the
/// window closes, 101 when start-up fails; 0 after --help or --version and 2 for a command line
/// it does not understand, without a display.
int run(const std::vector<std::string>& args);

/// Stack size of the thread that builds the application context.
inline constexpr unsigned long configuration_thread_stack = 8ul * 1024 * 1024;

}  // namespace quor
