#pragma once

#include <memory>

#include "platform/folder_view.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace quor::platform {

class MainWindow;
class DialogBackend;
class Plugin;

/// True only in the test build, which lets a WebDriver session drive the window.
bool automation_enabled();

/// In the test build: allows automation on the context before any session can start.
void prepare_automation(WebKitWebContext* context);

/// In the test build: sessions get `window`'s web view, and a session's close closes the window.
void attach_automation(MainWindow& window);

/// In the test build: counts an offer of the web view's own menu and remembers its labels as shown
/// (`shown`), none when it shows none (nullptr): it is drawn by GTK, out of the driver's sight.
void note_context_menu(WebKitContextMenu* shown);

/// The dialogs of this build: the native ones; in the test build, dialogs that a test answers
/// through the command "automation:answer_dialog".
std::unique_ptr<DialogBackend> make_dialog_backend();

/// The desktop's folder viewer; in the test build, one that records the folder instead.
FolderViewer make_folder_viewer();

/// In the test build: its own commands (the round trip's floor); nothing in the application.
std::unique_ptr<Plugin> make_test_commands();

}  // namespace quor::platform
