#pragma once

#include <string>

#include "platform/command_channel.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quor::platform {

/// Serves a command sent as a POST to the reserved path (`raw_command_prefix`): its headers and
/// raw body go to `channel`, and the answer goes back as the response when the command answers,
/// maybe later: raw bytes as application/octet-stream, other values as JSON text, an error text
/// with status 400. Anything but POST is answered 405.
void serve_raw_command(WebKitURISchemeRequest* request, const CommandChannel& channel, const std::string& url_path);

}  // namespace quor::platform
