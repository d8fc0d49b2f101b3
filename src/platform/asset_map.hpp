#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quor::platform {

/// One built file of the web interface, stored as a raw Brotli stream under its absolute path.
struct EmbeddedAsset {
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
};

/// A served asset: the resolved file's bytes and the content type to send with them.
struct ResolvedAsset {
    std::string key;  ///< the stored path that answered
    std::string bytes;
    std::string content_type;
};

/// The embedded web interface: an exact, case-sensitive map from path to Brotli stream.
/// Nothing is kept decompressed; every lookup decompresses the stream again.
class AssetMap {
public:
    /// `assets` must outlive the map; any order.
    explicit AssetMap(std::span<const EmbeddedAsset> assets);

    /// The uncompressed bytes stored under `path` ("/index.html"), or nothing; a stream that
    /// does not decompress counts as missing.
    std::optional<std::string> get(std::string_view path) const;

    /// Resolves a request URL's path and query to the file to serve: the path itself, then with
    /// ".html", then with "/index.html", and finally "index.html".
    ResolvedAsset resolve(std::string_view url_path) const;

    std::size_t size() const { return m_assets.size(); }
    std::span<const EmbeddedAsset> entries() const { return m_assets; }

private:
    const EmbeddedAsset* find(std::string_view path) const;

    std::span<const EmbeddedAsset> m_assets;
};

/// Normalises a request URL path: cut at "?" or "#", drop one trailing "/", percent-decode,
/// drop one leading "/"; empty means "index.html".
std::string normalise_asset_path(std::string_view url_path);

/// The content type for `bytes` requested as `path`: by extension for ".svg", else by sniffing
/// well-known signatures, else by the extension table (anything unknown is text/html).
std::string asset_content_type(std::string_view path, std::string_view bytes);

/// Decompresses a Brotli stream; nothing when it is damaged.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace quor::platform
