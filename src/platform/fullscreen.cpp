/*
 * Switches a window in and out of full screen on command and tells the page when the state
 * changes. The command replies once GTK has been asked, while the page hears of the result through
 * the window's state event, which also covers changes made by the window manager.
 */
#include "platform/fullscreen.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/command.hpp"
#include "platform/command_names.hpp"
#include "platform/main_window.hpp"

namespace quor::platform {

void FullscreenPlugin::initialize(PluginContext& context) {
    context.dispatcher.add_plugin_command(
        commands::window_set_fullscreen,
        [has_windows = context.web_context != nullptr](const CommandRequest& request, CommandDispatcher::Reply done) {
            const bool fullscreen = get_command_arg<bool>(request, "fullscreen");
            GtkWindow* window = has_windows ? find_toplevel(request.window) : nullptr;
            if (!window) throw CommandError("there is no window to show full screen");
            if (fullscreen)
                gtk_window_fullscreen(window);
            else
                gtk_window_unfullscreen(window);
            done(CommandReply::ok());
        });
}

namespace {

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer view) {
    // The event also reports other state changes, such as maximising; returning FALSE leaves it to
    // further handlers.
    if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
    const bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    // The ?. makes the call do nothing while the page has not defined the function.
    const char* script =
        fullscreen ? "window.__quorFullscreenChanged?.(true)" : "window.__quorFullscreenChanged?.(false)";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return FALSE;
}

}  // namespace

// The signal keeps a bare pointer, so `view` must outlive the connection.
void report_fullscreen_to_page(GtkWidget* window, WebKitWebView* view) {
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), view);
}

}  // namespace quor::platform
