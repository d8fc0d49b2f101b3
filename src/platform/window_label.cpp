// The window lookups of main_window.hpp, apart from the window itself, so that facilities which
// only look a window up do not bring the window (and its automation hooks) into programs without one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/main_window.hpp"

namespace quor::platform {

GtkWindow* find_toplevel(std::string_view label) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(item->data), window_label_key));
        if (own && label == own) found = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return found;
}

std::string_view view_label(WebKitWebView* view) {
    const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), window_label_key)) : nullptr;
    return label ? label : "";
}

}  // namespace quor::platform
