#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/asset_map.hpp"
#include "platform/permissions.hpp"

namespace quor::config {

/// The application identifier: the per-user folders are named after it.
inline constexpr const char* app_identifier = "com.kajru.quor-tolvane";

/// Settings of one window, in logical pixels; unset optionals keep the platform's standard.
struct WindowConfig {
    std::string label;
    std::string url;  ///< an application path served from the embedded assets
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool create = true;
    bool visible = true;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
    bool drag_drop_enabled = true;
};

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;  ///< the lower-case, hyphenated package name
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string dev_server_url;  ///< development builds only; a release never contacts it
    std::string frontend_dist_dir;
    std::vector<std::string> bundle_icons;
};

/// A borrowed RGBA image; the pixels live in read-only data.
struct Image {
    const unsigned char* rgba;
    int width;
    int height;
};

/// Everything that starts the application, assembled once and never changed.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    Image default_window_icon;
    std::unique_ptr<platform::AssetMap> assets;
    platform::PermissionGrants permission_grants;
};

/// Builds the compiled-in context; takes ownership of the asset map.
AppContext build_app_context(std::unique_ptr<platform::AssetMap> assets);

/// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument on anything else.
SemanticVersion parse_semantic_version(const std::string& text);

}  // namespace quor::config
