/*
 * Checks how values cross between JSON and SQLite: parameters on their way in, cells on their way
 * out. The DbValues tests send commands to an in-memory database and compare the JSON text of the
 * whole answer, so a wrong type shows as well as a wrong value. The remaining tests call the UTF-8
 * check, the trimming and the base64 encoder directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/db/utf8.hpp"
#include "lib/db/values.hpp"
#include "platform/command_names.hpp"
#include "support/db_fixture.hpp"

using nlohmann::json;
using quor::db::base64_encode;
using quor::db::trim_unicode_whitespace;
using quor::db::utf8_error;

namespace commands = quor::commands;

namespace {

class DbValues : public quor::testing::DbCommands {
protected:
    // Every test opens its own in-memory database, so no table carries over to the next.
    void SetUp() override {
        DbCommands::SetUp();
        ok(commands::db_open, {{"path", ":memory:"}});
    }
};

struct BindCase {
    const char* param;     // JSON text of the one parameter
    const char* expected;  // the row of SELECT typeof(?1), ?1
};

// Integers stay integers as long as they fit 64 signed bits: 9223372036854775807 is the largest,
// and one more becomes a real. The same holds below -9223372036854775808.
TEST_F(DbValues, BindsEachKindOfJsonValue) {
    const BindCase cases[] = {
        {"null", R"(["null",null])"},
        {"true", R"(["integer",1])"},
        {"false", R"(["integer",0])"},
        {"0", R"(["integer",0])"},
        {"9223372036854775807", R"(["integer",9223372036854775807])"},
        {"9223372036854775808", R"(["real",9.223372036854776e+18])"},
        {"18446744073709551615", R"(["real",1.8446744073709552e+19])"},
        {"18446744073709551616", R"(["real",1.8446744073709552e+19])"},
        {"-1", R"(["integer",-1])"},
        {"-9223372036854775808", R"(["integer",-9223372036854775808])"},
        {"-9223372036854775809", R"(["real",-9.223372036854776e+18])"},
        {"1.5", R"(["real",1.5])"},
        {"1e2", R"(["real",100.0])"},
        {"\"\"", R"(["text",""])"},
        {"\"12\"", R"(["text","12"])"},
        {"\"h\\u00e9 \\u20ac \\ud83d\\ude00\"", "[\"text\",\"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"]"},
    };
    // Each expected text is one row, and the brackets added here make it the list of rows that a
    // query answers: ["integer",1] becomes [["integer",1]].
    for (const auto& c : cases) {
        EXPECT_EQ(query("SELECT typeof(?1), ?1", json::array({json::parse(c.param)})),
                  std::string("[") + c.expected + "]")
            << c.param;
    }
}

// Here the expected text is the whole answer, not a single row as in BindCase.
struct ColumnCase {
    const char* sql;
    const char* expected;
};

// The type is read for each cell, not once for a column: the UNION ALL case mixes an integer, a
// text and a blob in one column. 1e308 * 10 overflows to infinity, which JSON cannot express, so
// it comes out as null.
TEST_F(DbValues, MapsEachStorageClassPerCell) {
    const ColumnCase cases[] = {
        {"SELECT NULL", "[[null]]"},
        {"SELECT -9223372036854775808", "[[-9223372036854775808]]"},
        {"SELECT 2.0, 0.1", "[[2.0,0.1]]"},
        {"SELECT 1e308 * 10, -1e308 * 10", "[[null,null]]"},
        {"SELECT x'000102', x'', x'00', x'0001'", R"([["AAEC","","AA==","AAE="]])"},
        {"SELECT x'fbff'", R"([["+/8="]])"},
        {"SELECT 'x'", R"([["x"]])"},
        {"SELECT 1 UNION ALL SELECT 'a' UNION ALL SELECT x'41'", R"([[1],["a"],["QQ=="]])"},
        {"SELECT 1 WHERE 0", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.sql), c.expected) << c.sql;
}

// Byte 0x41 is a valid "A" and 0xff can never occur in UTF-8, so the error names index 1 within
// that cell. The good row before it is not answered either.
TEST_F(DbValues, TextThatIsNotUtf8FailsTheWholeQuery) {
    ok(commands::db_run_batch,
       {{"statements", {"CREATE TABLE t (v); INSERT INTO t VALUES ('fine'), (CAST(x'41ff' AS TEXT))"}}});
    EXPECT_EQ(err(commands::db_query, {{"sql", "SELECT v FROM t ORDER BY rowid"}, {"params", json::array()}}),
              "invalid utf-8 sequence of 1 bytes from index 1");
    // The statement went back reset: the next run reads from the first row again.
    EXPECT_EQ(query("SELECT v FROM t ORDER BY rowid LIMIT 1"), R"([["fine"]])");
}

// Indexes count from zero: in [1, [2]] the list is at index 1. Surplus values are refused too, and
// the count of 0 shows that none of the three inserts ran.
TEST_F(DbValues, RefusesListsAndObjectsByIndexBeforeAnythingRuns) {
    run("CREATE TABLE t (a, b)");
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (?, ?)"}, {"params", json::parse("[1, [2]]")}}),
              "unsupported param type at index 1");
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (?, ?)"}, {"params", json::parse(R"([{"a":1}])")}}),
              "unsupported param type at index 0");
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (?, ?)"}, {"params", {1, 2, 3}}}),
              "column index out of range");
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[0]]");
    // Fewer values than parameters: the rest are NULL, also after the failures above left bindings.
    run("INSERT INTO t VALUES (?, ?)", {7});
    EXPECT_EQ(query("SELECT a, b FROM t"), "[[7,null]]");
}

TEST(Utf8, ReportsTheFirstBadSequenceLikeTheDecoder) {
    // The length in a message covers the bytes that still began a valid sequence. In
    // "x\xE2\x82\x28" the two bytes from index 1 fit together and 0x28 breaks them, so it says 2
    // bytes. "Incomplete" means that the text ended before the sequence did.
    const std::pair<std::string, const char*> cases[] = {
        {"plain", nullptr},
        {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", nullptr},
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
        {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto error = utf8_error(bytes);
        if (expected) {
            // value_or turns a missing error into a readable mismatch instead of reading an empty
            // optional.
            EXPECT_EQ(error.value_or("valid"), expected) << bytes;
        } else {
            EXPECT_FALSE(error) << bytes << ": " << *error;
        }
    }
}

// Only the ends are trimmed: the double space inside "SELECT  1" and the space inside the quotes
// stay, while a text of nothing but white space becomes empty.
TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t\n\v\f\r SELECT 1 \r\n", "SELECT 1"},
        {"\xC2\xA0SELECT 1\xE3\x80\x80", "SELECT 1"},      // no-break space, ideographic space
        {"\xC2\x85SELECT  1\xE2\x80\xA8", "SELECT  1"},    // next line, line separator
        {"\xE2\x80\x8BSELECT 1", "\xE2\x80\x8BSELECT 1"},  // zero-width space is no white space
        {"SELECT 'a\xE2\x80\x83'", "SELECT 'a\xE2\x80\x83'"},
        {" \xE2\x80\x83 ", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trim_unicode_whitespace(text), expected) << text;
}

// Three bytes become four characters. One leftover byte gives two characters and "==", two
// leftover bytes give three and "=".
TEST(Base64, PadsToWholeQuads) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    EXPECT_EQ(base64_encode(std::string("\0\xFF\xFE", 3)), "AP/+");
}

}  // namespace
