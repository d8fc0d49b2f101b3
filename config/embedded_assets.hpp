#pragma once

#include <cstddef>
#include <span>

#include "platform/asset_map.hpp"

namespace quor::config {

/// The built web interface, generated at build time from build/.
extern const platform::EmbeddedAsset embedded_asset_table[];
extern const std::size_t embedded_asset_count;
extern const std::size_t embedded_asset_raw_bytes;

inline std::span<const platform::EmbeddedAsset> embedded_assets() {
    return {embedded_asset_table, embedded_asset_count};
}

}  // namespace quor::config
