// JPEG images painted in the DCT coefficient domain, the way libjpeg's lossless transforms work:
// the quantised coefficients are read without decoding the picture, the 8 × 8 blocks under the
// painted pixels are changed, and the coefficients are written again with the same quantisation
// tables. Every block that no painted pixel touches keeps its coefficients bit for bit, so a
// painted photo loses nothing outside the paint, and no pixel is run through the DCT.
//
// Per component (a subsampled component's block spans 16 pixels or more): a block wholly under
// the paint becomes flat (its DC set to the fill, every AC coefficient 0); a block partly under
// it is decoded alone, its painted samples set, and encoded again, so the paint stays where the
// caller put it and the box over it needs no widening. A component sample is painted when any
// pixel it contributes to is, and paint that reaches the right or bottom edge of the picture
// runs on into the blocks' padding, which holds copies of the edge pixels.
//
// The fill is the sample the engine paints into decoded pixels (the mid value, CMYK stored
// inverted under an Adobe marker: mid_fill), carried into the coded components through YCbCr or
// YCCK as the reader decodes them. The image's /Decode array then maps it exactly as it maps
// those decoded samples.
//
// The markers that could hold a picture of their own (EXIF and Photoshop thumbnails among the
// APPn markers, JFIF extension thumbnails, comments) are not written again: only a bare JFIF
// header where the source had one, and the Adobe marker with its colour transform, which
// readers need to decode the colours.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "redact/image_codec.h"
#include "redact/placements.h"

namespace redact::imaging {

// The picture a JPEG file holds, from its headers.
struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 0;
};

// Nothing when the headers cannot be read or the image does not have 1, 3 or 4 components.
std::optional<JpegFrame> read_jpeg_frame(std::string_view data);

enum class BlockPaintError {
    Damaged,     // the data cannot be read to its end, or it is too large
    NotWritten,  // the coefficients could not be written again
};

// `data` (a baseline or progressive JPEG of 1, 3 or 4 components) with the mid value painted
// into `rects` of its pixel grid, as described above. Refuses, before reading any coefficient,
// an image whose decoded samples would exceed `limit`; on data that ends before the image, or
// past 500 scans.
std::expected<std::string, BlockPaintError> paint_jpeg_blocks(std::string_view data, std::span<const PixelRect> rects,
                                                              ColorTransform transform = ColorTransform::Unspecified,
                                                              std::uint64_t limit = k_decode_limit);

}  // namespace redact::imaging
