// Bench build of the host: the real start-up, plus a probe that sends one command as soon as the
// page has loaded and prints the monotonic clock when the answer arrives, then again once the
// welcome dialog has been drawn. The process then idles until the benchmark ends it, so that its
// memory at rest can be read.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/automation.hpp"
#include "platform/main_window.hpp"
#include "platform/native_dialogs.hpp"

namespace quor::platform {

bool automation_enabled() { return false; }

std::unique_ptr<DialogBackend> make_dialog_backend() { return std::make_unique<NativeDialogs>(); }

std::unique_ptr<Plugin> make_test_commands() { return nullptr; }

FolderViewer make_folder_viewer() { return desktop_folder_viewer(); }

void prepare_automation(WebKitWebContext*) {}

void note_context_menu(WebKitContextMenu*) {}

namespace {

// Resolves on the frame after the one in which the welcome dialog first stands in the page.
const char welcome_shown[] = R"(
await new Promise((resolve) => {
  const check = () => {
    const dialog = document.querySelector('[role="dialog"]');
    if (dialog?.textContent.includes('Create a new workspace')) requestAnimationFrame(resolve);
    else requestAnimationFrame(check);
  };
  check();
});)";

void print_clock(const char* label) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s=%lld\n", label, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

void finish_call(GObject* view, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) {
        std::fprintf(stderr, "probe: %s\n", error->message);
        g_error_free(error);
        std::_Exit(1);
    }
}

void on_shown(GObject* view, GAsyncResult* result, gpointer) {
    finish_call(view, result);
    print_clock("shown_ns");
}

void on_answer(GObject* view, GAsyncResult* result, gpointer) {
    finish_call(view, result);
    print_clock("answered_ns");
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), welcome_shown, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_shown, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* body = "return await window.__QUOR_IPC__.invoke('bench_ping', '{}').catch((e) => e.message);";
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, on_answer,
                                                   nullptr);
}

}  // namespace

void attach_automation(MainWindow& window) {
    g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace quor::platform
