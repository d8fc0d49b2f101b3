#pragma once

#include "platform/app.hpp"
#include "platform/log.hpp"

namespace quor {

/// The host log's settings: the facility's defaults with the level lowered to Info.
platform::LogSettings log_settings();

/// The logging facility: opens the log file in the per-user log folder while the app is built.
class LogPlugin final : public platform::Plugin {
public:
    explicit LogPlugin(platform::LogSettings settings) : m_settings(std::move(settings)) {}
    std::string_view name() const override { return "log"; }
    void initialize(platform::PluginContext& context) override;

private:
    platform::LogSettings m_settings;
};

/// The target of the host's own log records.
inline constexpr const char* log_target = "quor_tolvane_lib";

}  // namespace quor
