/*
 * Builds a top-level window around a web view and links the page's script messages to the command
 * channel. The constructor prepares the content manager first, then the view that uses it, then
 * the window, and loads the page only after the handlers are connected. Each message from the page
 * reaches `on_command_message`, which passes it on with a callback that sends the reply back, at
 * once or later. The window object holds its own references to the GTK and WebKit objects and
 * drops them in its destructor.
 */
#include "platform/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <string>

#include "platform/asset_scheme.hpp"
#include "platform/automation.hpp"
#include "platform/close_guard.hpp"
#include "platform/context_menu.hpp"
#include "platform/fullscreen.hpp"
#include "platform/web_view_drawing.hpp"

extern const char quor_ipc_bootstrap_js[];

namespace quor::platform {

namespace {

// User data of the message handler. The signal connection owns it and deletes it on disconnection;
// the channel and the view are only borrowed, so they must outlive the connection.
struct MessageTarget {
    const CommandChannel* channel;
    WebKitWebView* view;
    std::string label;
};

gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer user_data) {
    const auto* target = static_cast<const MessageTarget*>(user_data);
    webkit_script_message_reply_ref(reply);
    // Plugin commands may answer later: keep the reply and the script context until then.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Must run exactly once for each message: it releases both references taken above, and copies
    // of the lambda share those same two references.
    auto answer = [reply, js](CommandReply result) {
        if (result.failed) {
            webkit_script_message_reply_return_error_message(reply, result.error.c_str());
        } else {
            // The page receives the answer as a string holding JSON, not as a ready-made object.
            const std::string json = result.answer_json();
            JSCValue* text = jsc_value_new_string(js, json.c_str());
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
        }
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
    };
    // Refused before the channel sees it, but still through `answer`, so the page gets an error
    // and the references are released.
    if (!jsc_value_is_string(value)) {
        answer(CommandReply::fail("malformed command message: expected JSON text"));
        return TRUE;
    }
    gchar* message = jsc_value_to_string(value);
    // The address belongs to the view and must not be freed, unlike `message`, which is a copy. It
    // is null while nothing has been loaded, and is then passed on as empty text.
    const gchar* uri = webkit_web_view_get_uri(target->view);
    target->channel->receive(message ? message : "", uri ? uri : "", target->label, answer);
    g_free(message);
    // TRUE tells WebKit that the reply is taken care of, even when it is sent after this function
    // returns.
    return TRUE;
}

// The page opens its own menus; what reaches the web view's is trimmed, and shown only when
// something is left (TRUE keeps it from showing).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    const bool shown = trim_web_view_menu(menu);
    // A suppressed menu is noted as null, so no menu that stays hidden is recorded.
    note_context_menu(shown ? menu : nullptr);
    return shown ? FALSE : TRUE;
}

}  // namespace

MainWindow::MainWindow(const config::WindowConfig& config, const config::AppContext& context,
                       WebKitWebContext* web_context, const CommandChannel& channel)
    : m_label(config.label), m_channel(channel) {
    m_content_manager = webkit_user_content_manager_new();
    std::string bootstrap = quor_ipc_bootstrap_js;
    const std::string placeholder = "__QUOR_INVOKE_KEY__";
    // The script must contain the placeholder: if it is not found, `replace` throws
    // std::out_of_range and the construction fails. Only the first occurrence is filled in.
    bootstrap.replace(bootstrap.find(placeholder), placeholder.size(), channel.invoke_key());
    // Injected at document start, so it runs before the page's own scripts, and only in the top
    // frame, so embedded frames do not get it.
    WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content_manager, script);
    webkit_user_script_unref(script);
    // The name has to equal the detail after "::" in the signal connected below, or messages would
    // not arrive there.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager, "quor", nullptr);

    // These properties can be set only while the view is being constructed, hence g_object_new
    // with all of them together.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                          m_content_manager, "is-controlled-by-automation",
                                          automation_enabled() ? TRUE : FALSE, nullptr));
    // Takes over the floating reference, so the view stays valid for this object even after its
    // container is destroyed.
    g_object_ref_sink(m_view);
    g_object_set_data_full(G_OBJECT(m_view), window_label_key, g_strdup(m_label.c_str()), g_free);
    auto* target = new MessageTarget{&m_channel, m_view, m_label};
    m_message_handler_id = g_signal_connect_data(
        m_content_manager, "script-message-with-reply-received::quor", G_CALLBACK(on_command_message), target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));

    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    draw_without_compositing(settings);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK owns the first reference to a top-level window; this extra one keeps the pointer valid
    // after the window is destroyed.
    g_object_ref(m_window);
    g_object_set_data_full(G_OBJECT(m_window), window_label_key, g_strdup(m_label.c_str()), g_free);
    gtk_window_set_title(GTK_WINDOW(m_window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
    // One limit may be given alone: a minimum width of 400 without a height becomes 400 by 0,
    // which leaves the height free.
    if (config.min_width || config.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
        hints.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
        gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(m_window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(m_window), config.decorations);
    gtk_window_set_deletable(GTK_WINDOW(m_window), config.closable);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), config.skip_taskbar);

    const config::Image& icon = context.default_window_icon;
    // The pixel data is not copied and no release function is given, so `icon.rgba` must stay
    // alive as long as the icon is in use. Each pixel takes 4 bytes, so a row of a 32-pixel-wide
    // icon is 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf);
    // The window holds its own reference to the icon by now.
    g_object_unref(pixbuf);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    hold_close_for_page(m_window, m_view);
    report_fullscreen_to_page(m_window, m_view);
    // The configured "index.html" is the application's root page.
    const std::string start =
        config.url == "index.html" ? std::string(app_origin) : std::string(app_origin) + config.url;
    webkit_web_view_load_uri(m_view, start.c_str());
    if (config.visible) {
        gtk_widget_show_all(m_window);
        if (config.focus) gtk_window_present(GTK_WINDOW(m_window));
    }
    // Both requests also work on a window that is still hidden: GTK remembers them and applies
    // them when it is shown.
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(m_window));
    if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(m_window));
    attach_automation(*this);
}

MainWindow::~MainWindow() {
    if (m_content_manager) {
        // Disconnecting comes first: it deletes the `MessageTarget` and stops messages from
        // reaching the channel, even if something else still holds the content manager.
        g_signal_handler_disconnect(m_content_manager, m_message_handler_id);
        g_object_unref(m_content_manager);
    }
    if (m_view) g_object_unref(m_view);
    if (m_window) g_object_unref(m_window);
}

MonitorQuery MainWindow::current_monitor() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    // There is no GDK window until the widget is realized, so a window that has never been shown
    // gives an empty result.
    if (!gdk_window) return {};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor) return {};
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // A monitor of 1920 by 1080 logical pixels at scale 2 is reported as 3840 by 2160.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports logical sizes; the record carries physical pixels and the scale, as monitors do.
    return {std::nullopt, MonitorInfo{static_cast<unsigned>(geometry.width * scale),
                                      static_cast<unsigned>(geometry.height * scale), static_cast<double>(scale)}};
}

void MainWindow::set_size(double width, double height) {
    gtk_window_resize(GTK_WINDOW(m_window), static_cast<int>(std::lround(width)),
                      static_cast<int>(std::lround(height)));
}

// A request only: the window manager may place the window elsewhere.
void MainWindow::set_position(double x, double y) {
    gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

}  // namespace quor::platform
