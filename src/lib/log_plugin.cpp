/*
 * Installs the process's logger first and only then registers the command that writes a record
 * through it.
 */
#include "lib/log_plugin.hpp"

#include "platform/command_names.hpp"

namespace quor {

platform::LogSettings log_settings() {
    platform::LogSettings settings;
    settings.level = platform::LogLevel::Info;
    return settings;
}

void LogPlugin::initialize(platform::PluginContext& context) {
    // value_or evaluates its argument in any case, so app_log_dir is called even when a folder was
    // given.
    platform::Logger::install(m_settings, m_folder.value_or(platform::app_log_dir(context.context.config.identifier)),
                              context.context.package.name);
    // The facility's one command; the grants refuse it, so the page cannot write into the log.
    context.dispatcher.add_plugin_command(
        commands::log_log, [](const platform::CommandRequest& request, platform::CommandDispatcher::Reply done) {
            const auto level = request.args.find("level");
            // A missing or non-integer level counts as 3, while an integer outside 1 to 5, such as
            // 0 or 6, is refused before the cast to LogLevel.
            const int number = level != request.args.end() && level->is_number_integer() ? level->get<int>() : 3;
            if (number < 1 || number > 5) {
                throw platform::CommandError(platform::invalid_args_text(request.name, "level", "expected 1 to 5"));
            }
            platform::Logger::log(static_cast<platform::LogLevel>(number), "webview",
                                  platform::get_command_arg<std::string>(request, "message"));
            done(platform::CommandReply::ok());
        });
}

}  // namespace quor
