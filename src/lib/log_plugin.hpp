#pragma once

#include <filesystem>
#include <optional>

#include "platform/app.hpp"
#include "platform/log.hpp"

namespace quor {

/// The host log's settings: the facility's defaults with the level lowered to Info.
platform::LogSettings log_settings();

/// The logging facility: opens the log file while the app is built, in `folder` or else in the
/// per-user log folder.
class LogPlugin final : public platform::Plugin {
public:
    explicit LogPlugin(platform::LogSettings settings, std::optional<std::filesystem::path> folder = std::nullopt)
        : m_settings(std::move(settings)), m_folder(std::move(folder)) {}
    std::string_view name() const override { return "log"; }
    void initialize(platform::PluginContext& context) override;

private:
    platform::LogSettings m_settings;
    std::optional<std::filesystem::path> m_folder;
};

/// The target of the host's own log records.
inline constexpr const char* log_target = "quor_tolvane_lib";

}  // namespace quor
