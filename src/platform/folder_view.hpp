#pragma once

#include <functional>
#include <string>

namespace quor::platform {

/// Shows a folder to the user. Throws CommandError with the system's text when it cannot.
using FolderViewer = std::function<void(const std::string& folder)>;

/// The desktop's own: the folder opens in the file manager that the desktop gives folders.
FolderViewer desktop_folder_viewer();

}  // namespace quor::platform
