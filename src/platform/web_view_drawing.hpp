#pragma once

typedef struct _WebKitSettings WebKitSettings;

namespace quor::platform {

/// Makes the web view draw its page without GPU compositing, in the web process's own memory. A
/// page of text gains nothing from the compositor, and its GL context (a software GL on machines
/// without a GPU) holds about 90 MiB for as long as the window is open.
void draw_without_compositing(WebKitSettings* settings);

}  // namespace quor::platform
