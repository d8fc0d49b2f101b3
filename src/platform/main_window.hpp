#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "platform/app.hpp"
#include "platform/command_channel.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quor::platform {

/// The application's own origin: the asset scheme's root.
inline constexpr const char* app_scheme = "quor";
inline constexpr const char* app_origin = "quor://localhost/";

/// One top-level window with its web view, showing the embedded interface.
class MainWindow final : public WindowControl {
public:
    /// Creates and shows the window; the web view starts loading the configured page.
    MainWindow(const config::WindowConfig& config, const config::AppContext& context, WebKitWebContext* web_context,
               const CommandChannel& channel);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    MonitorQuery current_monitor() override;
    void set_size(double width, double height) override;
    void set_position(double x, double y) override;

    const std::string& label() const { return m_label; }
    WebKitWebView* web_view() const { return m_view; }
    GtkWidget* widget() const { return m_window; }

private:
    std::string m_label;
    const CommandChannel& m_channel;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content_manager = nullptr;
    unsigned long m_message_handler_id = 0;
};

/// Creates the web-view runtime's context for the application: the asset scheme, secure and
/// CORS-enabled, serving `assets`, with raw command requests under the reserved path going to
/// `channel`. Both must outlive the context.
WebKitWebContext* create_web_context(const AssetMap& assets, const CommandChannel& channel);

/// The open top-level window with this label, or nullptr.
GtkWindow* find_toplevel(std::string_view label);

}  // namespace quor::platform
