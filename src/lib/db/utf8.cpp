/*
 * Validates UTF-8 and trims Unicode white space from both ends of a text. The validator walks the
 * bytes once and stops at the first fault, reporting its index. The trimmer decodes one character
 * at a time from each end and relies on valid input, returning a view into the caller's bytes
 * rather than a copy.
 */
#include "lib/db/utf8.hpp"

#include <cstdint>

namespace quor::db {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // The length reported is that of the longest prefix that could still have started a
    // valid sequence, so one bad byte after a valid lead counts the lead with it.
    auto invalid = [&](std::size_t length) {
        return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(i);
    };
    auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int width = 0;
        // Four leads narrow this range below: 0xE0 and 0xF0 to shut out values a shorter form
        // could hold, 0xED to shut out the surrogates U+D800 to U+DFFF, and 0xF4 to shut out
        // values above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they end in invalid(1), like
        // stray continuation bytes and leads above 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return invalid(1);
        }
        if (i + 1 >= n) return incomplete();
        if (p[i + 1] < low || p[i + 1] > high) return invalid(1);
        // Here k is also the number of bytes accepted so far: E2 82 28 fails at k = 2 and reports
        // 2 bytes, while E2 82 at the end of the text is incomplete.
        for (int k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete();
            if (!is_continuation(p[i + k])) return invalid(static_cast<std::size_t>(k));
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

namespace {

// Unicode's White_Space set. U+FEFF is not in it, so a byte order mark is not trimmed.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `at`; `length` receives its byte count.
std::uint32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto b = static_cast<unsigned char>(text[at]);
    length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (at + length > text.size()) {
        // A sequence cut off by the end counts as one byte of U+FFFD, which is not white space, so
        // trimming stops there without reading past the end.
        length = 1;
        return 0xFFFD;
    }
    // The lead's payload bits come first, then six bits from each following byte: E3 80 80 gives
    // 0x3, 0xC0 and finally 0x3000, a white space.
    std::uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return c;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_white_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back from the last byte to the lead of its character: for a text ending in C2 A0,
        // start moves from A0 to C2 and both bytes are dropped together.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        if (!is_white_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quor::db
