#include "platform/web_process_sandbox.hpp"

#include <gtest/gtest.h>

#include <string>

using quor::platform::sandbox_unavailable_reason;

namespace {

TEST(WebProcessSandbox, SaysWhyTheSandboxProgramCannotStartOrFails) {
    const auto missing = sandbox_unavailable_reason("/nonexistent/bwrap");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("/nonexistent/bwrap cannot be started"), std::string::npos) << *missing;
    // A program that refuses, as bwrap does where it may not make namespaces.
    const auto refused = sandbox_unavailable_reason("false");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("false failed"), std::string::npos) << *refused;
    // A program that takes the arguments and ends well is taken as a sandbox that can start.
    EXPECT_EQ(sandbox_unavailable_reason("true"), std::nullopt);
}

}  // namespace
