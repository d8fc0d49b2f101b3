#include "platform/close_guard.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quor::platform {
namespace {

// Runs in the page's own world; a page without the function closes at once.
constexpr const char* flush_script =
    "const flush = window.__quorBeforeClose;\n"
    "if (typeof flush === 'function') await flush();\n"
    "return null;";

struct CloseGuard {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    guint timeout_id = 0;
    bool asked = false;
    bool released = false;

    ~CloseGuard() {
        if (timeout_id != 0) g_source_remove(timeout_id);
        if (cancellable) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        }
    }
};

void release(CloseGuard* guard) {
    if (guard->released) return;
    guard->released = true;
    if (guard->timeout_id != 0) {
        g_source_remove(guard->timeout_id);
        guard->timeout_id = 0;
    }
    gtk_window_close(GTK_WINDOW(guard->window));
}

void on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) {
        if (!cancelled) g_warning("the page did not finish its writes before closing: %s", error->message);
        g_error_free(error);
    }
    // A cancelled call means the guard is gone with its window.
    if (!cancelled) release(static_cast<CloseGuard*>(data));
}

gboolean on_timeout(gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    guard->timeout_id = 0;
    g_warning("the page did not finish its writes within %u ms; closing anyway", close_flush_timeout_ms);
    release(guard);
    return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    if (guard->released) return FALSE;
    if (guard->asked) return TRUE;
    guard->asked = true;
    webkit_web_view_call_async_javascript_function(guard->view, flush_script, -1, nullptr, nullptr, nullptr,
                                                   guard->cancellable, on_flushed, guard);
    guard->timeout_id = g_timeout_add(close_flush_timeout_ms, on_timeout, guard);
    return TRUE;
}

}  // namespace

void hold_close_for_page(GtkWidget* window, WebKitWebView* view) {
    auto* guard = new CloseGuard{window, view, g_cancellable_new()};
    g_object_set_data_full(G_OBJECT(window), "quor-close-guard", guard,
                           [](gpointer data) { delete static_cast<CloseGuard*>(data); });
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), guard);
}

}  // namespace quor::platform
