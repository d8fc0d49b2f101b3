#pragma once

#include <memory>

#include "platform/app.hpp"
#include "platform/file_access.hpp"
#include "platform/file_scope.hpp"

namespace quor {

/// Save-as without the workspace's bytes crossing into the page: "db:copy_to" {path} writes a
/// byte-exact copy of the open database to `path` (copy_open_database). `path` must have been
/// picked in a dialog during this run, else the answer is "forbidden path: " and the path and
/// nothing is touched. The copy runs on `runner`, like the whole-file write.
class DatabaseCopyPlugin final : public platform::Plugin {
public:
    DatabaseCopyPlugin(std::shared_ptr<platform::FileScope> scope, platform::TaskRunner runner)
        : m_scope(std::move(scope)), m_runner(std::move(runner)) {}
    std::string_view name() const override { return "db"; }
    void initialize(platform::PluginContext& context) override;

private:
    std::shared_ptr<platform::FileScope> m_scope;
    platform::TaskRunner m_runner;
};

}  // namespace quor
