#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/host_assembly.hpp"
#include "lib/log_plugin.hpp"
#include "platform/command_host.hpp"
#include "platform/command_names.hpp"
#include "platform/scripted_dialogs.hpp"
#include "platform/test_commands.hpp"

namespace quor::testing {

/// The host as start-up assembles it, with a fresh AppState and a temporary folder.
class DbCommands : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quor-db-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        start_host();
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    /// Assembles a new host on the same folder, as the next run of the program.
    void start_host() {
        platform::LogSettings log = log_settings();
        log.to_stdout = false;
        platform::AppBuilder builder;
        auto dialogs = std::make_unique<platform::ScriptedDialogs>();
        m_dialogs = dialogs.get();
        HostParts parts{std::move(dialogs), platform::inline_runner(), log, m_folder / "host-logs"};
        parts.command_work = command_work();
        parts.recent_file = recent_file();
        parts.recent_mirror = [this](const std::string& path) { m_mirrored.push_back(path); };
        parts.launch_workspace = m_launch_workspace;
        parts.test_commands = std::make_unique<platform::TestCommandsPlugin>();
        parts.show_folder = platform::recording_folder_viewer();
        parts.backup_folder = m_folder / "backups";
        assemble_host(builder, std::move(parts));
        m_host = std::make_unique<platform::CommandHost>(std::move(builder), m_context);
        m_host->initialize_plugins();
        m_state = m_host->states().get<AppState>();
    }

    /// Where the host's commands run; at once, so `call` answers before it returns.
    virtual platform::TaskRunner command_work() { return platform::inline_runner(); }

    platform::CommandReply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        return m_host->dispatcher().call(name, args);
    }
    /// The answer's JSON text; fails the test when the command failed.
    std::string ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto reply = call(name, args);
        EXPECT_FALSE(reply.failed) << name << " " << args.dump() << ": " << reply.error;
        return reply.answer_json();
    }
    /// The error text; fails the test when the command succeeded.
    std::string err(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto reply = call(name, args);
        EXPECT_TRUE(reply.failed) << name << " " << args.dump() << " answered " << reply.answer_json();
        return reply.error;
    }
    std::string run(const std::string& sql, nlohmann::json params = nlohmann::json::array()) {
        return ok(commands::db_run, {{"sql", sql}, {"params", std::move(params)}});
    }
    std::string query(const std::string& sql, nlohmann::json params = nlohmann::json::array()) {
        return ok(commands::db_query, {{"sql", sql}, {"params", std::move(params)}});
    }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    /// The recent list's file, in the per-user data folder's place.
    std::filesystem::path recent_file() const { return m_folder / "data" / "recent-workspaces.json"; }

    std::filesystem::path m_folder;
    const config::AppContext m_context =
        config::build_app_context(std::make_unique<platform::AssetMap>(std::span<const platform::EmbeddedAsset>()));
    std::unique_ptr<platform::CommandHost> m_host;
    AppState* m_state = nullptr;
    platform::ScriptedDialogs* m_dialogs = nullptr;
    /// The workspaces the recent list handed to the desktop's list, in order.
    std::vector<std::string> m_mirrored;
    /// The workspace named on the command line; set before SetUp.
    std::optional<std::string> m_launch_workspace;
};

}  // namespace quor::testing
