/*
 * Sets WebKit's acceleration policy to never, so a page's content cannot turn it on.
 */
#include "platform/web_view_drawing.hpp"

#include <webkit2/webkit2.h>

namespace quor::platform {

void draw_without_compositing(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace quor::platform
