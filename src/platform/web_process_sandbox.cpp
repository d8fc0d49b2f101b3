/*
 * Tries the sandbox program once on a trivial command and switches WebKit's sandbox on only if
 * that trial succeeds. The probe returns a reason on failure and nothing on success; the plugin
 * logs either outcome and leaves the context unchanged on failure.
 */
#include "platform/web_process_sandbox.hpp"

#include <webkit2/webkit2.h>

#include "platform/log.hpp"

namespace quor::platform {

std::optional<std::string> sandbox_unavailable_reason(const std::string& bwrap) {
    // The namespaces WebKit asks bwrap for, around a program that does nothing.
    const gchar* argv[] = {bwrap.c_str(),
                           "--ro-bind",
                           "/",
                           "/",
                           "--unshare-user-try",
                           "--unshare-pid",
                           "--unshare-net",
                           "--unshare-ipc",
                           "--unshare-uts",
                           "--unshare-cgroup-try",
                           "--die-with-parent",
                           "--new-session",
                           "true",
                           nullptr};
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Blocks until the child has ended, and looks for a bare program name in PATH. Standard output
    // is dropped, while standard error is kept for the reason text.
    const gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                          nullptr, nullptr, &errors, &status, &error);
    std::optional<std::string> reason;
    if (!spawned) {
        reason = std::string(bwrap) + " cannot be started: " + error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, &error)) {
        // g_strstrip trims in place and returns the same pointer, so errors is still the one to
        // free below.
        std::string said = errors ? g_strstrip(errors) : "";
        reason = std::string(bwrap) + " failed (" + error->message + ")" + (said.empty() ? "" : ": " + said);
        g_error_free(error);
    }
    g_free(errors);
    return reason;
}

void WebProcessSandboxPlugin::initialize(PluginContext& context) {
    if (!context.web_context) return;
    if (const auto reason = sandbox_unavailable_reason()) {
        log_info(m_log_target, "web process sandbox off: " + *reason);
        return;
    }
    // WebKit requires this call before the first web process is created, so the plugin must be
    // initialized before then.
    webkit_web_context_set_sandbox_enabled(context.web_context, TRUE);
    log_info(m_log_target, "web process sandbox on");
}

}  // namespace quor::platform
