#pragma once

#include "platform/app.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quor::platform {

/// "window:set_fullscreen" {fullscreen}: asks the window manager to show the calling window full
/// screen, or in its frame again. The page learns the outcome from `report_fullscreen_to_page`,
/// since only the window manager decides. Answers an error where there is no window (the test
/// bridge).
class FullscreenPlugin final : public Plugin {
public:
    std::string_view name() const override { return "window"; }
    void initialize(PluginContext& context) override;
};

/// Calls `window.__quorFullscreenChanged(fullscreen)` in the page of `view` each time `window`
/// enters or leaves full screen, whoever asked for it (the page, or the window manager's own key).
void report_fullscreen_to_page(GtkWidget* window, WebKitWebView* view);

}  // namespace quor::platform
