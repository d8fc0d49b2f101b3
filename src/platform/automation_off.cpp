/*
 * Supplies the build that takes no automation: the hooks do nothing, dialogs and the folder viewer
 * are the desktop's own, and make_test_commands gives a null pointer.
 */
#include "platform/automation.hpp"
#include "platform/native_dialogs.hpp"

namespace quor::platform {

bool automation_enabled() { return false; }

void prepare_automation(WebKitWebContext*) {}

void attach_automation(MainWindow&) {}

void note_context_menu(WebKitContextMenu*) {}

std::unique_ptr<DialogBackend> make_dialog_backend() { return std::make_unique<NativeDialogs>(); }

FolderViewer make_folder_viewer() { return desktop_folder_viewer(); }

std::unique_ptr<Plugin> make_test_commands() { return nullptr; }

}  // namespace quor::platform
