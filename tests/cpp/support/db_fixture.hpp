#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/app_state.hpp"
#include "lib/invoke_handler.hpp"
#include "platform/command_names.hpp"
#include "platform/dispatcher.hpp"

namespace quor::testing {

/// The host's command handler behind a dispatcher, with a fresh AppState and a temporary folder.
class DbCommands : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quor-db-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_states.manage(m_state);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    platform::CommandReply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        return m_dispatcher.call(name, args);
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

    std::filesystem::path m_folder;
    std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
    platform::StateRegistry m_states;
    platform::CommandDispatcher m_dispatcher{m_states, invoke_handler};
};

}  // namespace quor::testing
