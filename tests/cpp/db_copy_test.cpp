/*
 * Covers db_copy_to, which writes the open workspace's file to a path the user picked, and what
 * must hold when that fails. Order matters: open_workspace fills book.quor, pick makes the save
 * dialog answer a target, and only then may copy_to write there, since a path no dialog answered
 * is refused. Successful copies are compared byte for byte or reopened and counted. After a failed
 * write expect_untouched checks the target, its folder and the workspace. Tests that change
 * limits, mounts or permissions undo this before that check.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/command_names.hpp"
#include "support/db_fixture.hpp"

namespace commands = quor::commands;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A missing file reads as an empty string and not as an error, so two missing files would compare
// equal.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DbCopyTest : public quor::testing::DbCommands {
protected:
    /// Opens "book.quor" with a table of `rows` rows of 1000 bytes each.
    std::string open_workspace(int rows = 20) {
        const std::string file = path("book.quor");
        ok(commands::db_open, {{"path", file}});
        run("CREATE TABLE t (a)");
        // The recursive query counts from 1 to rows and makes one blob per number. The bytes are
        // random, so two files with the same content can only come from a real copy.
        run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO t SELECT randomblob(1000) FROM n",
            {rows});
        return file;
    }

    /// The save dialog answers `target`, as the user's choice.
    void pick(const std::string& target) {
        // The answer has to be queued before dialog_save asks for it. That command's answer is
        // also what permits this exact path for copy_to.
        m_dialogs->push(target);
        ASSERT_EQ(ok(commands::dialog_save, {{"options", json::object()}}), json(target).dump());
    }

    quor::platform::CommandReply copy_to(const std::string& target) {
        return call(commands::db_copy_to, {{"path", target}});
    }

    /// After a failed copy: nothing at `target`, nothing left beside it, the workspace open as it was.
    void expect_untouched(const std::string& workspace, const std::string& before, const fs::path& target) {
        EXPECT_FALSE(fs::exists(target)) << target;
        // The folder itself may be missing, as with no-such-folder, and directory_iterator would
        // throw on it.
        if (fs::exists(target.parent_path())) {
            for (const auto& entry : fs::directory_iterator(target.parent_path())) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
            }
        }
        EXPECT_EQ(slurp(workspace), before);
        // The insert works only if the connection is still open and writable. It changes the
        // workspace, so it has to come after the byte comparison.
        EXPECT_EQ(run("INSERT INTO t VALUES ('still open')"), "null");
    }
};

TEST_F(DbCopyTest, WritesWhatExportAnswersAndLeavesTheWorkspaceOnItsOwnFile) {
    const std::string workspace = open_workspace();
    const std::string copy = path("copy.quor");
    pick(copy);
    ASSERT_EQ(copy_to(copy).answer_json(), "null");
    // Read before the next insert, so that workspace, copy and export are compared in the same
    // state.
    const std::string bytes = slurp(workspace);
    EXPECT_EQ(slurp(copy), bytes);
    EXPECT_EQ(json::parse(ok(commands::db_export)).get<std::vector<unsigned char>>(),
              std::vector<unsigned char>(bytes.begin(), bytes.end()));
    // Until the page opens the copy, the connection stays on the original.
    run("INSERT INTO t VALUES ('only in the original')");
    EXPECT_EQ(slurp(copy), bytes);
    ok(commands::db_open, {{"path", copy}});
    // 20 and not 21, because the row added after the copy went to book.quor only.
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[20]]");
}

TEST_F(DbCopyTest, ReplacesAFileThatStoodAtTheTargetWhole) {
    const std::string workspace = open_workspace();
    const std::string target = path("older.quor");
    // The old file is far larger than the workspace with its 20 rows of 1000 bytes, so overwriting
    // it without cutting it off would leave a tail of x.
    std::ofstream(target) << std::string(500000, 'x');
    pick(target);
    ASSERT_EQ(copy_to(target).answer_json(), "null");
    EXPECT_EQ(slurp(target), slurp(workspace));
}

TEST_F(DbCopyTest, CopiesNothingOntoTheOpenFileItselfUnderAnyOfItsNames) {
    const std::string workspace = open_workspace();
    const std::string link = path("link.quor");
    // The link is a different path to the same file, so comparing the two names as text would not
    // reveal that source and target are one.
    fs::create_symlink(workspace, link);
    struct stat before {};
    ASSERT_EQ(::stat(workspace.c_str(), &before), 0);
    for (const std::string& target : {workspace, link}) {
        pick(target);
        EXPECT_EQ(copy_to(target).answer_json(), "null") << target;
    }
    struct stat after {};
    ASSERT_EQ(::stat(workspace.c_str(), &after), 0);
    // A new file renamed over the old name would have another inode, and the open connection would
    // go on with a file that no longer has the name.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the open file was replaced";
    EXPECT_TRUE(fs::is_symlink(link));
    // The connection still writes to the file that has the name.
    run("INSERT INTO t VALUES ('later')");
    ok(commands::db_open, {{"path", workspace}});
    // The 20 rows and 'later', read by a new connection from the file that bears the name.
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[21]]");
}

TEST_F(DbCopyTest, RefusesAPathNoDialogAnsweredAndTouchesNothing) {
    const std::string workspace = open_workspace();
    const std::string before = slurp(workspace);
    const std::string typed = path("typed.quor");
    EXPECT_EQ(err(commands::db_copy_to, {{"path", typed}}), "forbidden path: " + typed);
    // Another spelling of a picked path is another path.
    pick(typed);
    const std::string respelled = path("./typed.quor");
    EXPECT_EQ(err(commands::db_copy_to, {{"path", respelled}}), "forbidden path: " + respelled);
    expect_untouched(workspace, before, typed);
}

TEST_F(DbCopyTest, AnswersWhatIsMissing) {
    const std::string target = path("copy.quor");
    pick(target);
    // The path is already picked, so the missing database is the only reason left to refuse.
    EXPECT_EQ(err(commands::db_copy_to, {{"path", target}}), "no database open");
    EXPECT_EQ(err(commands::db_copy_to, json::object()),
              "invalid argument `path` for command `db:copy_to`: missing required key");
    ok(commands::db_open, {{"path", ":memory:"}});
    // The permission from the pick outlasts the refused calls before it, so this one gets as far
    // as looking for the file, which a database in memory does not have.
    EXPECT_EQ(err(commands::db_copy_to, {{"path", target}}), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DbCopyTest, CopiesTheOpenFileAfterAnotherProgramMovedOrDeletedIt) {
    struct Case {
        const char* what;
        bool deleted;
    };
    for (const Case& c : {Case{"moved", false}, Case{"deleted", true}}) {
        // The name is free again in the second round, because the first one moved the file away.
        // Otherwise CREATE TABLE would find t already there.
        const std::string workspace = open_workspace();
        const std::string moved = path("moved.quor");
        if (c.deleted) {
            fs::remove(workspace);
        } else {
            fs::rename(workspace, moved);
        }
        // SQLite refuses to write a file whose name no longer leads to it, and says why.
        EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES ('lost')"}, {"params", json::array()}}),
                  "attempt to write a readonly database (the file was moved or deleted)")
            << c.what;
        const std::string copy = path(std::string("rescued-") + c.what + ".quor");
        pick(copy);
        // The old name leads nowhere now, so the bytes must come from the file the connection
        // still holds open. On Linux even a deleted file lives on until its last descriptor is
        // closed.
        ASSERT_EQ(copy_to(copy).answer_json(), "null") << c.what;
        EXPECT_FALSE(fs::exists(workspace)) << c.what << ": the old name was written again";
        ok(commands::db_open, {{"path", copy}});
        EXPECT_EQ(query("SELECT count(*) FROM t"), "[[20]]") << c.what;
        EXPECT_EQ(run("INSERT INTO t VALUES ('kept')"), "null") << c.what;
        // In the deleted round nothing has this name; fs::remove then returns false and does not
        // throw.
        fs::remove(moved);
        fs::remove(copy);
    }
}

TEST_F(DbCopyTest, AFolderThatDoesNotExistLeavesTheWorkspaceUntouched) {
    const std::string workspace = open_workspace();
    const std::string before = slurp(workspace);
    const std::string target = path("no-such-folder/copy.quor");
    // The dialog's answer is accepted although the folder is missing; the failure shows only when
    // the copy is written.
    pick(target);
    EXPECT_EQ(err(commands::db_copy_to, {{"path", target}}),
              "failed to write file at path: " + target + " with error: No such file or directory");
    expect_untouched(workspace, before, target);
}

TEST_F(DbCopyTest, AFullDiskLeavesNoPartialFileAndTheWorkspaceUntouched) {
    // 200 rows of 1000 bytes are about three times the 64 KiB that either kind of limit allows, so
    // the copy is bound to break off.
    const std::string workspace = open_workspace(200);
    const std::string before = slurp(workspace);
    const fs::path disk = m_folder / "small-disk";
    fs::create_directories(disk);
    // A real file system of 64 KiB where one can be mounted (as root); else a file-size limit
    // stops the write half-way, as a full disk would.
    const bool mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
    struct sigaction ignore {};
    struct sigaction previous {};
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit original = limit;
    if (!mounted) {
        // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with "File too large" instead.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous);
        // Only the soft limit goes down. The hard one stays, so the original value can be set
        // again without privileges.
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    const std::string target = (disk / "copy.quor").string();
    pick(target);
    // The error is kept and compared only after the mount or limit is undone. The limit binds the
    // whole process, so the insert in expect_untouched must not run under it.
    const std::string error = err(commands::db_copy_to, {{"path", target}});
    if (mounted) {
        ::umount2(disk.c_str(), MNT_DETACH);
    } else {
        ::setrlimit(RLIMIT_FSIZE, &original);
        ::sigaction(SIGXFSZ, &previous, nullptr);
    }
    EXPECT_EQ(error, "failed to write file at path: " + target +
                         " with error: " + (mounted ? "No space left on device" : "File too large"));
    expect_untouched(workspace, before, target);
}

TEST_F(DbCopyTest, AFolderWithoutWritePermissionLeavesTheWorkspaceUntouched) {
    const std::string workspace = open_workspace();
    const std::string before = slurp(workspace);
    const fs::path locked = m_folder / "locked";
    fs::create_directories(locked);
    // Others need the execute bit on the outer folder to pass through it. Without it the child
    // below would be denied there already, and the test would say nothing about locked.
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Readable and searchable but not writable, for the owner as well, so the copy cannot create a
    // file in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string target = (locked / "copy.quor").string();
    pick(target);
    std::string error;
    if (::geteuid() != 0) {
        error = err(commands::db_copy_to, {{"path", target}});
    } else {
        // Permissions do not bind root: the copy runs in a child that has become nobody.
        int answer[2];
        // A forked child has its own memory, so the error text has to come back through a pipe.
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(answer[0]);
            // The group has to change first: once the user is no longer root, setgid is not
            // permitted.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            // The fork copied the open connection and the picked path, so the child can ask for
            // the copy straight away.
            const std::string text = copy_to(target).error;
            // The child leaves by _exit right after this, so it does not go on with the rest of
            // the test or run the parent's exit handlers.
            const bool sent = ::write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(sent ? 0 : 3);
        }
        ::close(answer[1]);
        char buffer[512];
        // read returns 0 only when no write end is open any more, which is why the parent closes
        // its own just before. Otherwise the loop would wait forever.
        for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
        ::close(answer[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 2 means that root could not be given up, 3 that the text was not sent whole.
        // Death by a signal fails here too.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(error, "failed to write file at path: " + target + " with error: Permission denied");
    // Without write permission an owner other than root could not delete anything inside this
    // folder later.
    fs::permissions(locked, fs::perms::owner_all);
    expect_untouched(workspace, before, target);
}

}  // namespace
