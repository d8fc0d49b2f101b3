/*
 * Checks the list of recently opened workspaces at two levels. The RecentListTest cases use
 * RecentWorkspaces directly on a JSON file and look at order, ids, sharing between instances and
 * damaged files. The command tests go through the host that DbCommands assembles, where a path
 * picked in a dialog and then opened joins the list, and an entry's id later gives access to that
 * path again. The launch tests cover a workspace named on the command line, which has to be set
 * before the host is assembled.
 */
#include "lib/recent_workspaces.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/db_fixture.hpp"

namespace commands = quor::commands;
namespace fs = std::filesystem;
using nlohmann::json;
using quor::RecentEntry;
using quor::RecentWorkspaces;

namespace {

class RecentListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the final name into
        // it.
        char pattern[] = "/tmp/quor-recent-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The "data" folder is not created by the fixture, so the first record has to make it.
    fs::path file() const { return m_folder / "data" / "recent-workspaces.json"; }

    static std::vector<std::string> paths(const RecentWorkspaces& list) {
        std::vector<std::string> paths;
        for (const RecentEntry& entry : list.entries()) paths.push_back(entry.path);
        return paths;
    }

    fs::path m_folder;
};

TEST_F(RecentListTest, KeepsTheEightOpenedLastNewestFirstAndAnEntrysIdWhenItIsOpenedAgain) {
    RecentWorkspaces list(file());
    // Nine paths go in and eight stay: "/books/1.quor", the oldest, drops out.
    for (int i = 1; i <= 9; ++i) list.record("/books/" + std::to_string(i) + ".quor");
    EXPECT_EQ(paths(list),
              (std::vector<std::string>{"/books/9.quor", "/books/8.quor", "/books/7.quor", "/books/6.quor",
                                        "/books/5.quor", "/books/4.quor", "/books/3.quor", "/books/2.quor"}));
    // The id is copied before the next record call reorders the list. "/books/2.quor" then moves
    // from last to first without a second entry, so the size stays at eight.
    const std::string id = list.entries().back().id;
    list.record("/books/2.quor");
    EXPECT_EQ(list.entries().front().path, "/books/2.quor");
    EXPECT_EQ(list.entries().front().id, id);
    EXPECT_EQ(list.entries().size(), 8u);
    // A stamp as SQLite writes them: UTC with milliseconds.
    EXPECT_TRUE(
        std::regex_match(list.entries().front().opened_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << list.entries().front().opened_at;
}

TEST_F(RecentListTest, IsSharedThroughItsFileByEveryInstanceAndLosesNeithersEntries) {
    RecentWorkspaces first(file());
    RecentWorkspaces second(file());
    first.record("/a.quor");
    // The second instance was made before "/a.quor" was recorded. It has to take in the file's
    // present content before it adds its own entry, or writing its older view would lose the first
    // one's.
    second.record("/b.quor");
    first.record("/c.quor");
    EXPECT_EQ(paths(second), (std::vector<std::string>{"/c.quor", "/b.quor", "/a.quor"}));
    const std::string id_of_b = second.entries()[1].id;
    EXPECT_TRUE(first.remove(id_of_b));
    // The first instance has already removed this entry, so there is nothing left to remove and
    // the answer is false.
    EXPECT_FALSE(second.remove(id_of_b));
    EXPECT_EQ(paths(RecentWorkspaces(file())), (std::vector<std::string>{"/c.quor", "/a.quor"}));
    // Nothing is left beside the list from its replacements.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RecentListTest, NamesAnEntryOnlyByTheIdItGave) {
    RecentWorkspaces list(file());
    list.record("/a.quor");
    const std::string id = list.entries().front().id;
    EXPECT_EQ(list.path_of(id), "/a.quor");
    // Lookup takes the exact id only: not the path, not an empty text, not the id with one
    // character more or one less.
    for (const std::string& other : {std::string("/a.quor"), std::string(""), id + "0", id.substr(1)}) {
        EXPECT_EQ(list.path_of(other), std::nullopt) << other;
    }
}

TEST_F(RecentListTest, TakesAFileItCannotReadAsAnEmptyListAndReplacesItOnTheNextChange) {
    // Four kinds of damage: an empty file, broken JSON, valid JSON of the wrong shape, and a list
    // whose entries have a number as id or are no objects at all.
    for (const char* text : {"", "{not json", "[1, 2]", R"({"workspaces": [{"id": 3}, "x"]})"}) {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
        RecentWorkspaces list(file());
        EXPECT_TRUE(list.entries().empty()) << text;
        list.record("/a.quor");
        EXPECT_EQ(paths(list), std::vector<std::string>{"/a.quor"}) << text;
        // Removed so that the next text starts from a new file and not from the list just saved.
        fs::remove(file());
    }
}

TEST_F(RecentListTest, KeepsTheRunsListWhenTheFolderCannotBeMadeAndTellsTheDesktop) {
    // A file stands where the data folder should be: the change is lost, nothing else.
    std::ofstream(m_folder / "data") << "in the way";
    std::vector<std::string> told;
    // The callback gets the path even though saving fails, so the desktop's list does not depend
    // on the file.
    RecentWorkspaces list(file(), [&](const std::string& path) { told.push_back(path); });
    list.record("/a.quor");
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(told, std::vector<std::string>{"/a.quor"});
}

TEST(RecentFolder, ShortensTheHomeToATilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* folder;
    };
    // The home is replaced only where it ends at a folder boundary: "/home/anna" begins with
    // "/home/ann" but stays as it is. A slash at the end of the home makes no difference, and an
    // empty home shortens nothing.
    const Case cases[] = {
        {"/home/ann/Writing/Novel.quor", "/home/ann", "~/Writing"},
        {"/home/ann/Novel.quor", "/home/ann/", "~"},
        {"/home/anna/Novel.quor", "/home/ann", "/home/anna"},
        {"/srv/Novel.quor", "/home/ann", "/srv"},
        {"/home/ann/Novel.quor", "", "/home/ann"},
    };
    for (const Case& c : cases) EXPECT_EQ(quor::display_folder(c.path, c.home), c.folder) << c.path;
}

/// The recent list as the page reaches it, in the host that start-up assembles.
class RecentCommandsTest : public quor::testing::DbCommands {
protected:
    /// Opens `file`, picked in the open dialog first unless `picked` is false.
    void open(const std::string& file, bool picked = true) {
        if (picked) {
            // The scripted dialog hands out this answer when dialog_open runs, so it has to be
            // queued first. The pick is what lets the path join the list when db_open follows.
            m_dialogs->push(file);
            ok(commands::dialog_open, {{"options", json::object()}});
        }
        ok(commands::db_open, {{"path", file}});
    }
    json list() { return json::parse(ok(commands::recent_list)); }
    std::string read(const std::string& file) {
        // Any failure counts as "refused", a missing file included, so a refusal says something
        // about access only when the file exists.
        return call(commands::fs_read_file, {{"path", file}}).failed ? "refused" : "read";
    }
};

TEST_F(RecentCommandsTest, ListsWorkspacesOpenedFromAPickNewestFirstWithNameFolderAndWhetherFound) {
    // The two spellings of the extension show that it is cut from the name whatever its case.
    const std::string novel = path("Novel.quor"), saga = path("Saga.QUOR");
    open(novel);
    open(saga);
    // db_open takes any path, but one the user did not choose never joins the list.
    open(path("typed.quor"), false);
    const json entries = list();
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries[0]["name"], "Saga");
    EXPECT_EQ(entries[1]["name"], "Novel");
    EXPECT_EQ(entries[0]["folder"], m_folder.string());
    EXPECT_EQ(entries[0]["found"], true);
    // The page learns the name and folder but not the full path; it has to refer to an entry by
    // id.
    EXPECT_FALSE(entries[0].contains("path"));
    EXPECT_EQ(m_mirrored, (std::vector<std::string>{novel, saga}));
    // A workspace that is no longer there is listed as not found.
    fs::rename(novel, path("moved.quor"));
    // Whether a workspace is found is looked up at each listing, not stored when it was opened.
    // Index 1 is still "Novel", the older of the two.
    EXPECT_EQ(list()[1]["found"], false);
    EXPECT_TRUE(fs::exists(recent_file()));
}

