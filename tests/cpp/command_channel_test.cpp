/*
 * Sends messages through a CommandChannel and checks the one reply that each must get. A message
 * passes the checks on its form, its key and the page it came from before the dispatcher looks for
 * its command, first among those of `handler` or those registered as plugin commands. Requests
 * arrive in two ways: as JSON text, or raw, with the command in the URL, the arguments in headers
 * and the bytes in the body. Both must refuse the same senders with the same words. The tests at
 * the end cover replies, the state registry and key generation on their own.
 */
#include "platform/command_channel.hpp"

#include <gtest/gtest.h>

#include <map>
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

// Returning nullopt means that the name is unknown here, which the dispatcher reports as "command
// db_nope not found". A failure inside a known command leaves as an exception instead.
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

// A plugin command that echoes what reached it: its arguments, window and raw body.
void echo_raw(const CommandRequest& request, CommandDispatcher::Reply done) {
    nlohmann::json seen = {{"args", request.args}, {"window", request.window}};
    // The key is added only when a body came along, so a test can tell a missing body from an
    // empty one.
    if (request.body) seen["body"] = std::string(*request.body);
    done(CommandReply::ok(seen));
}

class ChannelTest : public ::testing::Test {
protected:
    // Replies are collected in a vector so that a second answer is noticed as well as a missing
    // one. The callback refers to this local, so it relies on commands that answer before receive
    // returns.
    CommandReply send(const std::string& message, const std::string& uri = origin) {
        std::vector<CommandReply> replies;
        m_channel.receive(message, uri, [&](CommandReply r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u) << "every message is answered exactly once";
        return replies.empty() ? CommandReply::fail("no answer") : replies.front();
    }

    // `args` is pasted in as raw JSON, which lets a test send values of the wrong type.
    static std::string message(const std::string& cmd, const std::string& args) {
        return "{\"key\":\"" + key + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args + "}";
    }

    // The order of these three matters: the dispatcher is built from the states and the channel
    // from the dispatcher, and they are destroyed in reverse.
    StateRegistry m_states;
    CommandDispatcher m_dispatcher{m_states, handler};
    CommandChannel m_channel{m_dispatcher, key, origin};
};

TEST_F(ChannelTest, DispatchesAWellFormedMessage) {
    // This is the largest signed 64-bit integer. Passed through a double it would come back as
    // 9223372036854775808, so the exact text shows that integers stay integers.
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

// ChannelTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedTest : public ChannelTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, AnswersAClearText) {
    const auto& c = GetParam();
    const auto reply = send(c.message, c.uri);
    EXPECT_TRUE(reply.failed) << c.label;
    EXPECT_EQ(reply.error, c.error) << c.label;
}

// Each case breaks one thing and keeps the rest valid, so its text shows which check refused it.
// The foreign page, for instance, sends the right key. A missing key and a wrong one get the same
// answer.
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
    // The first element is a valid string; the type named in the error is that of the element that
    // does not fit.
    EXPECT_EQ(send(message("needs_list", "{\"statements\":[\"a\",2]}")).error,
              "invalid argument `statements` for command `needs_list`: expected a list of strings, got number");
}

TEST_F(ChannelTest, AnswersAnUnexpectedFailureAndKeepsWorking) {
    EXPECT_EQ(send(message("crash", "{}")).error, "it broke");
    // The same channel is used again, to show that the exception left it usable.
    EXPECT_FALSE(send(message("echo", "{}")).failed);
}

TEST_F(ChannelTest, CommandsWithoutArgsGetAnEmptyObject) {
    const auto reply = send("{\"key\":\"" + key + "\",\"cmd\":\"echo\"}");
    ASSERT_FALSE(reply.failed);
    EXPECT_EQ(reply.value, nlohmann::json::object());
}

class RawChannelTest : public ChannelTest {
protected:
    // Registered with a plain colon, while the requests below spell it t%3Aecho, so the name has
    // to be decoded from the URL before the lookup.
    RawChannelTest() { m_dispatcher.add_plugin_command("t:echo", echo_raw); }

