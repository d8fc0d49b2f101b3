#include "platform/close_guard.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/native_dialogs.hpp"

namespace quor::platform {
namespace {

constexpr const char* guard_key = "quor-close-guard";

// Run in the page's own world. The flush answers true when something could still not be saved;
// a page without the function closes at once.
constexpr const char* flush_script =
    "const flush = window.__quorBeforeClose;\n"
    "return typeof flush === 'function' && (await flush()) === true;";

// Answers whether the user chose to close all the same; a page without the function closes.
constexpr const char* confirm_script =
    "const confirm = window.__quorConfirmClose;\n"
    "return typeof confirm !== 'function' || (await confirm()) === true;";

struct CloseGuard {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    guint timeout_id = 0;
    guint probe_timeout_id = 0;
    bool asked = false;       ///< a close request is being answered
    bool flushing = false;    ///< the page's flush has not answered yet
    bool questioned = false;  ///< the page asks the user
    bool released = false;

    ~CloseGuard() {
        if (timeout_id != 0) g_source_remove(timeout_id);
        if (probe_timeout_id != 0) g_source_remove(probe_timeout_id);
        if (cancellable) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        }
    }
};

void stop_timeout(guint& id) {
    if (id == 0) return;
    g_source_remove(id);
    id = 0;
}

void stop_timeouts(CloseGuard* guard) {
    stop_timeout(guard->timeout_id);
    stop_timeout(guard->probe_timeout_id);
}

void release(CloseGuard* guard) {
    if (guard->released) return;
    guard->released = true;
    stop_timeouts(guard);
    // Destroyed rather than asked again: a dialog's grab could swallow a second request.
    gtk_widget_destroy(guard->window);
}

enum class PageAnswer { Yes, No, Failed, Cancelled };

// The boolean the page's function answered; a failure is logged.
PageAnswer finish_call(GObject* source, GAsyncResult* result, const char* what) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    PageAnswer answer = PageAnswer::Failed;
    if (value) {
        answer = jsc_value_is_boolean(value) && jsc_value_to_boolean(value) ? PageAnswer::Yes : PageAnswer::No;
        g_object_unref(value);
    }
    if (error) {
        // A cancelled call means the guard is gone with its window.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            answer = PageAnswer::Cancelled;
        else
            g_warning("%s: %s", what, error->message);
        g_error_free(error);
    }
    return answer;
}

void on_confirmed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    switch (finish_call(source, result, "the page could not ask before closing")) {
        case PageAnswer::Cancelled:
            return;
        case PageAnswer::No:
            // The user stays: a later request asks again.
            guard->asked = false;
            guard->questioned = false;
            return;
        case PageAnswer::Yes:
        case PageAnswer::Failed:
            release(guard);
    }
}

// What could not be saved, or is not saved yet, is the user's to give up: the question waits for
// them, however long. The page follows its own writes meanwhile.
void ask_user(CloseGuard* guard) {
    if (guard->questioned) return;
    guard->questioned = true;
    stop_timeouts(guard);
    webkit_web_view_call_async_javascript_function(guard->view, confirm_script, -1, nullptr, nullptr, nullptr,
                                                   guard->cancellable, on_confirmed, guard);
}

void on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    guard->flushing = false;
    const PageAnswer unsaved = finish_call(source, result, "the page did not finish its writes before closing");
    // Answered too late to decide: the user stayed meanwhile, or is being asked.
    if (unsaved == PageAnswer::Cancelled || guard->released || !guard->asked || guard->questioned) return;
    if (unsaved == PageAnswer::Yes)
        ask_user(guard);
    else
        release(guard);
}

void on_probed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    if (finish_call(source, result, "the page did not answer before closing") == PageAnswer::Cancelled) return;
    if (guard->released || guard->questioned || !guard->asked) return;
    ask_user(guard);
}

gboolean on_probe_timeout(gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    guard->probe_timeout_id = 0;
    // A page that cannot even answer can neither write nor ask: keeping the window would only
    // leave the user a window that never closes.
    g_warning("the page does not answer within %u ms; closing without its writes", close_probe_timeout_ms);
    release(guard);
    return G_SOURCE_REMOVE;
}

gboolean on_timeout(gpointer data) {
    auto* guard = static_cast<CloseGuard*>(data);
    guard->timeout_id = 0;
    g_warning("the page did not finish its writes within %u ms; asking before closing", close_flush_timeout_ms);
    // Its writes may only be slow (a lock held by another program): a page that still runs its
    // script asks the user; one stuck in its script is not waited for.
    webkit_web_view_call_async_javascript_function(guard->view, "return true;", -1, nullptr, nullptr, nullptr,
                                                   guard->cancellable, on_probed, guard);
    guard->probe_timeout_id = g_timeout_add(close_probe_timeout_ms, on_probe_timeout, guard);
    return G_SOURCE_REMOVE;
}

// The first request starts the page's flush; the window goes once that settles with everything
// saved, else the page asks, also once the flush outlasts the time it is given.
void request_close(CloseGuard* guard) {
    if (guard->asked || guard->released) return;
    guard->asked = true;
    // A file dialog left open would keep the page waiting for its answer: it answers as cancelled.
    cancel_native_dialogs();
    if (guard->flushing) {
        // The writes of a request the user stayed at still run: ask at once.
        ask_user(guard);
        return;
    }
    guard->flushing = true;
    webkit_web_view_call_async_javascript_function(guard->view, flush_script, -1, nullptr, nullptr, nullptr,
                                                   guard->cancellable, on_flushed, guard);
    guard->timeout_id = g_timeout_add(close_flush_timeout_ms, on_timeout, guard);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    request_close(static_cast<CloseGuard*>(data));
    return TRUE;
}

// GTK drops a close request to a window while another window of its group holds the grab (a
// modal file dialog does), so such a request never reaches "delete-event": it is taken here.
void route_event(GdkEvent* event, gpointer) {
    if (event->type == GDK_DELETE) {
        GtkWidget* widget = gtk_get_event_widget(event);
        auto* guard = widget ? static_cast<CloseGuard*>(g_object_get_data(G_OBJECT(widget), guard_key)) : nullptr;
        GtkWidget* grab = guard ? gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(widget))) : nullptr;
        if (grab && gtk_widget_get_toplevel(grab) != widget) {
            request_close(guard);
            return;
        }
    }
    gtk_main_do_event(event);
}

}  // namespace

void hold_close_for_page(GtkWidget* window, WebKitWebView* view) {
    auto* guard = new CloseGuard{window, view, g_cancellable_new()};
    g_object_set_data_full(G_OBJECT(window), guard_key, guard,
                           [](gpointer data) { delete static_cast<CloseGuard*>(data); });
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), guard);
    static const bool routed = [] {
        gdk_event_handler_set(route_event, nullptr, nullptr);
        return true;
    }();
    (void)routed;
}

}  // namespace quor::platform
