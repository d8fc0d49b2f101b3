/*
 * Checks the rotating log file, the line format, the process-wide logger and the log folder's
 * path. The file tests seed a file in a TempDir, open a RotatingLogFile on it with a limit of
 * 40000 bytes and compare what is on disk before and after a write. The Logger tests go through
 * static calls, so an installed set-up outlives the test that made it; the one that replaces
 * standard output therefore runs in a forked child. Tests that change an environment variable put
 * it back before they check anything.
 */
#include "platform/log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using quor::platform::format_log_line;
using quor::platform::LogLevel;
using quor::platform::RotatingLogFile;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quor-log-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
        m_path = mkdtemp(pattern.data());
    }
    // Tests declare their TempDir first, so it is destroyed last, after the log file opened inside
    // it.
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that cannot be opened reads as an empty string, the same as an empty one.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the content is on disk before the
// next line looks at it.
void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

TEST(RotatingLogFile, StartsAnewWhenTheFileIsAtTheLimit) {
    TempDir dir;
    const auto path = dir.path() / "Quor Tolvane.log";
    write(path, std::string(40000, 'a'));
    RotatingLogFile file(path, 40000);
    // The size is checked before any write: opening alone has to empty a file that already holds
    // 40000 of 40000 bytes.
    EXPECT_EQ(fs::file_size(path), 0u);
    file.write("new\n");
    // The log file is still open here, so a write has to reach the file before it returns, not
    // when the object is destroyed.
    EXPECT_EQ(read(path), "new\n");
}

TEST(RotatingLogFile, AppendsBelowTheLimit) {
    TempDir dir;
    const auto path = dir.path() / "log";
    write(path, std::string(39999, 'a'));
    RotatingLogFile file(path, 40000);
    EXPECT_EQ(fs::file_size(path), 39999u);
    file.write("x");
    EXPECT_EQ(fs::file_size(path), 40000u) << "reaching the limit exactly is allowed";
}

TEST(RotatingLogFile, RotatesBeforeALineThatWouldPassTheLimit) {
    TempDir dir;
    const auto path = dir.path() / "log";
    write(path, std::string(39990, 'a'));
    RotatingLogFile file(path, 40000);
    const std::string line = "0123456789abcdefghi\n";
    ASSERT_EQ(line.size(), 20u);
    // 39990 + 20 = 40010 passes 40000, so the old content goes first and the line stands alone,
    // never split across the limit.
    file.write(line);
    EXPECT_EQ(read(path), line);
}

TEST(RotatingLogFile, WritesAnOversizedLineWholeIntoAnEmptyFileAndRotatesAfter) {
    TempDir dir;
    const auto path = dir.path() / "log";
    RotatingLogFile file(path, 40000);
    const std::string big(49999, 'b');
    // The line is 49999 + 1 = 50000 bytes. An empty file has nothing to rotate away, so the line
    // is kept whole although it passes the limit; the next write then finds the file over the
    // limit and starts anew.
    file.write(big + "\n");
    EXPECT_EQ(fs::file_size(path), 50000u);
    file.write("next\n");
    EXPECT_EQ(read(path), "next\n");
}

TEST(RotatingLogFile, FailsWhenTheFileCannotBeOpened) {
    TempDir dir;
    // The parent folder does not exist, and the constructor reports that by throwing instead of
    // creating it.
    EXPECT_THROW(RotatingLogFile(dir.path() / "missing-folder" / "log", 40000), std::runtime_error);
}

TEST(FormatLogLine, WritesUtcStampTargetLevelAndMessage) {
    // 2026-12-14 16:21:07 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1797265267));
    EXPECT_EQ(format_log_line(when, "quor_tolvane_lib", LogLevel::Info, "db_open path=/tmp/Novel.quor"),
              "[2026-12-14][16:21:07][quor_tolvane_lib][INFO] db_open path=/tmp/Novel.quor\n");
    EXPECT_EQ(format_log_line(when, "t", LogLevel::Warn, "m"), "[2026-12-14][16:21:07][t][WARN] m\n");
    EXPECT_EQ(format_log_line(when, "t", LogLevel::Error, "m"), "[2026-12-14][16:21:07][t][ERROR] m\n");
}

TEST(FormatLogLine, KeepsUtcUnderAFarTimeZoneAndUtf8Text) {
    const char* old = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text that getenv points to.
    const std::string saved = old ? old : "";
    // In this zone the same moment is 06:21:07 on 2026-12-15, so a stamp in local time would
    // differ in both date and hour.
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    tzset();
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1797265267));
    const std::string line =
        format_log_line(when, "quor_tolvane_lib", LogLevel::Info, "db_open path=/tmp/Étude ✍.quor");
    // An unset variable is unset again, not left as an empty one, so later tests see the
    // environment they started with.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // The expected bytes are spelled out as UTF-8: C3 89 for the accented capital and E2 9C 8D for
    // the hand. Each escape ends where it should because the next character, t or a dot, is no hex
    // digit.
    EXPECT_EQ(line,
              "[2026-12-14][16:21:07][quor_tolvane_lib][INFO] db_open path=/tmp/\xC3\x89tude \xE2\x9C\x8D.quor\n");
}

TEST(Logger, RefusesAFolderThatCannotBeCreated) {
    TempDir dir;
    write(dir.path() / "blocker", "a file where a folder should be");
    EXPECT_THROW(quor::platform::Logger::install({}, dir.path() / "blocker" / "logs", "Quor Tolvane"),
                 std::runtime_error);
}

TEST(Logger, WritesInfoAndDropsDebugAtLevelInfo) {
    TempDir dir;
    quor::platform::LogSettings settings;
    settings.level = LogLevel::Info;
    settings.to_stdout = false;
    // Neither "a" nor "a/logs" exists yet, so install has to create the whole chain. The last
    // argument becomes the file's name, with ".log" added.
    quor::platform::Logger::install(settings, dir.path() / "a" / "logs", "Quor Tolvane");
    quor::platform::log_info("quor_tolvane_lib", "db_open path=x");
    quor::platform::Logger::log(LogLevel::Debug, "quor_tolvane_lib", "hidden");
    const std::string text = read(dir.path() / "a" / "logs" / "Quor Tolvane.log");
    EXPECT_NE(text.find("[quor_tolvane_lib][INFO] db_open path=x\n"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST(Logger, LosesLinesToAStandardOutputNobodyReadsWithoutEndingTheProcess) {
    // The child takes the changed standard output and the installed logger with it when it ends,
    // leaving the test runner's own untouched.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard output is a pipe whose reader has gone, as when the starting shell's reader quits.
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        // With the last reading end closed, a write to the pipe raises SIGPIPE, whose default
        // action would end the child.
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        quor::platform::LogSettings settings;
        settings.level = LogLevel::Info;
        settings.to_file = false;
        // With to_file off, the folder that does not exist must not make install fail.
        quor::platform::Logger::install(settings, "/nonexistent", "Quor Tolvane");
        quor::platform::log_info("quor_tolvane_lib", "db_open path=x");
        // _exit skips the exit handlers and stdio buffers inherited from the test runner, which
        // would otherwise run or be flushed twice.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, hence the order of the two tests.
    // Status 2 would mean that the pipe could not be made.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exit status");
}

TEST(AppLogDir, FollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    const auto dir = quor::platform::app_log_dir("com.kajru.quor-tolvane");
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(dir, fs::path("/data/home/com.kajru.quor-tolvane/logs"));
}

}  // namespace
