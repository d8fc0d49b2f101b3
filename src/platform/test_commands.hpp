#pragma once

// Built only into the test programs (the automation host, the test bridge, the unit tests).

#include "platform/app.hpp"
#include "platform/folder_view.hpp"

namespace quor::platform {

/// Commands of the test builds beside the scripted dialogs: "automation:noop", which does nothing
/// and answers null, the floor of a round trip for benchmarks, and "automation:shown_folders", the
/// folders recorded by `recording_folder_viewer`. Granted to window "main" with our own page, like
/// the page's own commands.
class TestCommandsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "automation"; }
    void initialize(PluginContext& context) override;
};

/// The test builds' folder viewer: records the folder instead of opening a file manager.
FolderViewer recording_folder_viewer();

}  // namespace quor::platform
