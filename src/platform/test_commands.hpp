#pragma once

// Built only into the test programs (the automation host, the test bridge, the unit tests).

#include "platform/app.hpp"

namespace quor::platform {

/// Commands of the test builds beside the scripted dialogs: "automation:noop", which does nothing
/// and answers null, the floor of a round trip for benchmarks. Granted to window "main" with our
/// own page, like the page's own commands.
class TestCommandsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "automation"; }
    void initialize(PluginContext& context) override;
};

}  // namespace quor::platform
