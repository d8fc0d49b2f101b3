#include "lib/run.hpp"

#include <iostream>
#include <memory>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "lib/host_assembly.hpp"
#include "lib/log_plugin.hpp"
#include "platform/app.hpp"
#include "platform/automation.hpp"
#include "platform/exception_text.hpp"
#include "platform/thread.hpp"

namespace quor {

namespace {

constexpr int fatal_status = 101;

config::AppContext run_context_builder(std::unique_ptr<platform::AssetMap>& assets) {
    return config::build_app_context(std::move(assets));
}

}  // namespace

int run() {
    platform::AppBuilder builder;
    assemble_host(builder, HostParts{platform::make_dialog_backend(),
                                     platform::worker_runner(),
                                     log_settings(),
                                     {},
                                     platform::make_test_commands(),
                                     platform::make_folder_viewer(),
                                     {}});

    auto assets = std::make_unique<platform::AssetMap>(config::embedded_assets());

    platform::JoinResult<config::AppContext> built;
    try {
        built = platform::spawn_named_thread<config::AppContext>("configuration", configuration_thread_stack,
                                                                 [&assets] { return run_context_builder(assets); });
    } catch (const platform::ThreadStartError& e) {
        std::cerr << e.what() << std::endl;
        return fatal_status;
    }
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
