/*
 * Turns the command line into either a short printed answer or a running application. The host's
 * parts are gathered in one struct and handed with the builder to assemble_host; the embedded
 * assets become the application context on a separate thread, and builder and context then go to
 * run_app. Start-up failures caught here are printed to stderr and end in fatal_status.
 */
#include "lib/run.hpp"

#include <filesystem>
#include <iostream>
#include <memory>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "lib/command_line.hpp"
#include "lib/host_assembly.hpp"
#include "lib/log_plugin.hpp"
#include "platform/app.hpp"
#include "platform/automation.hpp"
#include "platform/desktop_recent.hpp"
#include "platform/exception_text.hpp"
#include "platform/log.hpp"
#include "platform/main_loop.hpp"
#include "platform/thread.hpp"

namespace quor {

namespace {

constexpr int fatal_status = 101;

// Takes the owner by reference and empties it, so it can serve one start-up only.
config::AppContext run_context_builder(std::unique_ptr<platform::AssetMap>& assets) {
    return config::build_app_context(std::move(assets));
}

}  // namespace

int run(const std::vector<std::string>& args) {
    // current_path throws when the working directory cannot be determined; nothing here catches
    // that, so it ends in main's handler.
    const CommandLine command_line = parse_command_line(args, std::filesystem::current_path().string());
    switch (command_line.action) {
        case CommandLine::Action::Help:
        case CommandLine::Action::Version:
            std::cout << command_line.text << std::flush;
            return 0;
        case CommandLine::Action::Refuse:
            std::cerr << command_line.text << std::flush;
            return usage_error_status;
        case CommandLine::Action::Run:
            break;
    }

    platform::AppBuilder builder;
    HostParts parts;
    parts.dialogs = platform::make_dialog_backend();
    parts.command_work = platform::serial_runner();
    parts.log = log_settings();
    parts.test_commands = platform::make_test_commands();
    parts.show_folder = platform::make_folder_viewer();
    parts.recent_file = platform::app_data_dir(config::app_identifier) / recent_workspaces_file_name;
    // Recorded from the database commands' thread; the desktop's list is GTK's, told on the main loop.
    parts.recent_mirror = [](const std::string& path) {
        // The inner closure copies the path, because the caller's string may be gone by the time
        // the main loop runs it.
        platform::post_to_main_loop([path] {
            platform::add_to_desktop_recent(path, {workspace_mime_type, "Quor Tolvane", "quor-tolvane %f"});
        });
    };
    parts.launch_workspace = command_line.workspace;
    // Every part has to be set before this line, since the struct is moved away here.
    assemble_host(builder, std::move(parts));

    auto assets = std::make_unique<platform::AssetMap>(config::embedded_assets());

    platform::JoinResult<config::AppContext> built;
    try {
        // The explicit stack size is why the build gets its own thread: 8 * 1024 * 1024 = 8388608
        // bytes.
        built = platform::spawn_named_thread<config::AppContext>("configuration", configuration_thread_stack,
                                                                 [&assets] { return run_context_builder(assets); });
    } catch (const platform::ThreadStartError& e) {
        std::cerr << e.what() << std::endl;
        return fatal_status;
    }
    // An exception from the build arrives as a stored value, so it must be tested before
    // built.value is dereferenced below.
    if (built.failure) {
        std::cerr << "thread 'configuration' panicked: "
                  << platform::describe_exception(built.failure, "unknown failure") << '\n'
                  << "the generated application context failed during its creation" << std::endl;
        return fatal_status;
    }

    try {
        return platform::run_app(std::move(builder), std::move(*built.value));
    } catch (const platform::BuildError& e) {
        std::cerr << "error while running the application: " << e.what() << std::endl;
        return fatal_status;
    }
}

}  // namespace quor
