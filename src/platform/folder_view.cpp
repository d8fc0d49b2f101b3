/*
 * Converts the folder to a file URI and asks GIO to launch its default application. Either step
 * fills the same GError, whose text must be copied before it is freed; a relative path fails the
 * conversion.
 */
#include "platform/folder_view.hpp"

#include <gio/gio.h>

#include "platform/command.hpp"

namespace quor::platform {

FolderViewer desktop_folder_viewer() {
    return [](const std::string& folder) {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
        if (uri) {
            g_app_info_launch_default_for_uri(uri, nullptr, &error);
            g_free(uri);
        }
        if (error) {
            const std::string text = error->message;
            g_error_free(error);
            throw CommandError("the folder " + folder + " cannot be shown: " + text);
        }
    };
}

}  // namespace quor::platform
