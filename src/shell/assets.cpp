/*
 * Finds files embedded in the program and unpacks them with Brotli. A lookup returns a view of the
 * packed bytes inside the blob, so nothing is unpacked until decompress builds a new string.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace shell {

std::span<const detail::AssetRecord> asset_records()
{
    return {detail::k_asset_records, detail::k_asset_record_count};
}

namespace {

Asset to_asset(const detail::AssetRecord& record)
{
    return {record.path, record.media_type,
            std::span<const std::uint8_t>(detail::asset_blob() + record.offset, record.packed_size), record.size};
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path)
{
    auto records = asset_records();
    // Exact, case-sensitive match by linear scan, so the records need no order.
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const detail::AssetRecord& record) { return path == record.path; });
    if (it == records.end())
        return std::nullopt;
    return to_asset(*it);
}

std::optional<Asset> asset_for_request(std::string_view path)
{
    // "/a.js?v=2#top" becomes "/a.js"; with neither mark, npos keeps the whole path.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/")
        return find_asset("/index.html");
    if (auto asset = find_asset(path))
        return asset;
    return find_asset("/index.html");
}

std::optional<std::string> decompress(const Asset& asset)
{
    // The recorded size is the buffer's limit: a longer stream fails in the decoder, a shorter one
    // at the out_size test.
    std::string out(asset.size, '\0');
    size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &out_size,
                                          reinterpret_cast<uint8_t*>(out.data()));
    // An empty file packs to a tiny stream and decodes with an empty buffer.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size)
        return std::nullopt;
    return out;
}

}  // namespace shell
