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

/// The key under which a window's label is kept on its GtkWindow and its web view.
inline constexpr const char* window_label_key = "quor-window-label";

/// The open top-level window with this label, or nullptr.
GtkWindow* find_toplevel(std::string_view label);

/// The label of the window that shows `view`; "" for a view of no window of ours.
std::string_view view_label(WebKitWebView* view);

}  // namespace quor::platform
