/*
 * Answers a request path with the bytes and content type of an embedded file. AssetMap::resolve
 * normalises the path, tries a few stored names in turn through get, which decompresses the
 * stream, and lets asset_content_type judge the result. The map holds only a view of the asset
 * table and never changes it, so each lookup starts afresh.
 */
#include "platform/asset_map.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/encoding.hpp"

namespace quor::platform {

AssetMap::AssetMap(std::span<const EmbeddedAsset> assets) : m_assets(assets) {}

// A linear scan, since the table may be in any order; with duplicate paths the first wins. The
// pointer leads into the table itself.
const EmbeddedAsset* AssetMap::find(std::string_view path) const {
    auto it = std::find_if(m_assets.begin(), m_assets.end(),
                           [path](const EmbeddedAsset& asset) { return asset.path == path; });
    return it == m_assets.end() ? nullptr : &*it;
}

std::optional<std::string> AssetMap::get(std::string_view path) const {
    const EmbeddedAsset* asset = find(path);
    if (!asset) return std::nullopt;
    return brotli_decompress(asset->data, asset->size);
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    std::string out;
    std::array<std::uint8_t, 4096> buffer{};
    const std::uint8_t* next_in = data;
    std::size_t available_in = size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        // Each round reuses the whole buffer, and only the part the decoder filled is appended, at
        // most 4096 bytes.
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    BrotliDecoderDestroyInstance(decoder);
    // A truncated stream leaves the loop asking for more input, and bytes after the stream's end
    // leave available_in above zero; both count as damaged.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

namespace {

// Only the text is folded to upper case, so the prefix must already be upper case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The HTML signatures of the web's sniffing rules: a tag name followed by a space or ">".
bool looks_like_html(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' ||
                                    bytes[start] == '\r' || bytes[start] == '\f')) {
        ++start;
    }
    const std::string_view text = bytes.substr(start);
    static constexpr std::array<std::string_view, 17> tags = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (std::string_view tag : tags) {
        // The size test guards the read of the byte after the tag. That byte also keeps "<B" from
        // matching "<br>", which the "<BR" entry then takes.
        if (starts_with_ci(text, tag) && text.size() > tag.size() &&
            (text[tag.size()] == ' ' || text[tag.size()] == '>')) {
            return true;
        }
    }
    return false;
}

// An empty answer means no signature matched. The sv suffix keeps the zero bytes: as a plain C
// string, the icon signature would have length zero and match everything.
std::string_view sniff(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "image/gif";
    // Bytes 4 to 7 hold the RIFF chunk's length, which varies, so they are skipped.
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return "image/x-icon";
    if (starts_with(bytes, "%PDF-"sv)) return "application/pdf";
    // The literal is split because "\x00a" would be read as one hex escape, swallowing the "a".
    if (starts_with(bytes,
                    "\x00"
                    "asm"sv))
        return "application/wasm";
    if (starts_with(bytes, "wOFF"sv)) return "font/woff";
    if (starts_with(bytes, "wOF2"sv)) return "font/woff2";
    if (starts_with(bytes, "PK\x03\x04"sv)) return "application/zip";
    if (looks_like_html(bytes)) return "text/html";
    return {};
}

std::string_view type_by_extension(std::string_view path) {
    const auto dot = path.rfind('.');
    // Without a dot the whole path is taken as the extension, so "json" gives application/json.
    // The comparison is case-sensitive: "a.CSS" falls through to text/html.
    const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Entry, 16> table = {{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    for (const Entry& entry : table) {
        if (entry.ext == ext) return entry.type;
    }
    return "text/html";
}

}  // namespace

std::string normalise_asset_path(std::string_view url_path) {
    // Cutting comes before decoding, so an escaped "?" stays part of the name: "/a%3Fb?x=1"
    // becomes "a?b".
    std::string_view path = url_path.substr(0, url_path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Never nullopt: a broken escape is kept as it stands.
    std::string decoded = percent_decode(path, BadEscape::Keep).value_or(std::string(path));
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    return decoded.empty() ? std::string("index.html") : decoded;
}

std::string asset_content_type(std::string_view path, std::string_view bytes) {
    // Checked before sniffing, because an SVG file that opens with "<!-- " would otherwise be
    // taken for HTML.
    if (path.size() >= 4 && path.substr(path.size() - 4) == ".svg") return "image/svg+xml";
    if (std::string_view sniffed = sniff(bytes); !sniffed.empty()) return std::string(sniffed);
    return std::string(type_by_extension(path));
}

ResolvedAsset AssetMap::resolve(std::string_view url_path) const {
    const std::string path = normalise_asset_path(url_path);
    const std::string key = "/" + path;
    // Stored paths begin with "/", which normalising removed, so the key puts it back.
    // "/about?x=1" tries "/about", "/about.html", "/about/index.html" and then "/index.html".
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto bytes = get(candidate)) {
            // The type is judged by the requested path, not by the candidate that answered, so a
            // fallback page is typed by its bytes first and then by the request's extension.
            std::string type = asset_content_type(path, *bytes);
            return {candidate, std::move(*bytes), std::move(type)};
        }
    }
    // Reached only when "/index.html" itself is absent or does not decompress; the answer is then
    // an empty page.
    return {"/index.html", {}, "text/html"};
}

}  // namespace quor::platform
