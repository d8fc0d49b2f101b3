/*
 * Dispatches plugin commands that answer and then throw, answer twice, or throw without answering,
 * and checks that the caller gets exactly one reply. Each OnceCase pairs a command with the reply
 * it should lead to. The single test body registers the command on a fresh dispatcher, runs it and
 * collects the replies in a vector, so a second answer would show up as a second element. The
 * first answer stands against both a later answer and a later exception.
 */
#include "platform/dispatcher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using quor::platform::CommandDispatcher;
using quor::platform::CommandError;
using quor::platform::CommandReply;
using quor::platform::CommandRequest;
using quor::platform::StateRegistry;

namespace {

struct OnceCase {
    const char* label;
    CommandDispatcher::PluginCommand command;
    bool failed;
    std::string text;  ///< the error text, or the answer's JSON
};

// gtest finds this overload by argument-dependent lookup and prints the label; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.label; }

class AnswersOnceTest : public ::testing::TestWithParam<OnceCase> {};

TEST_P(AnswersOnceTest, WithTheFirstAnswer) {
    const OnceCase& c = GetParam();
    StateRegistry states;
    CommandDispatcher dispatcher(states, nullptr);
    dispatcher.add_plugin_command("t:run", c.command);
    std::vector<CommandReply> replies;
    // The four commands answer or throw before they return, so the replies can be counted right
    // after this call.
    dispatcher.dispatch("t:run", nlohmann::json::object(), [&](CommandReply r) { replies.push_back(std::move(r)); });
    // This has to be an ASSERT: with no reply, replies[0] below would read past the end of the
    // vector.
    ASSERT_EQ(replies.size(), 1u) << c.label;
    EXPECT_EQ(replies[0].failed, c.failed) << c.label;
    // A success is compared as JSON text, so the number 1 is expected as 1 but the string one as
    // "one" with its quotes.
    EXPECT_EQ(replies[0].failed ? replies[0].error : replies[0].answer_json(), c.text) << c.label;
}

INSTANTIATE_TEST_SUITE_P(PluginCommands, AnswersOnceTest,
                         ::testing::Values(OnceCase{"answers, then throws its own error",
                                                    [](const CommandRequest&, CommandDispatcher::Reply done) {
                                                        done(CommandReply::ok(1));
                                                        throw CommandError("too late");
                                                    },
                                                    false, "1"},
                                           OnceCase{"answers, then fails unexpectedly",
                                                    [](const CommandRequest&, CommandDispatcher::Reply done) {
                                                        done(CommandReply::fail("first"));
                                                        throw std::runtime_error("second");
                                                    },
                                                    true, "first"},
                                           OnceCase{"answers twice",
                                                    [](const CommandRequest&, CommandDispatcher::Reply done) {
                                                        done(CommandReply::ok("one"));
                                                        done(CommandReply::ok("two"));
                                                    },
                                                    false, "\"one\""},
                                           OnceCase{"throws without answering",
                                                    [](const CommandRequest&, CommandDispatcher::Reply) {
                                                        // With no answer given yet, the exception itself
                                                        // becomes the failed reply and its what() text the
                                                        // error.
                                                        throw std::runtime_error("it broke");
                                                    },
                                                    true, "it broke"}));

}  // namespace
