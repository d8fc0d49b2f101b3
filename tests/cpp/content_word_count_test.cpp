/*
 * Checks a word counter that takes a chapter's JSON text and answers a number, or nothing when the
 * text is not strict UTF-8 JSON or nests too deeply. Tables of cases settle which nodes contribute
 * text, which characters part words and which inputs are turned down. Well-formed JSON of an
 * unexpected shape counts 0 and is not refused. The last test calls the counter through SQL, where
 * a missing answer becomes NULL.
 */
#include "lib/db/content_word_count.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "lib/db/connection.hpp"
#include "lib/db/statement.hpp"

using quor::db::content_word_count;

namespace {

struct Case {
    const char* label;
    std::string json;
    std::optional<std::int64_t> words;
};

// A paragraph node holding `runs`, a JSON list of text nodes.
std::string paragraph(const std::string& runs) { return R"({"type":"paragraph","children":)" + runs + "}"; }
std::string chapter(const std::string& blocks) { return R"({"root":{"type":"root","children":)" + blocks + "}}"; }

TEST(ContentWordCount, CountsTheTextOfNodesReachedThroughChildrenOnly) {
    // Each text node is split on its own: "It was a dark" gives 4, "night." 1 and "* * *" 3, so
    // the chapter has 8. That is also why "un", "believ" and "able" count 3 and not 1. Of a
    // repeated key only the last value counts, so "three" with an empty children list leaves 1.
    const Case cases[] = {
        {"the text null", "null", 0},
        {"a chapter", chapter("[" + paragraph(R"([{"text":"It was a dark"},{"text":"night."}])") + "," +
                              paragraph(R"([{"text":"* * *"}])") + "]"),
         8},
        {"runs joined without a blank", chapter("[" + paragraph(R"([{"text":"un"},{"text":"believ"},{"text":"able"}])") + "]"), 3},
        {"text beside children on one node", R"({"root":{"text":"a b","children":[{"text":"c"}]}})", 3},
        {"text under other keys", R"({"root":{"data":{"text":"x y"},"children":[{"meta":{"children":[{"text":"z"}]}}]},"text":"w"})", 0},
        {"non-node children", R"({"root":{"children":[null,3,"loose words",[{"text":"in a list"}],{"text":"kept"}]}})", 1},
        {"a text that is no string", R"({"root":{"text":42,"children":{"text":"not a list"}}})", 0},
        {"a key given twice counts its last value", R"({"root":{"text":"one two","text":"three","children":[{"text":"a"}],"children":[]}})", 1},
        {"a root given twice", R"({"root":{"text":"a b c"},"root":{"text":"d"}})", 1},
        {"keys spelled with escapes", R"({"r\u006fot":{"\u0074ext":"a b","childre\u006e":[{"text":"c"}]}})", 3},
        {"a root that is a list or null", R"({"root":[{"text":"a"}]})", 0},
        {"a document that is a list", R"([{"root":{"text":"a"}}])", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(content_word_count(c.json), c.words) << c.label;
}

TEST(ContentWordCount, SplitsAtTheWebPlatformsWhiteSpaceOnly) {
    // The raw byte literals are cut into adjacent pieces because a hex escape swallows every hex
    // digit after it: "\xA0b" would be read as one escape. A lone surrogate counts as part of a
    // word, so the last case has three words.
    const Case cases[] = {
        {"tabs, line feeds and escaped ones", R"({"root":{"text":"a\tb\nc\u000bd\fe\rf"}})", 6},
        {"no-break, ideographic and other Unicode spaces", "{\"root\":{\"text\":\"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\x8A" "d\xEF\xBB\xBF" "e\xE2\x80\xA8" "f\"}}", 6},
        {"escaped Unicode spaces", R"({"root":{"text":"a\u00a0b\u2000c\u200ad\u202fe\u205ff\u1680g\u2029h"}})", 8},
        {"leading, trailing and repeated space", R"({"root":{"text":"  one \u00a0  two   "}})", 2},
        {"characters that are no space", "{\"root\":{\"text\":\"a\xE2\x80\x8B" "b\xE1\xA0\x8E" "c\xF0\x9F\x90\x89" "d \xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\"}}", 2},
        {"escaped surrogates, paired or alone", R"({"root":{"text":"\ud83d\ude00 \ud800 x\udc00y"}})", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(content_word_count(c.json), c.words) << c.label;
}

TEST(ContentWordCount, LeavesToThePageWhatIsNotStrictJsonInUtf8) {
    // An empty or blank text is refused too, unlike the text null, which counts 0.
    const char* refused[] = {
        "", " ", "{", R"({"root":{"text":"a"})", R"({"root":{"text":"a"}} x)", R"({'root':1})", R"({"root":01})",
        R"({"root":1.})", R"({"root":-})", R"({"root":1e})", R"({"root":tru})", R"({"root":[1,]})", R"({"root":{"a":1,}})",
        "{\"root\":{\"text\":\"a\tb\"}}",  // a raw tab inside a string
        R"({"root":{"text":"\x41"}})", R"({"root":{"text":"\u12G4"}})", "\xEF\xBB\xBF{}",  // a byte order mark
        "{\"root\":{\"text\":\"\xC3\"}}", "{\"root\":{\"text\":\"\xC0\xAF\"}}", "{\"root\":{\"text\":\"\xED\xA0\x80\"}}",
        "{\"root\":{\"text\":\"\xF4\x90\x80\x80\"}}",
    };
    for (const char* text : refused) EXPECT_EQ(content_word_count(text), std::nullopt) << text;
    EXPECT_EQ(content_word_count(R"( {"root" : {"text" : "a"} , "n" : [-0.5e+3, 1E-2, true, false, null]} )"), 1);
    // These 200 nested nodes make well-formed JSON that is refused for its depth alone. The two
    // loops must run equally often, or the text would fail for its syntax and prove nothing about
    // depth.
    std::string deep = R"({"root":{"children":[)";
    for (int i = 0; i < 200; ++i) deep += R"({"children":[)";
    for (int i = 0; i < 200; ++i) deep += "]}";
    EXPECT_EQ(content_word_count(deep + "]}}"), std::nullopt);
}

TEST(ContentWordCount, IsASqlFunctionOfEveryConnection) {
    auto connection = quor::db::Connection::open(":memory:");
    auto select = quor::db::prepare_statement(
        connection.handle(),
        R"(SELECT content_word_count('{"root":{"text":"two words"}}'), content_word_count('{broken'), content_word_count(x'7b7d'), content_word_count(NULL))",
        false);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(sqlite3_column_int64(select.get(), 0), 2);
    // Broken JSON, a blob and NULL each have to give SQL NULL, neither 0 nor an error; an error
    // would already have failed the step.
    for (int column = 1; column < 4; ++column) EXPECT_EQ(sqlite3_column_type(select.get(), column), SQLITE_NULL) << column;
}

}  // namespace
