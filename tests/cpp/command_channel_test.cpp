#include "platform/command_channel.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using quor::platform::CommandChannel;
using quor::platform::CommandDispatcher;
using quor::platform::CommandReply;
using quor::platform::CommandRequest;
using quor::platform::StateRegistry;

namespace {

const std::string key = "0123456789abcdef0123456789abcdef";
const std::string origin = "quor://localhost/";

std::optional<CommandReply> handler(const CommandRequest& request) {
    if (request.name == "echo") return CommandReply::ok(request.args);
    if (request.name == "needs_path") {
        return CommandReply::ok(quor::platform::get_command_arg<std::string>(request, "path"));
    }
    if (request.name == "needs_list") {
        return CommandReply::ok(quor::platform::get_command_arg<std::vector<std::string>>(request, "statements"));
    }
    if (request.name == "crash") throw std::runtime_error("it broke");
    return std::nullopt;
}

class ChannelTest : public ::testing::Test {
protected:
    CommandReply send(const std::string& message, const std::string& uri = origin) {
        std::vector<CommandReply> replies;
        m_channel.receive(message, uri, [&](CommandReply r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u) << "every message is answered exactly once";
        return replies.empty() ? CommandReply::fail("no answer") : replies.front();
    }

    static std::string message(const std::string& cmd, const std::string& args) {
        return "{\"key\":\"" + key + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args + "}";
    }

    StateRegistry m_states;
    CommandDispatcher m_dispatcher{m_states, handler};
    CommandChannel m_channel{m_dispatcher, key, origin};
};

TEST_F(ChannelTest, DispatchesAWellFormedMessage) {
    const auto reply = send(message("echo", "{\"n\":9223372036854775807}"));
    ASSERT_FALSE(reply.failed) << reply.error;
    EXPECT_EQ(reply.value.dump(), "{\"n\":9223372036854775807}");
}

struct RefusedCase {
    const char* label;
    std::string message;
    std::string uri;
    std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedTest : public ChannelTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, AnswersAClearText) {
    const auto& c = GetParam();
    const auto reply = send(c.message, c.uri);
    EXPECT_TRUE(reply.failed) << c.label;
    EXPECT_EQ(reply.error, c.error) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedTest,
    ::testing::Values(RefusedCase{"not json", "{nope", origin, "malformed command message: not JSON"},
                      RefusedCase{"empty", "", origin, "malformed command message: not JSON"},
                      RefusedCase{"an array", "[1,2]", origin, "malformed command message: not a JSON object"},
                      RefusedCase{"no name", "{\"key\":\"" + key + "\",\"args\":{}}", origin,
                                  "malformed command message: missing command name"},
                      RefusedCase{"name not text", "{\"key\":\"" + key + "\",\"cmd\":7}", origin,
                                  "malformed command message: missing command name"},
                      RefusedCase{"no key", "{\"cmd\":\"echo\",\"args\":{}}", origin,
                                  "command refused: not sent by the application's main frame"},
                      RefusedCase{"wrong key", "{\"key\":\"guess\",\"cmd\":\"echo\",\"args\":{}}", origin,
                                  "command refused: not sent by the application's main frame"},
                      RefusedCase{"foreign page", "{\"key\":\"" + key + "\",\"cmd\":\"echo\",\"args\":{}}",
                                  "https://example.invalid/",
                                  "command refused: the window does not show the application"},
                      RefusedCase{"args not an object", "{\"key\":\"" + key + "\",\"cmd\":\"echo\",\"args\":[1]}",
                                  origin, "invalid arguments for command `echo`: expected a JSON object"},
                      RefusedCase{"unknown command", "{\"key\":\"" + key + "\",\"cmd\":\"db_nope\",\"args\":{}}",
                                  origin, "command db_nope not found"},
                      RefusedCase{"unknown plugin command", "{\"key\":\"" + key + "\",\"cmd\":\"fs:nope\",\"args\":{}}",
                                  origin, "command fs:nope not found"}));

TEST_F(ChannelTest, NamesKeyAndCommandInArgumentErrors) {
    EXPECT_EQ(send(message("needs_path", "{}")).error,
              "invalid argument `path` for command `needs_path`: missing required key");
    EXPECT_EQ(send(message("needs_path", "{\"path\":1}")).error,
              "invalid argument `path` for command `needs_path`: expected a string, got number");
    EXPECT_EQ(send(message("needs_list", "{\"statements\":[\"a\",2]}")).error,
              "invalid argument `statements` for command `needs_list`: expected a list of strings, got number");
}

TEST_F(ChannelTest, AnswersAnUnexpectedFailureAndKeepsWorking) {
    EXPECT_EQ(send(message("crash", "{}")).error, "it broke");
    EXPECT_FALSE(send(message("echo", "{}")).failed);
}

TEST_F(ChannelTest, CommandsWithoutArgsGetAnEmptyObject) {
    const auto reply = send("{\"key\":\"" + key + "\",\"cmd\":\"echo\"}");
    ASSERT_FALSE(reply.failed);
    EXPECT_EQ(reply.value, nlohmann::json::object());
}

TEST(StateRegistry, RefusesASecondValueOfOneType) {
    StateRegistry states;
    states.manage(std::make_shared<int>(1));
    EXPECT_EQ(*states.get<int>(), 1);
    EXPECT_THROW(states.manage(std::make_shared<int>(2)), std::logic_error);
    EXPECT_EQ(states.get<double>(), nullptr);
}

TEST(InvokeKey, IsFreshAnd128BitHex) {
    const auto a = quor::platform::make_invoke_key();
    const auto b = quor::platform::make_invoke_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
