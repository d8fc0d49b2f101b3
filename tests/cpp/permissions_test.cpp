/*
 * Checks which commands the page may call, and the pattern matching behind it. The first two tests
 * query the grants that the program's configuration builds; the third builds its own to show how a
 * grant's window and web view patterns select a caller. The table at the end runs glob_match by
 * itself.
 */
#include "platform/permissions.hpp"

#include <gtest/gtest.h>

#include "config/permission_grants.hpp"
#include "platform/command_names.hpp"

using quor::platform::CommandCaller;
using quor::platform::glob_match;
using quor::platform::PermissionGrants;

namespace commands = quor::commands;

namespace {

TEST(PermissionGrants, AllowThePageCommandsToTheMainWindowOnly) {
    const PermissionGrants grants = quor::config::permission_grants();
    // The standard allowance of 98, the three commands of a staged replacement, the save-as copy,
    // spell checking on or off, the recent workspaces with the start's workspace, full screen, and
    // the six of the backups.
    EXPECT_EQ(grants.size(), 114u);
    for (std::string_view name :
         {commands::dialog_open, commands::dialog_save, commands::fs_read_file, commands::fs_write_file,
          commands::fs_stage, commands::fs_commit_staged, commands::fs_discard_staged, commands::db_copy_to,
          commands::spellcheck_set_enabled, commands::recent_list, commands::recent_open, commands::recent_remove,
          commands::launch_workspace, commands::window_set_fullscreen}) {
        // The three callers differ in one respect at a time from the allowed one: first the
        // labels, then the last field, which is false for a foreign page.
        EXPECT_TRUE(grants.allows(name, CommandCaller{"main", "main", true})) << name;
        EXPECT_FALSE(grants.allows(name, CommandCaller{"other", "other", true})) << name << " from another window";
        EXPECT_FALSE(grants.allows(name, CommandCaller{"main", "main", false})) << name << " from a foreign page";
    }
}

TEST(PermissionGrants, RefuseTheLogAndTheOtherFileCommands) {
    const PermissionGrants grants = quor::config::permission_grants();
    // The element type is written out because the list mixes command constants with plain
    // literals, which need not deduce to one type.
    for (std::string_view name : std::initializer_list<std::string_view>{
             commands::log_log, "fs:read", "fs:read_text_file", "fs:remove", "fs:rename", "fs:copy_file", "fs:mkdir",
             "fs:read_dir", "fs:seek", "fs:truncate", "fs:watch", "window:set_size", "window:set_position",
             commands::automation_answer_dialog, commands::automation_noop, "dialog", "fs:"}) {
        EXPECT_FALSE(grants.allows(name, CommandCaller{})) << name;
    }
}

TEST(PermissionGrants, MatchWindowsOrWebViewsByPattern) {
    PermissionGrants grants;
    grants.allow("a:b", {{"edit-*"}, {}, true});
    grants.allow("a:c", {{}, {"view?"}, false});
    EXPECT_TRUE(grants.allows("a:b", CommandCaller{"edit-1", "x", true}));
    // The web view's label would fit "edit-*", but this grant lists window patterns only, so the
    // label does not count.
    EXPECT_FALSE(grants.allows("a:b", CommandCaller{"main", "edit-1", true}));
    EXPECT_TRUE(grants.allows("a:c", CommandCaller{"main", "view2", false}));
    // A question mark stands for exactly one character: "view2" fits, "view22" has one too many.
    EXPECT_FALSE(grants.allows("a:c", CommandCaller{"main", "view22", false}));
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// A pattern has to cover the whole text, so "m*n" refuses "mainx". For "*a*a" on "banana" the
// first star takes "b" and the second has to stretch over "nan"; stopping at the first "a" it
// meets would leave "na" unmatched. A star may stand for nothing, a question mark may not.
INSTANTIATE_TEST_SUITE_P(Patterns, GlobTest,
                         ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false},
                                           GlobCase{"main", "", false}, GlobCase{"*", "", true},
                                           GlobCase{"*", "anything", true}, GlobCase{"m*n", "main", true},
                                           GlobCase{"m*n", "mainx", false}, GlobCase{"*a*a", "banana", true},
                                           GlobCase{"?ain", "main", true}, GlobCase{"?ain", "ain", false}));

}  // namespace
