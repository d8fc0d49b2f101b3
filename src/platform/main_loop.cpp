#include "platform/main_loop.hpp"

#include <glib.h>

namespace quor::platform {

void post_to_main_loop(std::function<void()> fn, LoopPriority priority) {
    // An idle source, not g_main_context_invoke: that runs the function right here on the calling
    // thread whenever the loop is not running at this moment.
    g_idle_add_full(
        priority == LoopPriority::High ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quor::platform
