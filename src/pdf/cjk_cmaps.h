// The predefined CJK CMaps (90ms-RKSJ-H, UniJIS-UCS2-H, GBK-EUC-H, …) that Type0 fonts name as
// their /Encoding, compiled in deflated from Debian's poppler-data by scripts/gen_cjk_cmaps.py,
// so that no CMap files need to sit beside the program. Internal to the fonts module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pdf {

namespace cjk_cmaps {

struct PackedCMap {
    const char* name;            // "90ms-RKSJ-H"
    const char* data;            // zlib stream
    std::uint32_t packed_size;   // bytes at data
    std::uint32_t size;          // bytes of the CMap text
};

// Sorted by name, bytewise. Generated.
std::span<const PackedCMap> packed_cmaps();

}  // namespace cjk_cmaps

// The text of the predefined CMap `name`; nullopt for names not compiled in.
std::optional<std::string> predefined_cmap(std::string_view name);

}  // namespace pdf
