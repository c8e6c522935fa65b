// The page's files, compiled into the executable brotli-compressed and served from memory.
// The table is generated at build time from the page's build folder; this header only reads it.
// It knows nothing of GTK, so it is tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

namespace detail {

// One packed file: its offset and size inside the blob, and its size once decompressed.
struct AssetRecord {
    const char* path;
    const char* media_type;
    std::size_t offset;
    std::size_t packed_size;
    std::size_t size;
};

extern const AssetRecord k_asset_records[];
extern const std::size_t k_asset_record_count;
const unsigned char* asset_blob();

}  // namespace detail

struct Asset {
    std::string_view path;        // "/index.html", "/assets/index-1a2b3c4d.js", ...
    std::string_view media_type;  // the Content-Type to answer with
    std::span<const std::uint8_t> packed;
    std::size_t size;             // bytes once decompressed
};

// Every file of the table, in path order.
std::span<const detail::AssetRecord> asset_records();

// The file stored under exactly this path, or nothing.
std::optional<Asset> find_asset(std::string_view path);

// What a request for `path` is answered with: the file under that path (a query or fragment
// is ignored), or index.html for every path that is not in the table.
std::optional<Asset> asset_for_request(std::string_view path);

// The decompressed bytes; nothing when the packed data is damaged or has the wrong size.
std::optional<std::string> decompress(const Asset& asset);

}  // namespace shell
