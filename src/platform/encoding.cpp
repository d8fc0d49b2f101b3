/*
 * Decodes percent escapes and makes random hexadecimal text from the kernel's random source. Both
 * work on raw bytes, so decoded text may hold NUL or invalid UTF-8.
 */
#include "platform/encoding.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace quor::platform {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, BadEscape bad) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end counts as a bad escape.
        const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (bad == BadEscape::Refuse) return std::nullopt;
            // Only the "%" is consumed, so "%zz" comes out unchanged.
            out += '%';
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits, so output is never decoded again: "%2541" gives "%41".
        i += 2;
    }
    return out;
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        // A call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
        // continues from `got`.
        const ssize_t n = getrandom(random.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot read the system's random source");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char b : random) {
        // High half first: byte 167 gives "a7".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace quor::platform
