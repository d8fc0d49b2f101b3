#include "platform/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "platform/asset_scheme.hpp"
#include "platform/command_channel.hpp"
#include "platform/command_host.hpp"
#include "platform/main_loop.hpp"
#include "platform/main_window.hpp"

namespace quor::platform {

namespace {

/// The built application: everything the event loop needs, alive until the process ends.
class Application final : public AppHandle {
public:
    Application(AppBuilder builder, config::AppContext context)
        : m_context(std::move(context)),
          m_host(std::move(builder), m_context),
          m_channel(m_host.dispatcher(), make_invoke_key(), app_origin),
          m_setup_hook(m_host.take_setup_hook()) {}

    void build() {
        // Both parts of the windows' WM_CLASS (and the Wayland application id) are the package name,
        // whatever name the executable was started under: the launcher entry's StartupWMClass
        // groups the window under its icon by them. GDK sets the class from the name while it
        // starts, so the class is set after it.
        g_set_prgname(m_context.package.crate_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open a display for the event loop");
        gdk_set_program_class(m_context.package.crate_name.c_str());
        m_web_context = create_web_context(*m_context.assets, m_channel);
        m_host.initialize_plugins(m_web_context);
    }

    int run() {
        // The first ready event: create the configured windows, then run the setup hook.
        post_to_main_loop([this] { on_ready(); }, LoopPriority::High);
        gtk_main();
        m_host.exit_plugins();
        return 0;
    }

    WindowControl* find_window(std::string_view label) override {
        for (auto& window : m_windows) {
            if (window->label() == label) return window.get();
        }
        return nullptr;
    }

private:
    [[noreturn]] static void fail_setup(const std::string& text) {
        std::cerr << "Failed to setup app: " << text << std::endl;
        std::exit(101);
    }

    void on_ready() {
        try {
            for (const auto& window_config : m_context.config.windows) {
                if (!window_config.create) continue;
                auto window = std::make_unique<MainWindow>(window_config, m_context, m_web_context, m_channel);
                g_signal_connect(window->widget(), "destroy",
                                 G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
                m_windows.push_back(std::move(window));
            }
        } catch (const std::exception& e) {
            fail_setup(e.what());
        }
        if (!m_setup_hook) return;
        std::optional<std::string> error;
        try {
            error = m_setup_hook(*this);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            std::exit(101);
        }
        if (error) fail_setup(*error);
    }

    config::AppContext m_context;
    CommandHost m_host;
    CommandChannel m_channel;
    SetupHook m_setup_hook;
    WebKitWebContext* m_web_context = nullptr;
    std::vector<std::unique_ptr<MainWindow>> m_windows;
};

}  // namespace

int run_app(AppBuilder builder, config::AppContext context) {
    // Lives until the process ends: the event loop's callbacks point into it.
    auto* app = new Application(std::move(builder), std::move(context));
    app->build();
    return app->run();
}

}  // namespace quor::platform
