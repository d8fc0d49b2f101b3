#include "lib/log_plugin.hpp"

namespace quor {

platform::LogSettings log_settings() {
    platform::LogSettings settings;
    settings.level = platform::LogLevel::Info;
    return settings;
}

void LogPlugin::initialize(platform::PluginContext& context) {
    platform::Logger::install(m_settings, platform::app_log_dir(context.context.config.identifier),
                              context.context.package.name);
}

}  // namespace quor
