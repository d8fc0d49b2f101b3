#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace quor::platform {

/// Why the sandbox program `bwrap` cannot start here with the namespaces WebKit's web process is
/// put in (a container without user namespaces, a missing program), or nullopt when it can.
std::optional<std::string> sandbox_unavailable_reason(const std::string& bwrap = "bwrap");

/// Puts the web views' web processes in WebKit's sandbox, which gives them no folder of the
/// user's: the page reaches files only through the host's commands. Where the sandbox cannot
/// start, the web processes run as before, so that the program still runs; the log says which,
/// under `log_target`. Does nothing without a window (the test bridge, tests).
class WebProcessSandboxPlugin final : public Plugin {
public:
    explicit WebProcessSandboxPlugin(std::string log_target) : m_log_target(std::move(log_target)) {}
    std::string_view name() const override { return "sandbox"; }
    void initialize(PluginContext& context) override;

private:
    std::string m_log_target;
};

}  // namespace quor::platform
