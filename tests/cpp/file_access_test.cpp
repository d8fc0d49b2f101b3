/*
 * Drives the file, dialog and database commands through an assembled CommandHost and checks the
 * replies, the error texts and what is left on disk. A scripted dialog answer adds its path to the
 * scope, and the later read, write, open, exists and stage commands accept just such paths; commit
 * and discard accept the paths that staging handed out. The fixture runs file work in place, so a
 * reply is there when the dispatch returns. The two worker tests at the end do without the fixture
 * and have to turn the GLib main loop to receive their reply.
 */
#include "platform/file_access.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "config/permission_grants.hpp"
#include "lib/host_assembly.hpp"
#include "lib/log_plugin.hpp"
#include "platform/command_host.hpp"
#include "platform/command_names.hpp"
#include "platform/dialog.hpp"
#include "platform/scripted_dialogs.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quor::platform;

namespace commands = quor::commands;

namespace {

// Reads in binary mode, so NUL and high bytes survive. A file that cannot be opened reads as an
// empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// this returns. Earlier content is truncated.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The host as start-up assembles it, with the real grants, a test answering the dialogs, file
// work done in place and a log of its own.
class FileAccessTest : public ::testing::Test {
protected:
    FileAccessTest() {
        // The process id and the test name keep tests that run side by side in separate folders.
        m_dir = fs::temp_directory_path() / ("quor-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, since several tests
        // count the folder's entries.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        auto scripted = std::make_unique<ScriptedDialogs>();
        // Taken before the unique_ptr is moved into the host parts, so that tests can still script
        // answers once the host owns the dialogs.
        m_dialogs = scripted.get();
        LogSettings log = quor::log_settings();
        log.to_stdout = false;
        AppBuilder builder;
        quor::assemble_host(builder, quor::HostParts{std::move(scripted), inline_runner(), log, logs()});
        m_host = std::make_unique<CommandHost>(std::move(builder), m_context);
        m_host->initialize_plugins();
    }
    ~FileAccessTest() override {
        fs::remove_all(m_dir);
        fs::remove_all(logs());
    }

    // Beside the test's folder, whose content the tests count.
    fs::path logs() const { return m_dir.string() + "-logs"; }

    // Sends one command with a default caller and returns its reply. The reply is captured by
    // reference and read straight after the dispatch, which works because the fixture's runner is
    // inline. A command that does not answer is recorded as a test failure and turned into a
    // failed reply, so callers need no check of their own.
    CommandReply call(std::string_view name, const json& args, std::optional<std::string> body = std::nullopt) {
        std::optional<CommandReply> answer;
        m_host->dispatcher().dispatch({name, args, CommandCaller{}, body},
                                      [&](CommandReply r) { answer = std::move(r); });
        EXPECT_TRUE(answer.has_value()) << name << " did not answer";
        return answer.value_or(CommandReply::fail("no answer"));
    }

    // Scripts the next dialog's answer and shows it; returns the command's answer.
    CommandReply pick(std::string_view command, const json& answer) {
        // The answer is pushed before the call because a dialog without a scripted answer fails at
        // once.
        m_dialogs->push(answer);
        return call(command, {{"options", json::object()}});
    }

    CommandReply read(const fs::path& path) { return call(commands::fs_read_file, {{"path", path.string()}}); }
    CommandReply write(const fs::path& path, const std::string& bytes) {
        return call(commands::fs_write_file, {{"path", path.string()}}, bytes);
    }

    static std::string bytes_of(const CommandReply& reply) {
        // A failed or non-binary reply becomes a marker text, so the comparison in the test prints
        // the error instead of get_binary() throwing.
        if (reply.failed || !reply.value.is_binary()) return "<not bytes: " + reply.error + ">";
        const auto& b = reply.value.get_binary();
        return {b.begin(), b.end()};
    }

    fs::path m_dir;
    // Declared before m_host, so it is built before the host that receives it and destroyed after
    // it.
    const quor::config::AppContext m_context =
        quor::config::build_app_context(std::make_unique<AssetMap>(std::span<const EmbeddedAsset>()));
    ScriptedDialogs* m_dialogs = nullptr;
    std::unique_ptr<CommandHost> m_host;
};

TEST_F(FileAccessTest, APickedFileCanBeReadAgainAndWritten) {
    const fs::path file = m_dir / "novel.quor";
    // The length is given because the text holds a NUL: 6 + 1 + 5 + 1 = 13 bytes. Built from the
    // pointer alone, the string would end after "SQLite".
    put(file, std::string("SQLite\0bytes\xff", 13));
    ASSERT_EQ(pick(commands::dialog_open, file.string()).value, file.string());

    EXPECT_EQ(bytes_of(read(file)), std::string("SQLite\0bytes\xff", 13));
    EXPECT_EQ(bytes_of(read(file)), std::string("SQLite\0bytes\xff", 13)) << "no second dialog is needed";
    const auto written = write(file, "new");
    ASSERT_FALSE(written.failed) << written.error;
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(call(commands::fs_exists, {{"path", file.string()}}).value, true);
}

TEST_F(FileAccessTest, APathNeverPickedIsRefusedAndUntouched) {
    const fs::path picked = m_dir / "picked.quor";
    const fs::path other = m_dir / "other.quor";
    put(other, "keep");
    // The file is not created; picking a path grants it whether or not anything exists there.
    pick(commands::dialog_open, picked.string());
    // Other spellings of a picked file are not the dialog's answer either.
    for (const std::string& path :
         {other.string(), (m_dir / "." / "picked.quor").string(),
          (m_dir / ".." / m_dir.filename() / "picked.quor").string(), std::string("picked.quor")}) {
        EXPECT_EQ(call(commands::fs_read_file, {{"path", path}}).error, "forbidden path: " + path);
        // A body is supplied so that the path is the one reason left for refusing the write.
        EXPECT_EQ(call(commands::fs_write_file, {{"path", path}}, std::string("x")).error, "forbidden path: " + path);
        EXPECT_EQ(call(commands::fs_exists, {{"path", path}}).error, "forbidden path: " + path);
        EXPECT_EQ(call(commands::fs_open, {{"path", path}}).error, "forbidden path: " + path);
    }
    EXPECT_EQ(slurp(other), "keep");
}

TEST_F(FileAccessTest, ACancelledDialogAddsNothing) {
    const fs::path file = m_dir / "meant.quor";
    put(file, "data");
    // The null pointer becomes JSON null, which stands for a cancelled dialog. The command then
    // succeeds with a null value rather than failing.
    const auto answer = pick(commands::dialog_save, nullptr);
    ASSERT_FALSE(answer.failed) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    // The file does exist, so this refusal comes from the scope and not from a failed read.
    EXPECT_EQ(read(file).error, "forbidden path: " + file.string());
}

TEST_F(FileAccessTest, ASavePathThatDoesNotExistYetCanBeWritten) {
    const fs::path file = m_dir / "copy.quor";
    ASSERT_EQ(pick(commands::dialog_save, file.string()).value, file.string());
    // A picked path without a file answers false; the forbidden error is kept for paths outside
    // the scope.
    EXPECT_EQ(call(commands::fs_exists, {{"path", file.string()}}).value, false);
    const std::string bytes(100000, '\x01');
    const auto written = write(file, bytes);
    ASSERT_FALSE(written.failed) << written.error;
    EXPECT_EQ(slurp(file), bytes);
    EXPECT_EQ(fs::directory_iterator(m_dir)->path(), file) << "no temporary file is left beside it";
}

TEST_F(FileAccessTest, RefusesCommandsOutsideTheGrants) {
    // Refused before the arguments are looked at, whatever the scope holds.
    const fs::path file = m_dir / "a.quor";
    put(file, "a");
    pick(commands::dialog_open, file.string());
    for (std::string_view name : std::initializer_list<std::string_view>{commands::log_log, "fs:read", "fs:remove",
                                                                         "fs:read_text_file", "window:set_size"}) {
        EXPECT_EQ(call(name, {{"path", file.string()}, {"message", "hi"}}).error,
                  "Command " + std::string(name) + " not allowed by ACL");
    }
}

TEST_F(FileAccessTest, DatabaseCommandsNeedNoGrantNorAPickedPath) {
    // Never picked in a dialog: db_open is not limited to the picked files.
    const fs::path file = m_dir / "typed.quor";
    // The order matters: each command builds on the database state left by the one before it, from
    // open through create and insert to the query.
    for (const auto& [name, args] : std::vector<std::pair<std::string_view, json>>{
             {commands::db_open, {{"path", file.string()}}},
             {commands::db_run, {{"sql", "CREATE TABLE t (a)"}, {"params", json::array()}}},
             {commands::db_run, {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {7}}}},
             {commands::db_query, {{"sql", "SELECT a FROM t"}, {"params", json::array()}}}}) {
        const auto reply = call(name, args);
        ASSERT_FALSE(reply.failed) << name << ": " << reply.error;
        // The result is an array of rows, each an array of column values, so one row with one
        // column gives [[7]].
        if (name == commands::db_query) EXPECT_EQ(reply.value, json::parse("[[7]]"));
    }
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FileAccessTest, AFailedWriteKeepsTheCompleteFileThatStoodThere) {
    const fs::path file = m_dir / "workspace.quor";
    const std::string before(4096, 'w');
    put(file, before);
    pick(commands::dialog_save, file.string());
    // A file-size limit makes the write fail half-way, as a full disk would.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Writing past the file-size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored, the write fails with EFBIG instead, whose text is "File too large".
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // 8192 bytes lie between the old file's 4096 and the new content's 1048576, so the write
    // starts well and then fails. Lowering just the soft limit lets it be raised again without
    // privileges.
    small.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto reply = write(file, std::string(1 << 20, 'n'));
    // The limit and the signal action hold for the whole process, so both are put back before any
    // expectation can write output.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.error, "failed to write file at path: " + file.string() + " with error: File too large");
    // The old 4096 bytes are all there, so the failed write did not truncate or partly overwrite
    // the file.
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(FileAccessTest, ReportsTheSystemsTextWithThePath) {
    const fs::path missing = m_dir / "gone.quor";
    const fs::path into_missing_folder = m_dir / "no-folder" / "x.quor";
    // The three picks add up: a later one does not take an earlier path out of the scope, so each
    // call below gets past the scope check and reaches the system error.
    pick(commands::dialog_open, missing.string());
    pick(commands::dialog_save, into_missing_folder.string());
    pick(commands::dialog_open, m_dir.string());
    EXPECT_EQ(read(missing).error,
              "failed to read file at path: " + missing.string() + " with error: No such file or directory");
    EXPECT_EQ(write(into_missing_folder, "x").error, "failed to write file at path: " + into_missing_folder.string() +
                                                         " with error: No such file or directory");
    // A folder may be in the scope like any other path; it is the read itself that fails.
    EXPECT_EQ(read(m_dir).error, "failed to read file at path: " + m_dir.string() + " with error: Is a directory");
}

TEST_F(FileAccessTest, ReplacingKeepsModeAndWritesThroughALink) {
    const fs::path target = m_dir / "real.quor";
    const fs::path link = m_dir / "link.quor";
    put(target, "old");
    // This is mode 0640. A new file under the common umask 022 would get 0644, so a replacement
    // that lost the old mode would be noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, link);
    pick(commands::dialog_save, link.string());
    // Just the link's path was picked, yet the bytes land in the file it points to. The link stays
    // a link instead of being replaced by a regular file.
    ASSERT_FALSE(write(link, "new").failed);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target), "new");
    // The mask drops the set-id and sticky bits from the comparison.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileAccessTest, WholeFileWriteNeedsItsRawBody) {
    const fs::path file = m_dir / "a.quor";
    pick(commands::dialog_save, file.string());
    // The path is picked, so the missing body is what gets refused, and the check below shows that
    // no empty file was created first.
    EXPECT_EQ(call(commands::fs_write_file, {{"path", file.string()}}).error,
              "command `fs:write_file` takes its bytes as the raw request body");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileAccessTest, HandlesWriteAndClose) {
    const fs::path file = m_dir / "log.txt";
    pick(commands::dialog_save, file.string());
    // Opening answers with a resource id. The later write and close name that id and no path, so
    // the scope matters just for the open.
    const auto opened =
        call(commands::fs_open, {{"path", file.string()}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_FALSE(opened.failed) << opened.error;
    const json rid = opened.value;
    // The reply's value is the number of bytes written, 3 for "abc".
    EXPECT_EQ(call(commands::fs_write, {{"rid", rid}}, std::string("abc")).value, 3);
    EXPECT_FALSE(call(commands::resources_close, {{"rid", rid}}).failed);
    EXPECT_EQ(slurp(file), "abc");
    // Closing ends the id's life: a further write is refused by id, and the file keeps its three
    // bytes.
    EXPECT_EQ(call(commands::fs_write, {{"rid", rid}}, std::string("d")).error,
              "resource id " + rid.dump() + " is invalid");
}

TEST_F(FileAccessTest, DialogsShowFiltersAndNamesAsGiven) {
    // Cancelling is enough here, as the test looks at what the dialog was asked to show and not at
    // its answer.
    m_dialogs->push(nullptr);
    const json filters = json::array({{{"name", "Quor \"workspace\" ../é"}, {"extensions", {"quor", "../x"}}}});
    call(commands::dialog_save, {{"options", {{"defaultPath", "../Act I: \"Fire\"/é.quor"}, {"filters", filters}}}});
    const json shown = m_dialogs->shown().back();
    EXPECT_EQ(shown["kind"], "save");
    // Each slash of the suggested path becomes an underscore, so the name cannot lead into another
    // folder: "../Act" turns into ".._Act". Quotes, colon and the accented letter stay, and the
    // filters below pass unchanged even with "../x" as an extension.
    EXPECT_EQ(shown["defaultName"], ".._Act I: \"Fire\"_é.quor");
    EXPECT_EQ(shown["filters"], filters);
}

TEST_F(FileAccessTest, AnUnscriptedDialogFailsInsteadOfWaiting) {
    EXPECT_EQ(call(commands::dialog_open, json::object()).error, "no answer was scripted for the open dialog");
}

// The folder's entries by name, to see what a command left behind.
std::set<std::string> entries(const fs::path& dir) {
    // A set makes the comparison independent of the order in which the directory lists its
    // entries.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(FileAccessTest, AStagedFileReplacesTheNewPickedPathOnlyWhenCommitted) {
    const fs::path target = m_dir / "imported.quor";
    pick(commands::dialog_save, target.string());
    // Staging a path with no file behind it creates an empty file under another name and leaves
    // the target absent until the commit.
    const auto staged = call(commands::fs_stage, {{"path", target.string()}});
    ASSERT_FALSE(staged.failed) << staged.error;
    const fs::path path = staged.value.get<std::string>();
    // Lying in the target's folder puts the staged file on the same file system, which a rename
    // onto the target needs.
    EXPECT_EQ(path.parent_path(), m_dir);
    EXPECT_TRUE(path.filename().string().starts_with(".imported.quor.")) << path;
    EXPECT_EQ(slurp(path), "");
    EXPECT_FALSE(fs::exists(target));

    // Writes to the staged path directly, without a command, as a database that opens the file by
    // name would.
    put(path, "filled by the database");
    ASSERT_FALSE(call(commands::fs_commit_staged, {{"path", path.string()}}).failed);
    EXPECT_EQ(slurp(target), "filled by the database");
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"imported.quor"});
    // Once moved, the name is no longer the host's to move or remove.
    EXPECT_EQ(call(commands::fs_commit_staged, {{"path", path.string()}}).error, "forbidden path: " + path.string());
    EXPECT_EQ(call(commands::fs_discard_staged, {{"path", path.string()}}).error, "forbidden path: " + path.string());
}

