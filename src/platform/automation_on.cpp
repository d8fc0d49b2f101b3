// Linked only into the test build of the host: it lets WebKitWebDriver start and drive the
// real window. The shipped binary links automation_off.cpp instead.
#include <webkit2/webkit2.h>

#include "config/version.hpp"
#include "platform/automation.hpp"
#include "platform/main_window.hpp"
#include "platform/native_dialogs.hpp"
#include "platform/scripted_dialogs.hpp"
#include "platform/test_commands.hpp"

namespace quor::platform {

bool automation_enabled() { return true; }

namespace {

MainWindow* g_target = nullptr;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
    return g_target ? g_target->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quor Tolvane");
    webkit_application_info_set_version(info, config::version_major, config::version_minor, config::version_patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

void on_close(WebKitWebView*, gpointer widget) { gtk_widget_destroy(GTK_WIDGET(widget)); }

}  // namespace

void prepare_automation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

std::unique_ptr<DialogBackend> make_dialog_backend() {
    return std::make_unique<ScriptedDialogs>(std::make_unique<NativeDialogs>());
}

std::unique_ptr<Plugin> make_test_commands() { return std::make_unique<TestCommandsPlugin>(); }

void attach_automation(MainWindow& window) {
    g_target = &window;
    g_signal_connect(window.web_view(), "close", G_CALLBACK(on_close), window.widget());
}

}  // namespace quor::platform
