#include "platform/asset_scheme.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/automation.hpp"
#include "platform/raw_command_endpoint.hpp"

namespace quor::platform {

namespace {

struct SchemeRoutes {
    const AssetMap* assets;
    const CommandChannel* channel;
};

// Raw commands under the reserved path; every other request is answered from the asset map,
// never with "not found".
void serve_scheme(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* routes = static_cast<const SchemeRoutes*>(user_data);
    // The path that WebKit hands over has lost its query; cut the full URI ourselves so the query
    // and fragment rules stay in one place.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string url_path = uri ? request_url_path(uri) : path ? path : "/";
    if (url_path.compare(0, raw_command_prefix.size(), raw_command_prefix) == 0) {
        serve_raw_command(request, *routes->channel, url_path);
        return;
    }
    ResolvedAsset asset = routes->assets->resolve(url_path);
    respond(request, std::move(asset.bytes), asset.content_type.c_str(), 200, "OK");
}

}  // namespace

std::string request_url_path(std::string_view uri) {
    const auto after_scheme = uri.find("://");
    if (after_scheme == std::string_view::npos) return "/";
    const auto start = uri.find('/', after_scheme + 3);
    return start == std::string_view::npos ? "/" : std::string(uri.substr(start));
}

void respond(WebKitURISchemeRequest* request, std::string bytes, const char* content_type, unsigned status,
             const char* reason) {
    auto* owned = new std::string(std::move(bytes));
    const auto size = static_cast<gint64>(owned->size());
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // Also as a header, so the page's fetch sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

WebKitWebContext* create_web_context(const AssetMap& assets, const CommandChannel& channel) {
    // The page keeps nothing in the web view's own storage: an ephemeral context leaves no cache or
    // website data in the user's folders, where only the log belongs.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, app_scheme, serve_scheme, new SchemeRoutes{&assets, &channel},
                                           [](gpointer data) { delete static_cast<SchemeRoutes*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    prepare_automation(context);
    return context;
}

}  // namespace quor::platform
