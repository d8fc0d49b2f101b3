#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/file_scope.hpp"

namespace quor {

/// "launch:workspace" answers the workspace file named on the command line (an absolute path), or
/// null. The user chose it as in a dialog, so the file commands may reach it for the run.
class LaunchPlugin final : public platform::Plugin {
public:
    LaunchPlugin(std::optional<std::string> workspace, std::shared_ptr<platform::FileScope> scope)
        : m_workspace(std::move(workspace)), m_scope(std::move(scope)) {}
    std::string_view name() const override { return "launch"; }
    void initialize(platform::PluginContext& context) override;

private:
    std::optional<std::string> m_workspace;
    std::shared_ptr<platform::FileScope> m_scope;
};

}  // namespace quor
