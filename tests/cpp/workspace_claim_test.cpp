// One running instance per workspace file. A second host in this process stands for the second
// instance: its claims are taken through descriptions of its own, as another process's are.
#include "lib/workspace_claim.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/command_names.hpp"
#include "support/db_fixture.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

/// Another running instance: a host of its own, with its own dialogs.
class Instance {
public:
    Instance(const config::AppContext& context, const fs::path& logs) {
        platform::LogSettings log = log_settings();
        log.to_stdout = false;
        platform::AppBuilder builder;
        auto dialogs = std::make_unique<platform::ScriptedDialogs>();
        m_dialogs = dialogs.get();
        assemble_host(builder, HostParts{std::move(dialogs), platform::inline_runner(), log, logs});
        m_host = std::make_unique<platform::CommandHost>(std::move(builder), context);
        m_host->initialize_plugins();
    }

    platform::CommandReply call(std::string_view name, const json& args = json::object()) {
        return m_host->dispatcher().call(name, args);
    }
    /// The user picks `path` in the save dialog.
    void pick(const std::string& path) {
        m_dialogs->push(path);
        ASSERT_FALSE(call(commands::dialog_save, {{"options", json::object()}}).failed);
    }

private:
    std::unique_ptr<platform::CommandHost> m_host;
    platform::ScriptedDialogs* m_dialogs = nullptr;
};

class WorkspaceClaimTest : public testing::DbCommands {
protected:
    /// Opens `name` in the fixture's host (the first instance) with a table of one row.
    std::string open_workspace(const std::string& name) {
        const std::string file = path(name);
        ok(commands::db_open, {{"path", file}});
        run("CREATE TABLE t (a)");
        run("INSERT INTO t VALUES ('first')");
        return file;
    }
    Instance second() { return Instance(m_context, m_folder / "second-logs"); }
};

TEST_F(WorkspaceClaimTest, RefusesEveryWayOfTakingAFileAnotherInstanceHasOpen) {
    const std::string file = open_workspace("book.quor");
    Instance other = second();
    const std::string own = path("own.quor");
    ASSERT_FALSE(other.call(commands::db_open, {{"path", own}}).failed);
    ASSERT_FALSE(other.call(commands::db_run, {{"sql", "CREATE TABLE mine (a)"}, {"params", json::array()}}).failed);
    other.pick(file);
    const std::string before = slurp(file);

    struct Way {
        const char* what;
        std::string_view command;
    };
    for (const Way& way : {Way{"New or Open", commands::db_open}, Way{"look before Open", commands::db_probe},
                           Way{"save-as target", commands::db_copy_to}, Way{"import target", commands::fs_stage}}) {
        json args = {{"path", file}};
        if (way.command == commands::db_probe)
            args.update({{"sql", "SELECT count(*) FROM t"}, {"params", json::array()}});
        const auto reply = other.call(way.command, args);
        EXPECT_TRUE(reply.failed) << way.what << " answered " << reply.answer_json();
        EXPECT_EQ(reply.error, already_open_text) << way.what;
        // The page's failed-Open path opens its previous workspace again.
        if (way.command == commands::db_open) ASSERT_FALSE(other.call(commands::db_open, {{"path", own}}).failed);
        EXPECT_FALSE(
            other.call(commands::db_run, {{"sql", "INSERT INTO mine VALUES (1)"}, {"params", json::array()}}).failed)
            << way.what;
    }
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(entries(m_folder), (std::set<std::string>{"book.quor", "own.quor", "host-logs", "second-logs"}));
    // The first instance keeps working on its file.
    run("INSERT INTO t VALUES ('still mine')");
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[2]]");
}

TEST_F(WorkspaceClaimTest, EndsWhenTheInstanceOpensAnotherFileOrTheFileCannotBeOpened) {
    const std::string first = open_workspace("first.quor");
    const std::string next = open_workspace("next.quor");
    Instance other = second();
    EXPECT_FALSE(other.call(commands::db_open, {{"path", first}}).failed);
    EXPECT_EQ(other.call(commands::db_open, {{"path", next}}).error, already_open_text);
    // A failed open closes the file before it, and with it the claim.
    EXPECT_TRUE(call(commands::db_open, {{"path", path("missing/none.quor")}}).failed);
    EXPECT_FALSE(other.call(commands::db_open, {{"path", next}}).failed);
}

TEST_F(WorkspaceClaimTest, TheInstanceThatHasTheFileOpenReopensCopiesOntoAndImportsIntoIt) {
    const std::string file = open_workspace("book.quor");
    m_dialogs->push(file);
    ok(commands::dialog_save, {{"options", json::object()}});
    ok(commands::db_open, {{"path", file}});
    EXPECT_EQ(ok(commands::db_copy_to, {{"path", file}}), "null");
    // The import's steps: stage, fill the staged file as the open workspace, move it into place.
    const std::string staged = json::parse(ok(commands::fs_stage, {{"path", file}})).get<std::string>();
    ok(commands::db_open, {{"path", staged}});
    run("INSERT INTO t VALUES ('imported')");
    ok(commands::fs_commit_staged, {{"path", staged}});
    ok(commands::db_open, {{"path", file}});
    EXPECT_EQ(query("SELECT a FROM t ORDER BY rowid"), R"([["first"],["imported"]])");
    // And the claim is still held against others.
    EXPECT_EQ(second().call(commands::db_open, {{"path", file}}).error, already_open_text);
}

TEST_F(WorkspaceClaimTest, HoldsAnImportTargetAgainstOthersUntilTheStagedFileIsMovedIn) {
    const std::string target = path("imported.quor");
    { std::ofstream(target) << ""; }
    m_dialogs->push(target);
    ok(commands::dialog_save, {{"options", json::object()}});
    const std::string staged = json::parse(ok(commands::fs_stage, {{"path", target}})).get<std::string>();
    Instance other = second();
    // Opened meanwhile elsewhere, the file would be renamed away under that instance's writes.
    EXPECT_EQ(other.call(commands::db_open, {{"path", target}}).error, already_open_text);
    ok(commands::fs_discard_staged, {{"path", staged}});
    EXPECT_FALSE(other.call(commands::db_open, {{"path", target}}).failed);
}

}  // namespace
}  // namespace quor
