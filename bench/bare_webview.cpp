// The floor for start-up: a bare WebKitGTK window that loads one empty page from a custom scheme
// and answers one script message, measured the same way as the host's probe; then it idles until
// the benchmark ends it, for its memory at rest. It draws as the host's web view does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/web_view_drawing.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// An array rather than a pointer, so sizeof counts its text plus the closing null, which serve
// leaves out by subtracting one.
const char page[] = "<!doctype html><html><head></head><body></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    // The stream borrows the array without copying it and gets no function to free it, which holds
    // because the page has static storage.
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

// TRUE tells WebKit that the reply is taken care of. The answer is made in the incoming value's
// own script context.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_answer(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are scaled before the nanoseconds are added: 12 s and 345 ns print as
    // 12000000345.
    std::printf("answered_ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // Output to a pipe is buffered in full and the process idles from here on, so without the
    // flush the reader would wait.
    std::fflush(stdout);
    if (value) g_object_unref(value);
    if (error) {
        std::fprintf(stderr, "bare web view: %s\n", error->message);
        g_error_free(error);
        std::_Exit(1);
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The await holds the call open until on_message has replied, so on_answer runs after a full
    // round trip and not merely once the script has started.
    webkit_web_view_call_async_javascript_function(view,
                                                   "return await window.webkit.messageHandlers.bare.postMessage('{}');",
                                                   -1, nullptr, nullptr, nullptr, nullptr, on_answer, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
    // The signal's detail, the registered handler and the name the page's script posts to must be
    // the same word, or the message never arrives.
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    quor::platform::draw_without_compositing(webkit_web_view_get_settings(view));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 720);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Connected before the load starts, so the finished event cannot be missed.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
