#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor::db {

/// Checks that `bytes` is valid UTF-8. Returns the decoding error's text, or nullopt:
/// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

/// The text without leading and trailing Unicode white space; `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace quor::db
