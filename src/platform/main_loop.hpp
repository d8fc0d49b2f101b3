#pragma once

#include <functional>

namespace quor::platform {

/// Where a posted function queues among the loop's other sources.
enum class LoopPriority {
    High,    ///< before input and redrawing (the first ready event of start-up)
    Default  ///< beside the loop's ordinary events (answers of work done elsewhere)
};

/// Runs `fn` once on the default main loop, from any thread, the next time that loop runs; never
/// right here, also when no loop is running at this moment. The function is freed after it ran,
/// or with the loop's context if it never runs.
void post_to_main_loop(std::function<void()> fn, LoopPriority priority = LoopPriority::Default);

}  // namespace quor::platform
