#pragma once

namespace quor::config {

inline constexpr int window_icon_size = 32;

/// The default window icon: 32 x 32 pixels, 8-bit RGBA, rows top to bottom (drawn at build time).
extern const unsigned char window_icon_rgba[window_icon_size * window_icon_size * 4];

}  // namespace quor::config
