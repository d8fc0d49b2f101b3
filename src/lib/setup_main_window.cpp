/*
 * Sizes and centres the main window from its monitor: the setup hook queries the monitor, the pure
 * geometry function does the arithmetic, and the hook applies size, then position.
 */
#include "lib/setup_main_window.hpp"

#include <algorithm>
#include <stdexcept>

namespace quor {

WindowGeometry main_window_geometry(const platform::MonitorInfo& monitor) {
    const double w_monitor = monitor.width / monitor.scale_factor;
    const double h_monitor = monitor.height / monitor.scale_factor;
    // At 1920x1080, scale 1, h0 is 810, giving 1350x810 at (285, 135). Below 320 logical pixels of
    // height, the 80-pixel margin sets h0 instead.
    const double h0 = std::min(0.75 * h_monitor, h_monitor - 80);
    const double width = std::min(w_monitor - 40, std::max(h0 * 5 / 3, 1200.0));
    const double height = width * 3 / 5;
    return {width, height, (w_monitor - width) * 0.5, (h_monitor - height) * 0.5};
}

std::optional<std::string> setup_main_window(platform::AppHandle& app) {
    platform::WindowControl* window = app.find_window("main");
    if (!window) throw std::runtime_error("main window not found");
    const platform::MonitorQuery query = window->current_monitor();
    if (query.error) return query.error;
    if (!query.monitor) return std::nullopt;
    const WindowGeometry geometry = main_window_geometry(*query.monitor);
    window->set_size(geometry.width, geometry.height);
    window->set_position(geometry.x, geometry.y);
    return std::nullopt;
}

}  // namespace quor
