/*
 * Checks percent_decode against a table of texts and random_hex for length, alphabet and
 * variation. Each text is decoded under both policies: Keep leaves a broken escape in the result
 * as it stands, while Refuse gives nullopt for the whole text.
 */
#include "platform/encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quor::platform::BadEscape;
using quor::platform::percent_decode;

namespace {

struct DecodeCase {
    const char* text;
    std::optional<std::string> kept;     ///< with BadEscape::Keep
    std::optional<std::string> refused;  ///< with BadEscape::Refuse
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesEscapesAndKeepsOrRefusesBrokenOnes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(percent_decode(c.text, BadEscape::Keep), c.kept);
    EXPECT_EQ(percent_decode(c.text, BadEscape::Refuse), c.refused);
}

// In "%%41" the first percent sign has no two hex digits behind it, so Keep copies it and goes on
// at the next character, giving "%A". "%2541" becomes "%41" because decoded output is not decoded
// again.
INSTANTIATE_TEST_SUITE_P(Texts, PercentDecodeTest,
                         ::testing::Values(DecodeCase{"a%20b%2F%c3%a9", "a b/é", "a b/é"},
                                           DecodeCase{"%2e%2E", "..", ".."}, DecodeCase{"", "", ""},
                                           DecodeCase{"%", "%", std::nullopt}, DecodeCase{"%2", "%2", std::nullopt},
                                           DecodeCase{"%g0", "%g0", std::nullopt},
                                           DecodeCase{"50%", "50%", std::nullopt},
                                           DecodeCase{"%%41", "%A", std::nullopt}, DecodeCase{"%2541", "%41", "%41"}));

TEST(RandomHex, GivesTwoLowerCaseDigitsPerByteAndNeverTheSameTwice) {
    const std::string a = quor::platform::random_hex(6);
    EXPECT_EQ(a.size(), 12u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Sixteen bytes are 128 bits, so two equal results by chance are practically impossible.
    EXPECT_NE(quor::platform::random_hex(16), quor::platform::random_hex(16));
    EXPECT_EQ(quor::platform::random_hex(0), "");
}

}  // namespace
