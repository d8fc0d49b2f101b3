/*
 * Pins what parse_command_line makes of an argument list and a working folder. The tests hand over
 * literal arguments, without the program's own name, and read the action, workspace and text that
 * come back. The outcome is a run with at most one absolute path, a help or version text, or a
 * refusal whose message ends by pointing to --help.
 */
#include "lib/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/version.hpp"

using quor::CommandLine;
using quor::parse_command_line;

namespace {

TEST(CommandLine, RunsWithoutArgumentsAndOpensOneWorkspaceGivenAsAnAbsolutePath) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> workspace;
    };
    // A relative name is joined to /home/ann and then tidied: "../shared/./Saga.quor" climbs out
    // of ann, drops the "." and gives /home/shared/Saga.quor. An absolute name ignores the folder.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"Novel.quor"}, "/home/ann/Novel.quor"},
        {{"../shared/./Saga.quor"}, "/home/shared/Saga.quor"},
        {{"/srv/books/Draft.quor"}, "/srv/books/Draft.quor"},
        // After "--" a name may start with "-"; a lone "-" is a name too.
        {{"--", "-notes.quor"}, "/home/ann/-notes.quor"},
        {{"-"}, "/home/ann/-"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.args, "/home/ann");
        EXPECT_EQ(line.action, CommandLine::Action::Run) << line.text;
        EXPECT_EQ(line.workspace, c.workspace);
    }
}

TEST(CommandLine, AnswersHelpAndVersionBeforeAnythingElseItReads) {
    // In the third list help wins over a file before it and over an unknown option after it, which
    // would be refused otherwise.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"a.quor", "--help", "--bogus"}}) {
        const CommandLine line = parse_command_line(args, "/");
        EXPECT_EQ(line.action, CommandLine::Action::Help);
        EXPECT_NE(line.text.find("Usage: quor-tolvane [OPTION]... [WORKSPACE]"), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("--version"), std::string::npos);
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
        const CommandLine line = parse_command_line(args, "/");
        EXPECT_EQ(line.action, CommandLine::Action::Version);
        EXPECT_EQ(line.text, "Quor Tolvane " + std::string(quor::config::version) + "\n");
    }
}

TEST(CommandLine, RefusesUnknownOptionsAndASecondWorkspace) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--fullscreen"}, "quor-tolvane: unrecognized option '--fullscreen'\n"},
        {{"-x"}, "quor-tolvane: invalid option -- 'x'\n"},
        {{"a.quor", "b.quor"}, "quor-tolvane: one workspace at a time: 'b.quor' is one too many\n"},
        {{""}, "quor-tolvane: the workspace's name is empty\n"},
        // Options still count after a file, until "--".
        {{"a.quor", "--bogus"}, "quor-tolvane: unrecognized option '--bogus'\n"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.args, "/");
        EXPECT_EQ(line.action, CommandLine::Action::Refuse);
        EXPECT_EQ(line.text, c.says + "Try 'quor-tolvane --help' for more information.\n");
        // Even when a good name came first, as in a.quor b.quor, a refusal carries no workspace.
        EXPECT_FALSE(line.workspace);
    }
}

}  // namespace
