// CCITT Group 3 and Group 4 fax data (the CCITTFaxDecode filter, ISO 32000-1 7.4.6) decoded
// through libtiff into the bytes the filter produces: `rows` rows of `columns` 1-bit pixels, each
// row padded to a whole byte, 0 for black unless /BlackIs1 says otherwise. Pure: bytes in, bytes
// out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/result.h"

namespace redact::imaging {

// The filter's parameters (ISO 32000-1 Table 11), with the standard's defaults.
struct FaxParams {
    int k = 0;                      // < 0: Group 4; 0: Group 3 one-dimensional; > 0: Group 3 mixed
    bool end_of_line = false;       // EOL codes are required before each row
    bool encoded_byte_align = false;
    std::uint32_t columns = 1728;
    std::uint32_t rows = 0;         // 0: not given; the caller then takes the image's /Height
    bool end_of_block = true;
    bool black_is_1 = false;
};

// One entry of a /DecodeParms dictionary, as the fax parameters read it.
struct ParamEntry {
    enum class Kind {
        Absent,  // missing or null: the default applies
        Number,
        Boolean,
        Other,   // any other kind of object, which no fax parameter can be
    };
    Kind kind = Kind::Absent;
    double number = 0;
    bool boolean = false;
};

// The parameters from the entries that `lookup` gives by key without the slash ("K",
// "Columns"); nothing when one of them makes no sense (a number outside its range or an entry of
// the wrong kind).
std::optional<FaxParams> read_fax_params(const std::function<ParamEntry(std::string_view key)>& lookup);

// Decodes `params.rows` rows (which must be set). The error says why the data cannot be decoded:
// a damaged stream or rows missing (ErrorKind::InvalidDocument), output over `limit` bytes
// (LimitReached, checked before anything is allocated), or Group 4 data with /EncodedByteAlign,
// which libtiff does not read (Unsupported).
io::Result<std::string> decode_fax(std::string_view data, const FaxParams& params, std::uint64_t limit);

}  // namespace redact::imaging
