/*
 * Turns a path into a file URI and registers it with GTK's default recent manager; a path that has
 * no URI form, such as a relative one, is skipped silently.
 */
#include "platform/desktop_recent.hpp"

#include <gtk/gtk.h>

namespace quor::platform {

void add_to_desktop_recent(const std::string& path, const RecentFileApp& app) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return;
    GtkRecentData data{};
    data.mime_type = const_cast<gchar*>(app.mime_type);
    data.app_name = const_cast<gchar*>(app.name);
    data.app_exec = const_cast<gchar*>(app.exec);
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
    g_free(uri);
}

}  // namespace quor::platform
