#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quor::platform {

/// What a command answers for a failure that is not a std::exception.
inline constexpr std::string_view unknown_command_failure = "command failed with an unknown error";

/// The text of a caught failure: what() of a std::exception, else `otherwise`.
std::string describe_exception(std::exception_ptr failure, std::string_view otherwise);

}  // namespace quor::platform
