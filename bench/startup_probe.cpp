// Bench build of the host: the real start-up, plus a probe that sends one command as soon as the
// page has loaded and prints the monotonic clock when the answer arrives, then ends the process.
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

void prepare_automation(WebKitWebContext*) {}

namespace {

void on_answer(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("answered_ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    std::_Exit(0);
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
