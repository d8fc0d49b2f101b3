/*
 * Runs the built program as a separate process and checks its exit status and what it prints when
 * it cannot start or only has to answer an option. run_host starts it through the shell and
 * collects both output streams.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    // The exit status, or -1 when the shell that ran the command did not exit normally.
    int status;
    std::string output;
};

Outcome run_host(const std::string& environment, const std::string& args = "") {
    // The environment text stands in front of the command, as an assignment or as a call of env.
    // The timeout ends a program that starts up after all, which then shows as status 124 instead
    // of blocking the tests.
    const std::string command = environment + " timeout 20 " QUOR_HOST_BINARY " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    // pclose waits for the end and returns a raw wait status, which has to be decoded.
    const int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

TEST(Startup, EndsWithStatus101WhenTheLogFolderCannotBeCreated) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display, so that only the log folder can fail";
    const fs::path dir = fs::temp_directory_path() / ("quor-startup-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    const Outcome outcome = run_host("XDG_DATA_HOME='" + (dir / "blocker").string() + "'");
    // Removed before the checks; the outcome already holds everything they need.
    fs::remove_all(dir);
    EXPECT_EQ(outcome.status, 101) << outcome.output;
    EXPECT_NE(outcome.output.find("error while running the application"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("cannot create log folder"), std::string::npos) << outcome.output;
}

TEST(Startup, EndsWithStatus101WithoutADisplay) {
    // Both variables are removed, since either could lead GTK to a display.
    const Outcome outcome = run_host("env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(outcome.status, 101) << outcome.output;
    EXPECT_NE(outcome.output.find("error while running the application"), std::string::npos) << outcome.output;
}

TEST(Startup, AnswersHelpAndVersionAndRefusesAnUnknownOptionWithoutADisplay) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "Usage: quor-tolvane [OPTION]... [WORKSPACE]\n"},
        {"--version", 0, "Quor Tolvane "},
        {"--bogus", 2, "quor-tolvane: unrecognized option '--bogus'\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run_host("env -u DISPLAY -u WAYLAND_DISPLAY", c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args << ": " << outcome.output;
        // rfind from position 0 can match only at the very start, so this also fails when a
        // warning is printed first.
        EXPECT_EQ(outcome.output.rfind(c.says, 0), 0u) << c.args << ": " << outcome.output;
    }
}

}  // namespace
