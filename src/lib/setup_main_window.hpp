#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace quor {

/// A window's size and position in logical pixels.
struct WindowGeometry {
    double width;
    double height;
    double x;
    double y;
};

/// The main window's geometry for a monitor: 5:3, at least 1200 wide unless the monitor is
/// narrower than 1240 logical pixels, centred from the desktop's origin.
WindowGeometry main_window_geometry(const platform::MonitorInfo& monitor);

/// The setup hook: sizes and places window "main" from its current monitor.
/// Returns the monitor query's error; throws std::runtime_error("main window not found").
std::optional<std::string> setup_main_window(platform::AppHandle& app);

}  // namespace quor
