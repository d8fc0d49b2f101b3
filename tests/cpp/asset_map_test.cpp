/*
 * Tests the asset map against a small table of Brotli streams built in memory, then path
 * normalisation and content types by themselves. The fixture compresses its files before each
 * test, and the test builds a map over the finished table. Exact lookup and URL resolution are
 * tested apart, because a missing file gives nothing in the first and the index page in the
 * second.
 */
#include "platform/asset_map.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using quor::platform::AssetMap;
using quor::platform::EmbeddedAsset;

namespace {

// Compresses raw into one Brotli stream, as the table stores its files. A failure is reported with
// EXPECT_TRUE, because the ASSERT macros return without a value and cannot be used in a function
// that returns a string.
std::string compress(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the room available and comes out as the length written, to which the buffer is
    // then cut.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

const std::string index_html = "<!doctype html>\n<html lang=\"en\"><body></body></html>\n";
// Only the eight signature bytes are real PNG; that is enough for the type to be recognised, and
// no test draws the image.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

class AssetMapTest : public ::testing::Test {
protected:
    // Adds one file to the table. With damage set, the second half of its compressed stream is cut
    // off, so the path is present but its contents cannot be unpacked.
    void add(std::string path, const std::string& raw, bool damage = false) {
        std::string stored = compress(raw);
        if (damage) stored.resize(stored.size() / 2);
        m_paths.push_back(std::move(path));
        m_streams.push_back(std::move(stored));
        // The entry points into the stored stream instead of owning it, so it is made from the
        // string in its final place and not from the local one.
        m_table.push_back(
            {m_paths.back(), reinterpret_cast<const unsigned char*>(m_streams.back().data()), m_streams.back().size()});
    }

    void SetUp() override {
        add("/index.html", index_html);
        add("/_app/version.json", "{\"version\":\"1765\"}");
        add("/sidebar.leading.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        add("/favicon.png", png_bytes);
        add("/lorem.txt", "Lorem ipsum\r\n\r\ndolor");
        add("/about.html", "<!DOCTYPE html><p>about</p>");
        add("/docs/index.html", "<html><p>docs</p></html>");
        add("/_app/immutable/entry/start.js", "export{};");
        add("/damaged.js", std::string(5000, 'x'), true);
    }

    // Deques, because push_back leaves their elements where they are. A growing vector would move
    // the strings, and a short one keeps its bytes inside the object, so pointers in earlier table
    // entries would dangle.
    std::deque<std::string> m_paths;
    std::deque<std::string> m_streams;
    std::vector<EmbeddedAsset> m_table;
};

TEST_F(AssetMapTest, GetAnswersTheUncompressedBytesOrNothing) {
    AssetMap map(m_table);
    EXPECT_EQ(map.get("/index.html"), index_html);
    EXPECT_EQ(map.get("/favicon.png"), png_bytes);
    EXPECT_EQ(map.get("/nothing.js"), std::nullopt);
    EXPECT_EQ(map.get("index.html"), std::nullopt) << "keys are absolute";
    EXPECT_EQ(map.get("/damaged.js"), std::nullopt) << "a damaged stream counts as missing";
}

struct ResolveCase {
    const char* url_path;
    const char* key;
    const char* content_type;
};

// GoogleTest finds this through the namespace of ResolveCase and names a failing case by its URL
// path instead of dumping the struct's bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << '"' << c.url_path << '"'; }

// Joins the fixture with the parameter interface, so each case runs SetUp and gets a fresh table.
class ResolveTest : public AssetMapTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, ServesTheResolvedFileWithItsType) {
    AssetMap map(m_table);
    const ResolveCase& c = GetParam();
    const auto asset = map.resolve(c.url_path);
    EXPECT_EQ(asset.key, c.key) << c.url_path;
    EXPECT_EQ(asset.content_type, c.content_type) << c.url_path;
    // value() throws when the key has no contents, so a case must expect a file that is present
    // and undamaged.
    EXPECT_EQ(asset.bytes, map.get(c.key).value());
}

// The cases cover a query or fragment being cut, escapes in either letter case, and a trailing
// slash after a file name. /about finds about.html and /docs finds the index page of its folder.
// Paths that match nothing, such as /workspace/chapter-1, get the main index page with its type,
// and so do the damaged script and the invalid escape %ZZ.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(
        ResolveCase{"/", "/index.html", "text/html"}, ResolveCase{"", "/index.html", "text/html"},
        ResolveCase{"/index.html", "/index.html", "text/html"},
        ResolveCase{"/index.html?v=1#top", "/index.html", "text/html"},
        ResolveCase{"/_app/version.json", "/_app/version.json", "application/json"},
        ResolveCase{"/_app/version.json?cache=0", "/_app/version.json", "application/json"},
        ResolveCase{"/_app/version.json#frag", "/_app/version.json", "application/json"},
        ResolveCase{"/_app/version.json/", "/_app/version.json", "application/json"},
        ResolveCase{"/sidebar.leading%2Esvg", "/sidebar.leading.svg", "image/svg+xml"},
        ResolveCase{"/sidebar.leading%2esvg", "/sidebar.leading.svg", "image/svg+xml"},
        ResolveCase{"/favicon.png", "/favicon.png", "image/png"}, ResolveCase{"/lorem.txt", "/lorem.txt", "text/plain"},
        ResolveCase{"/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript"},
        ResolveCase{"/Index.html", "/index.html", "text/html"}, ResolveCase{"/about", "/about.html", "text/html"},
        ResolveCase{"/docs", "/docs/index.html", "text/html"}, ResolveCase{"/docs/", "/docs/index.html", "text/html"},
        ResolveCase{"/workspace/chapter-1", "/index.html", "text/html"},
        ResolveCase{"/missing.js", "/index.html", "text/html"}, ResolveCase{"/damaged.js", "/index.html", "text/html"},
        ResolveCase{"/%ZZ", "/index.html", "text/html"}));

