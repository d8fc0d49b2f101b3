#pragma once

#include <string>
#include <string_view>

#include "platform/asset_map.hpp"
#include "platform/command_channel.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quor::platform {

/// The application's own origin: the asset scheme's root.
inline constexpr const char* app_scheme = "quor";
inline constexpr const char* app_origin = "quor://localhost/";

/// Creates the web-view runtime's context for the application: the asset scheme, secure and
/// CORS-enabled, serving `assets`, with raw command requests under the reserved path going to
/// `channel`. Both must outlive the context.
WebKitWebContext* create_web_context(const AssetMap& assets, const CommandChannel& channel);

/// The path of a request URL with its query and fragment: everything from the first "/" after
/// the scheme's "://", or "/" when there is none.
std::string request_url_path(std::string_view uri);

/// Finishes `request` with `bytes` of `content_type` and the given status. No content-security
/// policy is ever sent.
void respond(WebKitURISchemeRequest* request, std::string bytes, const char* content_type, unsigned status,
             const char* reason);

}  // namespace quor::platform