TEST_F(FileAccessTest, AStagedCopyOfAnExistingFileLeavesItAsItWasWhenDiscarded) {
    const fs::path target = m_dir / "kept.quor";
    put(target, std::string("SQLite\0kept", 11));
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(target, mode);
    pick(commands::dialog_save, target.string());
    const fs::path path = call(commands::fs_stage, {{"path", target.string()}}).value.get<std::string>();
    // For an existing target the staged file starts as a copy of its content, here 11 bytes
    // including the NUL, and not empty as for a new path.
    EXPECT_EQ(slurp(path), std::string("SQLite\0kept", 11));
    // The mode has to come along with the copy, because a moved file brings its own mode to the
    // target.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, mode);

    put(path, "half an import");
    ASSERT_FALSE(call(commands::fs_discard_staged, {{"path", path.string()}}).failed);
    EXPECT_EQ(slurp(target), std::string("SQLite\0kept", 11));
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"kept.quor"});
}

TEST_F(FileAccessTest, StagingTouchesOnlyPickedPathsAndTheFilesItStaged) {
    const fs::path picked = m_dir / "picked.quor";
    const fs::path other = m_dir / "other.quor";
    put(picked, "picked");
    put(other, "other");
    // Staging checks the scope like a read or write does: the file exists, but its path has not
    // been picked yet.
    EXPECT_EQ(call(commands::fs_stage, {{"path", picked.string()}}).error, "forbidden path: " + picked.string());
    pick(commands::dialog_save, picked.string());
    const std::string staged = call(commands::fs_stage, {{"path", picked.string()}}).value.get<std::string>();
    // Commit and discard know just the staged names. Even the picked path is refused, and so is a
    // staged name with one letter added, so a matching beginning is not enough.
    for (const fs::path& path : {picked, other, m_dir / "none.quor", fs::path(staged + "x")}) {
        EXPECT_EQ(call(commands::fs_commit_staged, {{"path", path.string()}}).error,
                  "forbidden path: " + path.string());
        EXPECT_EQ(call(commands::fs_discard_staged, {{"path", path.string()}}).error,
                  "forbidden path: " + path.string());
    }
    EXPECT_EQ(slurp(picked), "picked");
    EXPECT_EQ(slurp(other), "other");
    // The three entries are the picked file, the other file and the staged one, so the refused
    // calls neither moved nor removed anything.
    EXPECT_EQ(entries(m_dir).size(), 3u);
}

