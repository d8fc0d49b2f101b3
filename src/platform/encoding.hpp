#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor::platform {

/// What percent_decode does with a malformed escape ("%" or "%2" at the end, "%g0").
enum class BadEscape {
    Keep,    ///< keep it as it stands: request paths, where a stray "%" is an ordinary character
    Refuse,  ///< refuse the whole text: arguments the page encoded itself
};

/// Decodes %XX escapes (either case of hex digit). Returns nullopt only with BadEscape::Refuse
/// and a malformed escape.
std::optional<std::string> percent_decode(std::string_view text, BadEscape bad);

/// `bytes` bytes from the system's random source as lower-case hex (two digits per byte).
/// Throws std::runtime_error when the source cannot be read.
std::string random_hex(std::size_t bytes);

}  // namespace quor::platform
