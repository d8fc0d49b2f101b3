/*
 * Runs the backup commands against real SQLite files and checks what ends up on disk. A test opens
 * a workspace, attaches an identifier to it, asks for backups and then compares the listing with
 * the files in the backups folder, usually through a separate read-only connection. That order
 * matters, since attaching acts on whichever workspace is open. Copies made while the workspace is
 * in use run on a second thread, so writes and file switches can be timed to fall inside them. The
 * last part needs no workspace: it tests the naming, placing and pruning of backups with fixed
 * dates.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "lib/backup.hpp"
#include "lib/backup_folder.hpp"
#include "support/db_fixture.hpp"

namespace commands = quor::commands;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace {

// The first column is the chapter count and the second the word total; coalesce makes the sum 0
// where there are no chapters, as sum() over no rows is NULL. content_word_count is not built into
// SQLite, so this runs only on a connection that has it registered.
constexpr const char* summary_sql =
    "SELECT (SELECT count(*) FROM chapters), (SELECT coalesce(sum(content_word_count(content)), 0) FROM chapters)";

// Binary mode keeps the bytes as they are, so two files can be compared exactly. A file that
// cannot be opened reads as empty.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The first cell of the first row of `sql` on the database file at `path`, as text.
std::string cell(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string answer = "(no row)";
    // Read-only, so looking at a file that is missing fails instead of creating an empty database
    // there.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            answer = std::string("(error) ") + sqlite3_errmsg(db);
        } else if (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            // The text belongs to the statement and is gone after sqlite3_finalize, so it is
            // copied into a string first. A NULL cell has no text pointer and reads as "NULL".
            answer = text ? reinterpret_cast<const char*>(text) : "NULL";
        } else {
            answer = std::string("(error) ") + sqlite3_errmsg(db);
        }
        // After a failed prepare the statement is still null, which sqlite3_finalize accepts.
        sqlite3_finalize(stmt);
    }
    // SQLite usually hands out a handle even when opening fails, so the close stands outside the
    // branch.
    sqlite3_close(db);
    return answer;
}

// Builds the nesting that the word count walks: {"root":{"children":[{"children":[{"text":"one two
// three"}]}]}}, one paragraph holding one run of text.
std::string paragraph(const std::string& text) {
    return json{{"root", {{"children", json::array({{{"children", json::array({{{"text", text}}})}}})}}}}.dump();
}

class BackupTest : public quor::testing::DbCommands {
protected:
    /// Opens `name` as a workspace of `chapters` chapters, each a paragraph of three words and
    /// `filler` bytes of history beside it.
    std::string open_workspace(const std::string& name = "Novel.quor", int chapters = 3, int filler = 0) {
        const std::string file = path(name);
        ok(commands::db_open, {{"path", file}});
        run("CREATE TABLE IF NOT EXISTS chapters (id INTEGER PRIMARY KEY, content TEXT NOT NULL)");
        run("CREATE TABLE IF NOT EXISTS filler (data BLOB)");
        // The ids are handed out from 1 in a new file, which is why tests can change the chapter
        // with id 1.
        for (int i = 0; i < chapters; ++i) run("INSERT INTO chapters (content) VALUES (?)", {paragraph("one two three")});
        // Random bytes make the file as large as asked, which gives a slow copy enough pages to be
        // caught halfway.
        if (filler > 0) run("INSERT INTO filler VALUES (randomblob(?))", {filler});
        return file;
    }

    // Answers the outcome as a word: "attached", or "taken" when another file that still exists
    // holds the identifier. Calling it again for the same file replaces the settings, as the test
    // that turns backups off relies on.
    std::string attach(const std::string& id = "3f9a2c1b", bool enabled = true, int keep = 20) {
        return json::parse(ok(commands::backup_attach, {{"workspace_id", id},
                                                         {"enabled", enabled},
                                                         {"keep", keep},
                                                         {"summary_sql", summary_sql}}))
            .get<std::string>();
    }

    // The answer holds "made" when a backup was written, or "skipped" with the reason when
    // `only_if_changed` found nothing new.
    json back_up(const std::string& reason = "by hand", bool only_if_changed = false) {
        return json::parse(ok(commands::backup_run, {{"reason", reason}, {"only_if_changed", only_if_changed}}));
    }

    json listed() { return json::parse(ok(commands::backup_list)); }

    // The listing runs from newest to oldest, so index 0 is the latest backup.
    fs::path backup_path(const json& listing, std::size_t index = 0) {
        return m_folder / "backups" / listing["folder"].get<std::string>() /
               listing["backups"][index]["file"].get<std::string>();
    }

    // Queues the answer and then runs the save dialog that takes it, because a restore accepts
    // only a path that a dialog has answered. ASSERT_EQ needs a void function and leaves only this
    // helper, not the test that called it.
    void pick(const std::string& target) {
        m_dialogs->push(target);
        ASSERT_EQ(ok(commands::dialog_save, {{"options", json::object()}}), json(target).dump());
    }

    /// Whether a copy from the connection is in progress.
    bool copying() {
        // The copy runs on another thread, so the pointer is read under the connection's lock.
        auto guard = m_state->connection.lock();
        return m_state->online_copy != nullptr;
    }
};

/// A copy of the open workspace made slowly, four pages at a time, on a thread of its own.
class SlowCopy {
public:
    // `target` is captured by value because callers pass a temporary that is gone once the
    // constructor returns. `state` is captured by reference and must outlive the thread.
    SlowCopy(quor::AppState& state, const fs::path& target)
        : m_thread([this, &state, target] {
              try {
                  quor::backup::copy_open_database(state, target.string(), {4, milliseconds(5)});
              } catch (const quor::backup::BackupFailure& e) {
                  // Only a BackupFailure becomes text; any other exception would leave the thread
                  // function and terminate the program.
                  m_failure = e.what();
              }
              // Set after a failure as well, so a test waiting for the copy to begin stops waiting
              // if it never does.
              m_ended = true;
          }) {}
    bool ended() const { return m_ended; }
    /// Waits for the copy; its failure's text, empty when it was made.
    std::string join() {
        // Joining first makes it valid to read m_failure, which the other thread writes without a
        // lock. It may be called once, and must be called before the object is destroyed, since
        // destroying a joinable std::thread terminates the program.
        m_thread.join();
        return m_failure;
    }

private:
    std::string m_failure;
    // Atomic because the test polls it while the copying thread is still running.
    std::atomic<bool> m_ended = false;
    std::thread m_thread;  // last: it starts once the rest is made
};

TEST_F(BackupTest, MakesACheckedCopyOfTheOpenWorkspaceInAFolderNamedAfterTheFileAndItsIdentifier) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    // The curly quotes are multi-byte UTF-8, so the comparison below also shows that the reason
    // survives storage unchanged.
    const json made = back_up("before deleting the book “Dune”");
    ASSERT_TRUE(made.contains("made")) << made.dump();
    const json listing = listed();
    EXPECT_EQ(listing["folder"], "Novel 3f9a2c1b");
    ASSERT_EQ(listing["backups"].size(), 1u);
    const json& facts = listing["backups"][0];
    EXPECT_EQ(facts["reason"], "before deleting the book “Dune”");
    EXPECT_EQ(facts["chapters"], 3);
    // Three chapters of "one two three" make 3 × 3 = 9 words.
    EXPECT_EQ(facts["words"], 9);
    EXPECT_TRUE(quor::backup::parse_backup_name(facts["file"].get<std::string>())) << facts["file"];
    const fs::path copy = backup_path(listing);
    EXPECT_EQ(facts["size"], fs::file_size(copy));
    EXPECT_EQ(cell(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(cell(copy, "SELECT count(*) FROM chapters"), "3");
    // Nothing but the backup and its index is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(copy.parent_path())) names.push_back(entry.path().filename());
    // Directory order is unspecified. Once sorted, the index comes first because "." sorts before
    // the digit of the year.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{".backups.json", copy.filename().string()}));
}

TEST_F(BackupTest, ACopyHoldsAWriteMadeBetweenItsSlices) {
    // With pages of 4096 bytes, two million bytes fill about 490 pages. At four pages a slice that
    // is more than a hundred slices, which leaves room for a write in between.
    open_workspace("Novel.quor", 1, 2'000'000);
    const fs::path target = m_folder / "copy.quor";
    SlowCopy copy(*m_state, target);
    // The write goes in while the copy holds part of the file.
    while (!copying() && !copy.ended()) std::this_thread::sleep_for(milliseconds(1));
    // If the copy were already over, the rest would prove nothing, so the test stops here.
    ASSERT_TRUE(copying()) << "the copy ended before the write";
    run("INSERT INTO chapters (content) VALUES ('written during the copy')");
    // Asked again after the write: the two answers together place the insert inside the copy, so
    // finding the row in the target shows that a later slice picked it up.
    EXPECT_TRUE(copying()) << "the copy ended before the write";
    ASSERT_EQ(copy.join(), "");
    EXPECT_EQ(cell(target, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(cell(target, "SELECT count(*) FROM chapters WHERE content = 'written during the copy'"), "1");
}

TEST_F(BackupTest, OpeningAnotherFileEndsACopyInProgressAndTheNewFileWorks) {
    open_workspace("Novel.quor", 1, 2'000'000);
    SlowCopy copy(*m_state, m_folder / "copy.quor");
    while (!copying() && !copy.ended()) std::this_thread::sleep_for(milliseconds(1));
    // Opening the second file closes the connection that the copy reads from, so the copy has to
    // give up with a failure of its own rather than go on reading.
    open_workspace("Other.quor");
    EXPECT_EQ(copy.join(), "the workspace was closed before its copy was complete");
    // Three rows are those of the new file; the first workspace was given one.
    EXPECT_EQ(query("SELECT count(*) FROM chapters"), "[[3]]");
}

TEST_F(BackupTest, AnOccasionThatAsksOnlyForChangesSkipsAnUnchangedWorkspace) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    // With no earlier backup to compare against, the first one is made even when only changes are
    // asked for.
    EXPECT_TRUE(back_up("on open", true).contains("made"));
    EXPECT_EQ(back_up("every 10 minutes", true), json({{"skipped", "unchanged"}}));
    run("UPDATE chapters SET content = ? WHERE id = 1", {paragraph("a changed chapter")});
    EXPECT_TRUE(back_up("every 10 minutes", true).contains("made"));
    // Asked by hand, a backup is made whatever changed.
    EXPECT_TRUE(back_up("by hand").contains("made"));
    // Three were made: on open, after the update and by hand. The skipped occasion added none.
    EXPECT_EQ(listed()["backups"].size(), 3u);
}

TEST_F(BackupTest, TheIdentifierOfAFileThatStillStandsWhereItWasIsTakenForACopyButFollowsAMovedFile) {
    const std::string original = open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up();
    const std::string copy = path("Novel copy.quor");
    fs::copy_file(original, copy);
    ok(commands::db_open, {{"path", copy}});
    // The original still stands at the path known for this identifier, so the open file must be a
    // duplicate. Sharing the identifier would mix the backups of two books in one folder.
    EXPECT_EQ(attach(), "taken");
    // Its own identifier gets its own folder.
    EXPECT_EQ(attach("77aa0011"), "attached");
    back_up();
    EXPECT_EQ(listed()["folder"], "Novel copy 77aa0011");

    const std::string moved = path("Saga.quor");
    // Another file is opened first, so that the original is no longer in use when it is renamed.
    ok(commands::db_open, {{"path", path("Other.quor")}});
    fs::rename(original, moved);
    ok(commands::db_open, {{"path", moved}});
    // Nothing stands at the old path any more, so the same identifier now means a move and is
    // accepted.
    ASSERT_EQ(attach(), "attached");
    back_up();
    // The folder is named after the file now, and holds the backups made before the move.
    const json listing = listed();
    EXPECT_EQ(listing["folder"], "Saga 3f9a2c1b");
    // One backup from before the move and one from after it.
    EXPECT_EQ(listing["backups"].size(), 2u);
}

TEST_F(BackupTest, RetentionKeepsTheSettingsCountInTheFolderAndItsIndex) {
    open_workspace();
    ASSERT_EQ(attach("3f9a2c1b", true, 2), "attached");
    // Starting from three chapters, the backups hold 4, 5, 6 and 7. Made within moments of each
    // other, they share a day, so keeping the newest of each day saves none beyond the two that
    // the count keeps.
    for (int i = 0; i < 4; ++i) {
        run("INSERT INTO chapters (content) VALUES ('null')");
        back_up();
    }
    const json listing = listed();
    ASSERT_EQ(listing["backups"].size(), 2u);
    // The newest two stay: the last holds all four inserts.
    EXPECT_EQ(cell(backup_path(listing, 0), "SELECT count(*) FROM chapters"), "7");
    EXPECT_EQ(cell(backup_path(listing, 1), "SELECT count(*) FROM chapters"), "6");
    // The index file is read directly as well, to show that pruned backups leave it too and not
    // just the listing.
    const json index = json::parse(slurp(backup_path(listing).parent_path() / ".backups.json"));
    EXPECT_EQ(index["backups"].size(), 2u);
}

TEST_F(BackupTest, TheEndOfTheProgramBacksUpWhatChangedSinceTheLastBackup) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up("on open");
    run("UPDATE chapters SET content = ? WHERE id = 1", {paragraph("the last words typed")});
    // Runs the hooks for the end of the program, which make the backup without a command asking
    // for it.
    m_host->exit_plugins();
    const json listing = listed();
    ASSERT_EQ(listing["backups"].size(), 2u);
    EXPECT_EQ(listing["backups"][0]["reason"], "on close");
    EXPECT_EQ(cell(backup_path(listing), "SELECT content FROM chapters WHERE id = 1"), paragraph("the last words typed"));
    EXPECT_EQ(cell(backup_path(listing), "PRAGMA integrity_check"), "ok");
}

TEST_F(BackupTest, TheEndOfTheProgramMakesNoBackupWhenBackupsAreOffOrNothingChanged) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up("on open");
    m_host->exit_plugins();
    EXPECT_EQ(listed()["backups"].size(), 1u);
    // The same file may attach again under its own identifier; this time it only switches backups
    // off.
    ASSERT_EQ(attach("3f9a2c1b", false), "attached");
    // The workspace is changed on purpose: being switched off is then the only reason left for
    // making no backup.
    run("INSERT INTO chapters (content) VALUES ('null')");
    m_host->exit_plugins();
    EXPECT_EQ(listed()["backups"].size(), 1u);
}

TEST_F(BackupTest, AFailureNamesItsReasonLeavesNoCopyAndTheWorkspaceWritable) {
    const std::string workspace = open_workspace();
    ASSERT_EQ(attach(), "attached");
    // The backups folder cannot be made: a file stands in its place.
    std::ofstream(m_folder / "backups") << "in the way";
    const std::string error = err(commands::backup_run, {{"reason", "by hand"}, {"only_if_changed", false}});
    // 20 is ENOTDIR on Linux: a folder cannot be made beneath a regular file. Unlike missing
    // permissions, this also stops root.
    EXPECT_EQ(error, "the backups folder " + (m_folder / "backups").string() + " cannot be made: Not a directory (os error 20)");
    // The failure is kept with the listing, so it can still be read after the command has
    // answered.
    EXPECT_EQ(listed()["last_failure"]["reason"], error);
    run("INSERT INTO chapters (content) VALUES ('null')");
    EXPECT_EQ(query("SELECT count(*) FROM chapters"), "[[4]]");
    // The next occasion tries again, and a success clears the failure.
    fs::remove(m_folder / "backups");
    EXPECT_TRUE(back_up().contains("made"));
    EXPECT_TRUE(listed()["last_failure"].is_null());
}

TEST_F(BackupTest, AFullDiskFailsTheBackupAndLeavesNothingHalfMade) {
    // The filler alone is larger than the disk mounted below, 400,000 bytes against 128 × 1024 =
    // 131,072, so the copy is bound to run out of space partway.
    open_workspace("Novel.quor", 3, 400'000);
    ASSERT_EQ(attach(), "attached");
    const fs::path disk = m_folder / "backups";
    // The folder must exist before a file system can be mounted on it.
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string error = err(commands::backup_run, {{"reason", "by hand"}, {"only_if_changed", false}});
    // What is left over is gathered before the unmount, because the contents of the tmpfs are out
    // of reach afterwards and the check would pass whatever had been there.
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(disk)) {
        if (entry.is_regular_file()) left.push_back(entry.path());
    }
    ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(error, "database or disk is full");
    EXPECT_EQ(left, std::vector<fs::path>{});
    run("INSERT INTO chapters (content) VALUES ('null')");
}

TEST_F(BackupTest, RestoreCopiesACheckedBackupToThePickedPath) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up();
    const json listing = listed();
    const std::string target = path("Novel (restored).quor");
    pick(target);
    ASSERT_EQ(ok(commands::backup_restore,
                 {{"folder", listing["folder"]}, {"file", listing["backups"][0]["file"]}, {"path", target}}),
              "null");
    // Compared byte for byte: the restored file is the backup itself, not a database rebuilt from
    // it.
    EXPECT_EQ(slurp(target), slurp(backup_path(listing)));
}

TEST_F(BackupTest, RestoreRefusesADamagedBackupTheOpenFileAndPathsNoDialogAnswered) {
    const std::string workspace = open_workspace("Novel.quor", 3, 100'000);
    ASSERT_EQ(attach(), "attached");
    back_up();
    const json listing = listed();
    const json backup = {{"folder", listing["folder"]}, {"file", listing["backups"][0]["file"]}};
    const auto restore_to = [&](const std::string& target) {
        json args = backup;
        args["path"] = target;
        return err(commands::backup_restore, args);
    };

    const std::string unpicked = path("typed.quor");
    // This path was never answered by a dialog, so it is refused although the backup itself is
    // fine.
    EXPECT_EQ(restore_to(unpicked), "forbidden path: " + unpicked);

    const std::string before = slurp(workspace);
    // The workspace is picked first, so the refusal comes from its being open and not from the
    // path rule tested above.
    pick(workspace);
    EXPECT_EQ(restore_to(workspace), "the open workspace is never replaced by a backup; choose another name");
    EXPECT_EQ(slurp(workspace), before);

    // Half the file keeps its header but loses pages that the header counts, so the damage has to
    // be found by checking the contents.
    fs::resize_file(backup_path(listing), fs::file_size(backup_path(listing)) / 2);
    const std::string target = path("restored.quor");
    pick(target);
    // rfind with position 0 tests for a prefix. Only the start is compared, because the rest is
    // the detail of the damage.
    EXPECT_EQ(restore_to(target).rfind("it is damaged (", 0), 0u) << restore_to(target);
    // The check must come before anything is left at the target, or a refused restore would leave
    // a broken file there.
    EXPECT_FALSE(fs::exists(target));

    // The target has been picked by now, so only the names can be at fault. Each pair tries to
    // climb out of the backups folder through its folder or its file, and gets the same answer as
    // a name that does not exist.
    for (const auto& [folder, file] : {std::pair{"..", "2026-12-18 09.41.07.quor"}, {"x/..", "2026-12-18 09.41.07.quor"},
                                       {"Novel 3f9a2c1b", "../../Novel.quor"}}) {
        EXPECT_EQ(err(commands::backup_restore, {{"folder", folder}, {"file", file}, {"path", target}}), "no such backup")
            << folder << " " << file;
    }
}

TEST_F(BackupTest, FindsTheBackupsOfAFileThatCannotBeOpenedByItsPathOrIdentifier) {
    const std::string workspace = open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up();
    ok(commands::db_open, {{"path", path("Other.quor")}});
    // The SQLite header alone takes 100 bytes, so no table survives the cut. The backups must be
    // found without reading anything from the file.
    fs::resize_file(workspace, 100);
    const json by_path = json::parse(ok(commands::backup_find, {{"path", workspace}, {"workspace_id", nullptr}}));
    EXPECT_EQ(by_path["folder"], "Novel 3f9a2c1b");
    EXPECT_EQ(by_path["backups"].size(), 1u);
    const json by_id = json::parse(ok(commands::backup_find, {{"path", path("elsewhere.quor")}, {"workspace_id", "3f9a2c1b"}}));
    EXPECT_EQ(by_id["folder"], "Novel 3f9a2c1b");
    // With neither a known path nor an identifier the answer is null, not an error.
    EXPECT_EQ(ok(commands::backup_find, {{"path", path("elsewhere.quor")}, {"workspace_id", nullptr}}), "null");
}

TEST_F(BackupTest, ShowsTheWorkspacesBackupsFolder) {
    open_workspace();
    ASSERT_EQ(attach(), "attached");
    back_up();
    ok(commands::backup_show_folder);
    const json shown = json::parse(ok(commands::automation_shown_folders));
    // Only the last folder shown matters here.
    EXPECT_EQ(shown.back(), (m_folder / "backups" / "Novel 3f9a2c1b").string());
}

TEST(BackupNames, AreReadBackAsTheirStampAndAnythingElseIsNoBackup) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 18;
    when.tm_hour = 9;
    when.tm_min = 41;
    when.tm_sec = 7;
    EXPECT_EQ(quor::backup::backup_file_name(when), "2026-12-18 09.41.07.quor");
    EXPECT_EQ(quor::backup::backup_file_name(when, 2), "2026-12-18 09.41.07 (2).quor");
    EXPECT_EQ(quor::backup::parse_backup_name("2026-12-18 09.41.07 (12).quor"),
              (quor::backup::Stamp{2026, 12, 18, 9, 41, 7, 12}));
    // A name counts only if backup_file_name could have written it. Month 13, February 30 and hour
    // 24 fail as dates. The number (1) fails because numbering begins at (2), and (02) because of
    // its leading zero. Case matters in the extension, and an unfinished copy is no backup.
    for (const char* name : {"2026-12-18 09.41.07.Quor", "2026-13-18 09.41.07.quor", "2026-02-30 09.41.07.quor",
                             "2026-12-18 24.41.07.quor", "2026-12-18 09.41.07 (1).quor", "2026-12-18 09.41.07 (02).quor",
                             "2026-12-18 09.41.07 ().quor", "2026-12-18_09.41.07.quor", ".copy-ab12.quor", "notes.quor"}) {
        EXPECT_FALSE(quor::backup::parse_backup_name(name)) << name;
    }
}

TEST(BackupNames, TwoBackupsOfOneSecondNeverShareAFile) {
    // An array and not a pointer to the literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/quor-backup-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::tm when{};
    when.tm_year = 126;
    when.tm_mday = 1;
    std::vector<std::string> placed;
    for (const char* content : {"first", "second"}) {
        const fs::path copy = quor::backup::copy_path(folder);
        std::ofstream(copy) << content;
        // The copy is written before the lock is taken. Choosing a free name and moving the copy
        // there happen under the lock, which place_backup asks for as an argument.
        quor::backup::FolderLock lock(folder);
        placed.push_back(quor::backup::place_backup(lock, folder, copy, when));
    }
    // Both are placed with the same stamp. The second finds the plain name in use and takes the
    // number 2 instead of replacing the first.
    EXPECT_EQ(placed, (std::vector<std::string>{"2026-01-01 00.00.00.quor", "2026-01-01 00.00.00 (2).quor"}));
    EXPECT_EQ(slurp(folder / placed[0]), "first");
    EXPECT_EQ(slurp(folder / placed[1]), "second");
    fs::remove_all(folder);
}

// `what` also becomes the name of the test, so it must stay unique once its punctuation is
// replaced. `pruned` lists the names expected to go, in any order.
struct RetentionCase {
    const char* what;
    std::vector<std::string> names;
    int keep;
    std::vector<std::string> pruned;
};

class Retention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(Retention, KeepsTheNewestAndTheNewestOfEachOfTheLastFourteenDays) {
    const RetentionCase& given = GetParam();
    // Today is passed in as a fixed date, so the cases do not age.
    auto pruned = quor::backup::backups_to_prune(given.names, given.keep, year{2026} / December / 18);
    std::ranges::sort(pruned);
    auto expected = given.pruned;
    std::ranges::sort(expected);
    EXPECT_EQ(pruned, expected);
}

// With today at 2026-12-18 the fourteen days reach back to 2026-12-05. In the second case the
// count keeps 09.20 and 09.10 of the 18th, and the day rule keeps 17.00 of the 11th and the one of
// the 5th; the 4th is a day too old and goes. In the third, "(2)" counts as newer than the
// unnumbered backup of the same second. In the fourth both dates lie outside the days and the
// count is 0, yet the newest stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Retention,
    ::testing::Values(
        RetentionCase{"within the count nothing goes",
                      {"2026-12-18 09.00.00.quor", "2026-12-18 10.00.00.quor"},
                      2,
                      {}},
        RetentionCase{"a bad morning keeps last week's newest of each day",
                      {"2026-12-18 09.00.00.quor", "2026-12-18 09.10.00.quor", "2026-12-18 09.20.00.quor",
                       "2026-12-11 08.00.00.quor", "2026-12-11 17.00.00.quor", "2026-12-05 12.00.00.quor",
                       "2026-12-04 12.00.00.quor"},
                      2,
                      {"2026-12-18 09.00.00.quor", "2026-12-11 08.00.00.quor", "2026-12-04 12.00.00.quor"}},
        RetentionCase{"the newest of the day stays also when the count has passed it",
                      {"2026-12-17 23.59.59.quor", "2026-12-17 23.00.00.quor", "2026-12-18 00.00.01 (2).quor",
                       "2026-12-18 00.00.01.quor"},
                      1,
                      {"2026-12-17 23.00.00.quor", "2026-12-18 00.00.01.quor"}},
        RetentionCase{"a count of none keeps the newest all the same",
                      {"2026-11-01 09.00.00.quor", "2026-10-01 09.00.00.quor"},
                      0,
                      {"2026-10-01 09.00.00.quor"}},
        RetentionCase{"files that are no backups are never deleted",
                      {"notes.quor", ".copy-12ab.quor", "2026-01-01 09.00.00.quor", "2026-01-02 09.00.00.quor"},
                      1,
                      {"2026-01-01 09.00.00.quor"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            // GoogleTest accepts only letters, digits and underscores in these names. The cast is
            // needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