TEST_F(RecentCommandsTest, OpeningAnEntryGrantsItsPathAloneAndAnUnknownIdIsRefused) {
    const std::string novel = path("Novel.quor");
    open(novel);
    const std::string id = list()[0]["id"];
    // A later run: the host's picks are gone, the list is not.
    m_host.reset();
    start_host();
    EXPECT_EQ(read(novel), "refused");
    // The right path in place of an id is refused like an unknown id, and the read below shows
    // that neither attempt granted anything.
    EXPECT_EQ(err(commands::recent_open, {{"id", novel}}), quor::not_on_recent_list_text);
    EXPECT_EQ(err(commands::recent_open, {{"id", "0123456789abcdef"}}), quor::not_on_recent_list_text);
    EXPECT_EQ(read(novel), "refused");
    EXPECT_EQ(json::parse(ok(commands::recent_open, {{"id", id}})), (json{{"path", novel}, {"found", true}}));
    EXPECT_EQ(read(novel), "read");
    // Nothing beside it: another file of the folder stays out of reach.
    std::ofstream(path("notes.txt")) << "private";
    EXPECT_EQ(read(path("notes.txt")), "refused");
    ok(commands::recent_remove, {{"id", id}});
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(err(commands::recent_open, {{"id", id}}), quor::not_on_recent_list_text);
}

class LaunchCommandsTest : public quor::testing::DbCommands {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which assembles the host and passes this value on.
        // The process id keeps test processes that run side by side apart.
        m_launch_workspace = "/tmp/quor-launch-test-" + std::to_string(::getpid()) + ".quor";
        std::ofstream(*m_launch_workspace) << "workspace";
        DbCommands::SetUp();
    }
    void TearDown() override {
        // The file lies outside m_folder, so the base TearDown would leave it behind.
        fs::remove(*m_launch_workspace);
        DbCommands::TearDown();
    }
};

TEST_F(LaunchCommandsTest, AnswersTheCommandLinesWorkspaceAndLetsTheFileCommandsReachIt) {
    EXPECT_EQ(json::parse(ok(commands::launch_workspace)), json(*m_launch_workspace));
    // No dialog was used here: being named at the start is enough to make the file readable.
    EXPECT_FALSE(call(commands::fs_read_file, {{"path", *m_launch_workspace}}).failed);
}

TEST_F(RecentCommandsTest, AnswersNoLaunchWorkspaceWhenNoneWasGiven) {
    EXPECT_EQ(ok(commands::launch_workspace), "null");
}

}  // namespace
