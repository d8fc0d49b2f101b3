/*
 * Turns a scheme request into a channel command and the command's reply into one HTTP response.
 * Only a POST gets as far as the channel, which receives the path, a header lookup, the whole
 * body, the page's address and the window label. The reply may come after serve_raw_command has
 * returned, so the request carries an extra reference from before the channel is called until the
 * callback has responded.
 */
#include "platform/raw_command_endpoint.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "platform/asset_scheme.hpp"
#include "platform/main_window.hpp"

namespace quor::platform {

namespace {

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body gives an empty string.
    if (!stream) return body;
    char buffer[64 * 1024];
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        // Appended by count, so zero bytes survive; a body of 150,000 bytes needs at least three
        // reads of up to 65,536.
        body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

}  // namespace

void serve_raw_command(WebKitURISchemeRequest* request, const CommandChannel& channel, const std::string& url_path) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        respond(request, "commands are sent with POST", "text/plain; charset=utf-8", 405, "Method Not Allowed");
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const CommandChannel::HeaderLookup header = [headers](std::string_view name) -> std::optional<std::string> {
        if (!headers) return std::nullopt;
        // A string_view need not end in a zero byte, which the C function relies on, so the name
        // is copied first.
        const char* value = soup_message_headers_get_one(headers, std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::string body = read_body(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // Kept until the command answers, which may be later.
    g_object_ref(request);
    channel.receive_raw(
        url_path, header, body, page_uri ? page_uri : "", view_label(view), [request](CommandReply reply) {
            if (reply.failed) {
                respond(request, std::move(reply.error), "text/plain; charset=utf-8", 400, "Bad Request");
            } else if (reply.value.is_binary()) {
                // The response takes a string, so the bytes are copied by range, zeros included.
                auto& bytes = reply.value.get_binary();
                respond(request, std::string(bytes.begin(), bytes.end()), "application/octet-stream", 200, "OK");
            } else {
                respond(request, reply.answer_json(), "application/json", 200, "OK");
            }
            g_object_unref(request);
        });
}

}  // namespace quor::platform
