// What image XObjects and inline images share: which way a filter chain is undone, QPDF undoing
// its general filters within a byte limit, painted samples compressed again, JPEG files painted,
// and what became of an image. Nothing here knows where an image stands on a page: its
// placements come in as matrices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "redact/fax_codec.h"
#include "redact/image_codec.h"
#include "redact/placements.h"
#include "redact/rect.h"

namespace redact::imaging {

// How a chain of filters is undone: any number of general filters (pdf::is_general_filter),
// then at most one image filter.
enum class FilterPath {
    RawSamples,   // general filters only: raw samples
    Jpeg,         // then DCTDecode
    Scan,         // then CCITTFaxDecode or JBIG2Decode: 1-bit samples
    Jpx,          // then JPXDecode
    Unsupported,  // Crypt, an unknown name, or an image filter in the middle of the chain
};

// The path for a chain of full filter names, in order.
FilterPath filter_path(std::span<const std::string> names);

// The chain as the error texts name it: the names with a space between.
std::string filter_list(std::span<const std::string> names);

// Decoded data held to a limit.
struct LimitedData {
    std::optional<std::string> data;  // nothing when the data cannot be decoded
    bool over_limit = false;          // it decodes to more: `data` holds the first `limit` bytes
};

// Whether the limit is the size the data should have, so that room for all of it is taken at once.
enum class SizeHint { Unknown, Exact };

// The stream's data through its filters, by QPDF, stopped at `limit` bytes. Data that breaks
// off gives what came before the break.
LimitedData decode_within(QPDFObjectHandle stream, std::uint64_t limit, SizeHint hint = SizeHint::Unknown);

// `data` through the general filters `names` with their /DecodeParms `parms` (one each, null for
// none), undone by QPDF in a scratch document, like decode_within. No filters give `data` as it is.
LimitedData undo_general_filters(std::string data, std::span<const std::string> names,
                                 std::span<const QPDFObjectHandle> parms, std::uint64_t limit);

// The numbers, names and booleans of a /DecodeParms dictionary, made direct so they can move into
// another document, as undo_general_filters needs (the general filters take nothing else); null
// for anything but a dictionary.
QPDFObjectHandle portable_parms(QPDFObjectHandle parms);

// The CCITTFaxDecode parameters of a /DecodeParms entry (ISO 32000-1 Table 11), the defaults for
// anything but a dictionary; nothing when one of them makes no sense.
std::optional<FaxParams> stream_fax_params(QPDFObjectHandle parms);

// A /Width or /Height: fractions dropped, saturated to 32 bits; 0 when not positive.
std::uint32_t image_dimension(double value);

// The samples a filter chain gave (`data`, which may run longer than `expected`, the bytes of the
// grid) with `fill` painted into `rects`, deflated; the error says why not.
io::Result<std::string> paint_and_deflate(std::string data, const SampleLayout& layout, std::uint64_t expected,
                                          std::span<const PixelRect> rects, FillKind kind);

// What became of one image under the marks.
enum class ImageResult { Missed, Painted, Unsupported, Unreadable };

struct ImageOutcome {
    ImageResult result = ImageResult::Unreadable;
    std::string data;    // a painted image's new encoded data, for callers that write it themselves
    std::string reason;  // why an image under a mark stays as it was
};

inline ImageOutcome missed() { return {ImageResult::Missed, {}, {}}; }
inline ImageOutcome painted(std::string data = {}) { return {ImageResult::Painted, std::move(data), {}}; }
inline ImageOutcome unsupported(std::string reason) { return {ImageResult::Unsupported, {}, std::move(reason)}; }
inline ImageOutcome unreadable(std::string reason) { return {ImageResult::Unreadable, {}, std::move(reason)}; }

// A JPEG file (what DCTDecode is given) with the marks painted in the coefficient domain
// (jpeg_blocks.h) wherever any placement puts them over the picture. Viewers stretch the decoded
// picture over the placement, so the grid is the picture's own size from its headers, whatever
// the dictionary says. Missed when no mark falls on the picture.
ImageOutcome repaint_jpeg(std::string_view file, ColorTransform transform, std::span<const Matrix> placements,
                          std::span<const RedactRect> marks);

}  // namespace redact::imaging
