#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quor::platform {

/// Longest wait for the page's writes before the page asks whether to close.
inline constexpr unsigned close_flush_timeout_ms = 3000;
/// Longest wait, after that, for the page to show it still runs its script at all.
inline constexpr unsigned close_probe_timeout_ms = 2000;

/// Makes a close request of `window` (the window manager's close button, WM_DELETE_WINDOW) first
/// ask the page in `view` to finish its writes: `window.__quorBeforeClose()`, awaited when the
/// page defines it. The window closes once that has settled or failed, unless it answered true
/// (something could not be saved) or is still running after `close_flush_timeout_ms`. Then the
/// page asks the user, unless it does not answer at all within `close_probe_timeout_ms` (a page
/// stuck in its script closes with the window), `window.__quorConfirmClose()`, with no time limit: true closes the window,
/// false keeps it open for a later request (which asks at once while those writes still run). A
/// request that comes while a dialog holds the input is taken too, and the native dialogs still
/// open answer as cancelled first. Both must be alive; the guard lives as long as `window`.
void hold_close_for_page(GtkWidget* window, WebKitWebView* view);

}  // namespace quor::platform