// Only one slash goes from each end: "/a/b//" keeps its second-last slash and gives "a/b/", while
// "//" loses both, and an empty result becomes index.html. The cut is at whichever of ? and #
// comes first, and a percent sign without two hex digits stays as it is.
TEST(NormaliseAssetPath, CutsDecodesAndTrimsOneSlashEachSide) {
    EXPECT_EQ(quor::platform::normalise_asset_path("/"), "index.html");
    EXPECT_EQ(quor::platform::normalise_asset_path("//"), "index.html");
    EXPECT_EQ(quor::platform::normalise_asset_path("/a/b//"), "a/b/");
    EXPECT_EQ(quor::platform::normalise_asset_path("/a%20b?x#y"), "a b");
    EXPECT_EQ(quor::platform::normalise_asset_path("/a#b?c"), "a");
    EXPECT_EQ(quor::platform::normalise_asset_path("/50%"), "50%");
}

struct TypeCase {
    const char* path;
    // A string and not a C pointer, since a sample may contain zero bytes.
    std::string bytes;
    const char* content_type;
};

// Leaves the sample out, as it may be binary.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.path << " -> " << c.content_type; }

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, SniffsSignaturesThenUsesTheExtension) {
    const TypeCase& c = GetParam();
    EXPECT_EQ(quor::platform::asset_content_type(c.path, c.bytes), c.content_type) << c.path;
}

// The two a.ico cases show the order: the six-byte signature gives image/x-icon, while "xx" falls
// back to the extension's type. That sample needs its explicit length, as it would otherwise end
// at its first zero and be empty. HTML is recognised after leading spaces and overrides .txt and
// .json but not .svg; "<pre>" is not mistaken for "<p>". An unknown or absent extension gives
// text/html, whereas .bin gives application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    Types, ContentTypeTest,
    ::testing::Values(TypeCase{"a.js", "export{}", "text/javascript"}, TypeCase{"a.mjs", "export{}", "text/javascript"},
                      TypeCase{"a.css", "body{}", "text/css"}, TypeCase{"a.less", "x", "text/css"},
                      TypeCase{"a.sass", "x", "text/css"}, TypeCase{"a.styl", "x", "text/css"},
                      TypeCase{"a.csv", "1,2", "text/csv"}, TypeCase{"a.html", "hello", "text/html"},
                      TypeCase{"a.ico", "xx", "image/vnd.microsoft.icon"},
                      TypeCase{"a.ico", std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
                      TypeCase{"a.json", "{}", "application/json"}, TypeCase{"a.jsonld", "{}", "application/ld+json"},
                      TypeCase{"a.mp4", "x", "video/mp4"}, TypeCase{"a.rtf", "x", "application/rtf"},
                      TypeCase{"a.txt", "plain", "text/plain"}, TypeCase{"a.bin", "x", "application/octet-stream"},
                      TypeCase{"a.weird", "plain", "text/html"}, TypeCase{"noextension", "plain", "text/html"},
                      TypeCase{"a.svg", "<html>", "image/svg+xml"}, TypeCase{"a.txt", "  <!DOCTYPE html>", "text/html"},
                      TypeCase{"a.json", "<p>x</p>", "text/html"}, TypeCase{"a.txt", "<pre>x", "text/plain"},
                      TypeCase{"a.js", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
                      TypeCase{"a.txt", "GIF89a..", "image/gif"}));

}  // namespace