TEST_F(FileAccessTest, AStagedFileThatCannotBeMovedStaysToBeDiscarded) {
    const fs::path target = m_dir / "blocked.quor";
    pick(commands::dialog_save, target.string());
    const std::string staged = call(commands::fs_stage, {{"path", target.string()}}).value.get<std::string>();
    // Something else took the name meanwhile, and a file cannot replace a folder that holds entries.
    fs::create_directories(target / "inside");
    EXPECT_EQ(call(commands::fs_commit_staged, {{"path", staged}}).error,
              "failed to replace file at path: " + target.string() + " with error: Is a directory");
    // A failed commit keeps both the staged file and the host's record of it, which is why the
    // discard below is accepted; after a successful commit it would be forbidden.
    EXPECT_TRUE(fs::exists(staged));
    ASSERT_FALSE(call(commands::fs_discard_staged, {{"path", staged}}).failed);
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"blocked.quor"});
    // The target is still in the scope, so staging gets as far as the folder and fails there. The
    // check below shows that this attempt leaves no staged file behind.
    EXPECT_EQ(call(commands::fs_stage, {{"path", target.string()}}).error,
              "failed to stage file at path: " + target.string() + " with error: Is a directory");
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"blocked.quor"});
}

TEST(FileAccessOnWorkers, AFailedReadOnAWorkerAnswersItsErrorOnTheMainLoop) {
    const fs::path missing = fs::temp_directory_path() / ("quor-worker-missing-" + std::to_string(::getpid()));
    auto scope = std::make_shared<FileScope>();
    // Fills the scope directly, as no dialog takes part in this test.
    scope->add_file(missing.string());
    StateRegistry states;
    CommandDispatcher dispatcher{states, nullptr};
    quor::config::AppContext context =
        quor::config::build_app_context(std::make_unique<AssetMap>(std::span<const EmbeddedAsset>()));
    PermissionGrants grants;
    FilePlugin plugin(scope, worker_runner());
    PluginContext plugin_context{context, dispatcher, grants};
    plugin.initialize(plugin_context);

    // A null context selects the default main context, the one g_timeout_add_seconds attaches its
    // source to as well.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<CommandReply> answer;
    dispatcher.dispatch(commands::fs_read_file, {{"path", missing.string()}}, [&](CommandReply reply) {
        answer = std::move(reply);
        // This works because the reply is delivered by the running loop. A quit that came before
        // g_main_loop_run would be lost, and the run would last until the timeout.
        g_main_loop_quit(loop);
    });
    // Ends the loop after ten seconds if no reply arrives, so the test fails instead of hanging.
    const guint timeout = g_timeout_add_seconds(
        10,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    // After an answer the timeout source is still attached and would later quit a loop that is
    // gone. If the timeout fired, G_SOURCE_REMOVE has already taken the source away, and it must
    // not be removed twice.
    if (answer) g_source_remove(timeout);
    g_main_loop_unref(loop);

    ASSERT_TRUE(answer.has_value()) << "no answer came back";
    EXPECT_EQ(answer->error,
              "failed to read file at path: " + missing.string() + " with error: No such file or directory");
}

TEST(FileAccessOnWorkers, AnswersOnTheMainLoopEvenWhenItIsNotRunningAtThatMoment) {
    // Atomic because the callback would set it from the worker thread if the reply were not handed
    // over. It is set after answered_on, so once it reads true the thread id is complete.
    std::atomic<bool> answered = false;
    std::thread::id answered_on;
    worker_runner()([] { return CommandReply::ok(1); },
                    [&](CommandReply) {
                        answered_on = std::this_thread::get_id();
                        answered = true;
                    });
    // The work ends while nobody runs the loop, as between the window closing and the exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Bounds the polling below to ten seconds, measured on a clock that changes of the system time
    // do not affect.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < give_up) {
        // FALSE makes the iteration return at once when nothing is ready. It dispatches on the
        // calling thread, which is why the id compared below has to be this thread's.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered_on, std::this_thread::get_id());
}

}  // namespace
