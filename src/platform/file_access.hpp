#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/file_scope.hpp"
#include "platform/task_runner.hpp"

namespace quor::platform {

/// Keeps other programs from taking the file at `path` while it is replaced, for as long as the
/// answer lives (nullptr: nothing to keep). Throws CommandError to refuse the replacement.
using ReplacementHold = std::function<std::shared_ptr<const void>(const std::string& path)>;

/// The file-access facility. Granted to the page: "fs:exists", "fs:open", "fs:read_file",
/// "fs:write" (through a handle, raw body) and "fs:write_file" (raw body), plus
/// "resources:close" for its handles, and the staged replacement of a picked file
/// (file_staging.hpp), whose picked file `hold` keeps. Every path must be in `scope`, else the
/// command answers "forbidden path: <path>" and touches nothing.
class FilePlugin final : public Plugin {
public:
    explicit FilePlugin(std::shared_ptr<FileScope> scope, TaskRunner runner = worker_runner(),
                        ReplacementHold hold = nullptr);
    ~FilePlugin() override;
    std::string_view name() const override { return "fs"; }
    void initialize(PluginContext& context) override;

private:
    struct Handles;

    std::shared_ptr<FileScope> m_scope;
    TaskRunner m_runner;
    ReplacementHold m_hold;
    std::shared_ptr<Handles> m_handles;
};

}  // namespace quor::platform