    CommandReply send_raw(const std::string& url_path, std::map<std::string, std::string> headers,
                          const std::string& body, const std::string& uri = origin) {
        std::vector<CommandReply> replies;
        // Stands in for the request's headers; nullopt marks a header that was not sent, which
        // differs from an empty one.
        const CommandChannel::HeaderLookup lookup = [&headers](std::string_view name) -> std::optional<std::string> {
            const auto it = headers.find(std::string(name));
            return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        m_channel.receive_raw(url_path, lookup, body, uri, "main", [&](CommandReply r) { replies.push_back(r); });
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? CommandReply::fail("no answer") : replies.front();
    }
};

TEST_F(RawChannelTest, HandsOverTheBodyAndTheArgumentHeaders) {
    // The length is given because the string would otherwise end at the leading zero byte: three
    // control or high bytes and "raw" make 6.
    const std::string body("\0\xff\x01raw", 6);
    const auto reply = send_raw("/__quor_ipc__/t%3Aecho",
                                {{"Quor-Invoke-Key", key},
                                 {"path", "%2Ftmp%2F%C3%A9%20a%22b%22.quor"},
                                 {"options", "{\"x\":1}"},
                                 {"rid", "7"},
                                 {"ignored", "1"}},
                                body);
    ASSERT_FALSE(reply.failed) << reply.error;
    // The path is percent-decoded, with %C3%A9 becoming é, while options and rid are read as JSON,
    // so "7" arrives as a number. A header outside the known names is not passed on.
    EXPECT_EQ(reply.value["args"],
              (nlohmann::json{{"path", "/tmp/é a\"b\".quor"}, {"options", {{"x", 1}}}, {"rid", 7}}));
    // Compared as a value and not through dump(), which would throw because the byte 0xff is not
    // valid UTF-8.
    EXPECT_EQ(reply.value["body"], body);
    EXPECT_EQ(reply.value["window"], "main");
}

TEST_F(RawChannelTest, RefusesWhatTheJsonChannelRefuses) {
    EXPECT_EQ(send_raw("/__quor_ipc__/t%3Aecho", {}, "").error,
              "command refused: not sent by the application's main frame");
    EXPECT_EQ(send_raw("/__quor_ipc__/t%3Aecho", {{"Quor-Invoke-Key", "guess"}}, "").error,
              "command refused: not sent by the application's main frame");
    EXPECT_EQ(send_raw("/__quor_ipc__/t%3Aecho", {{"Quor-Invoke-Key", key}}, "", "https://example.invalid/").error,
              "command refused: the window does not show the application");
    // The key is valid here, so the refusal comes from the empty name after the prefix.
    EXPECT_EQ(send_raw("/__quor_ipc__/", {{"Quor-Invoke-Key", key}}, "").error,
              "malformed command request: missing command name");
    EXPECT_EQ(send_raw("/__quor_ipc__/t%3Aecho", {{"Quor-Invoke-Key", key}, {"path", "%zz"}}, "").error,
              "malformed command request: the path header is not URI-encoded text");
    EXPECT_EQ(send_raw("/__quor_ipc__/t%3Aecho", {{"Quor-Invoke-Key", key}, {"options", "{"}}, "").error,
              "malformed command request: the options header is not JSON");
}

TEST(CommandReply, AnswersRawBytesAsAListOfNumbersOnTheJsonChannel) {
    // nlohmann's own dump writes binary as an object with "bytes" and "subtype", so answer_json
    // has to turn it into a plain list.
    EXPECT_EQ(CommandReply::ok(nlohmann::json::binary({0, 255, 7})).answer_json(), "[0,255,7]");
    EXPECT_EQ(CommandReply::ok(nlohmann::json::binary({})).answer_json(), "[]");
    EXPECT_EQ(CommandReply::ok(nlohmann::json{{"a", 1}}).answer_json(), "{\"a\":1}");
}

TEST(StateRegistry, RefusesASecondValueOfOneType) {
    StateRegistry states;
    states.manage(std::make_shared<int>(1));
    EXPECT_EQ(*states.get<int>(), 1);
    // Values are found by their type alone, so a second int would make get<int> ambiguous; it
    // throws instead of replacing the first. A type never stored gives a null pointer.
    EXPECT_THROW(states.manage(std::make_shared<int>(2)), std::logic_error);
    EXPECT_EQ(states.get<double>(), nullptr);
}

TEST(InvokeKey, IsFreshAnd128BitHex) {
    const auto a = quor::platform::make_invoke_key();
    const auto b = quor::platform::make_invoke_key();
    // 32 hex digits of 4 bits each make 128 bits.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
