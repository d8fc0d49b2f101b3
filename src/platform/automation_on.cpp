// Linked only into the test build of the host: it lets WebKitWebDriver start and drive the
// real window. The shipped binary links automation_off.cpp instead.
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "config/version.hpp"
#include "platform/automation.hpp"
#include "platform/command_names.hpp"
#include "platform/main_window.hpp"
#include "platform/native_dialogs.hpp"
#include "platform/scripted_dialogs.hpp"
#include "platform/test_commands.hpp"

namespace quor::platform {

bool automation_enabled() { return true; }

namespace {

MainWindow* g_target = nullptr;

// How many times the web view offered its own context menu, and the labels of the last as shown.
int g_context_menu_offers = 0;
nlohmann::json g_context_menu = nlohmann::json::array();

/// The test build's commands: those of TestCommandsPlugin, and "automation:context_menu",
/// {offers, labels}: how many context menus the web view offered, and the labels of the last as
/// shown, so that a test tells a menu kept from showing from a click that reached none.
class WindowTestCommands final : public Plugin {
public:
    std::string_view name() const override { return "automation"; }
    void initialize(PluginContext& context) override {
        TestCommandsPlugin().initialize(context);
        context.dispatcher.add_plugin_command(
            commands::automation_context_menu,
            [](const CommandRequest&, CommandDispatcher::Reply done) {
                done(CommandReply::ok({{"offers", g_context_menu_offers}, {"labels", g_context_menu}}));
            });
        context.grants.allow(commands::automation_context_menu, GrantEntry{{"main"}, {}, true});
    }
};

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

void note_context_menu(WebKitContextMenu* shown) {
    ++g_context_menu_offers;
    g_context_menu = nlohmann::json::array();
    for (GList* item = shown ? webkit_context_menu_get_items(shown) : nullptr; item; item = item->next) {
        // The item's label is only reachable through its GtkAction, deprecated but still GTK 3's.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* action = webkit_context_menu_item_get_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        const char* label = action ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_context_menu.push_back(label ? label : "");
    }
}

void prepare_automation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

std::unique_ptr<DialogBackend> make_dialog_backend() {
    return std::make_unique<ScriptedDialogs>(std::make_unique<NativeDialogs>());
}

FolderViewer make_folder_viewer() { return recording_folder_viewer(); }

std::unique_ptr<Plugin> make_test_commands() { return std::make_unique<WindowTestCommands>(); }

void attach_automation(MainWindow& window) {
    g_target = &window;
    g_signal_connect(window.web_view(), "close", G_CALLBACK(on_close), window.widget());
}

}  // namespace quor::platform
