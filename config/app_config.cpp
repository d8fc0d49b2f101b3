/*
 * Assembles the context that starts the application from compiled-in values: one main window,
 * package data, icon and permission grants. The caller's asset map is moved into the result. The
 * version text is parsed on the way, so a malformed one throws std::invalid_argument before a
 * context exists.
 */
#include "config/app_config.hpp"

#include <charconv>
#include <stdexcept>

#include "config/permission_grants.hpp"
#include "config/version.hpp"
#include "config/window_icon.hpp"

namespace quor::config {

SemanticVersion parse_semantic_version(const std::string& text) {
    SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // from_chars takes no sign or leading blank and reports a number too large for unsigned,
        // so "-1.0.0" is refused at once. "1.2" gets through two rounds of digits and fails at the
        // missing second dot.
        auto [next, error] = std::from_chars(at, end, *parts[i]);
        if (error != std::errc() || next == at) throw std::invalid_argument("not a semantic version: " + text);
        at = next;
        if (i < 2) {
            if (at == end || *at != '.') throw std::invalid_argument("not a semantic version: " + text);
            ++at;
        }
    }
    // "1.2.3-beta" fills all three parts and is refused for the "-beta" left over.
    if (at != end) throw std::invalid_argument("not a semantic version: " + text);
    return version;
}

AppContext build_app_context(std::unique_ptr<platform::AssetMap> assets) {
    AppConfig config;
    config.product_name = "Quor Tolvane";
    config.version = version;
    config.identifier = app_identifier;

    WindowConfig main_window;
    // permission_grants() ties each grant to this label.
    main_window.label = "main";
    main_window.url = "index.html";
    main_window.title = config.product_name;
    main_window.width = 1200;
    main_window.height = 720;
    main_window.min_width = 800;
    main_window.min_height = 480;
    config.windows.push_back(std::move(main_window));

    config.dev_server_url = "http://localhost:5173/";
    config.frontend_dist_dir = "../build";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    PackageInfo package;
    package.name = config.product_name;
    package.version = parse_semantic_version(config.version);
    package.authors = "Kajru Software, Inc.";
    package.description = "Quor Tolvane desktop writing app";
    package.crate_name = "quor-tolvane";

    // The package has already copied its name and version from config, so config can be moved from
    // now.
    return AppContext{std::move(config), std::move(package),
                      Image{window_icon_rgba, window_icon_size, window_icon_size}, std::move(assets),
                      permission_grants()};
}

}  // namespace quor::config
