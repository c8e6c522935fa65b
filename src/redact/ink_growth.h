// Marks over a scan grown to the ink they are meant to hide. An OCR layer's word boxes are
// narrower than the printed words: the last letter and the descenders stick out of them, so
// painting the pixels under the box alone leaves them readable beside it.
//
// The rule: the mark, mapped onto an image's pixel grid, is the seed. Pixels clearly darker than
// the paper around the seed (a threshold between ink and paper found by Otsu's method over the
// reach) are ink. From the ink inside the seed the region grows over the ink it touches (eight
// neighbours) or that stands no further off than the gap between two letters of a word (an
// eighth of the seed's smaller side, the line's height), never beyond the reach: half the
// mark's height above and below, one character width to each side (the mark's width over its
// character count when it carries its text, else 0.6 of its height), so that the next word, a
// word space away, is not taken. A dark run that crosses the reach's edge (an underline running
// on under the next word, a table rule, a stroke of the line above reaching down) is a rule, not
// a letter: it carries no growth, so it cannot drag the region along. The result is the
// bounding rectangle of the seed and the ink reached, never a silhouette; a reach without clear
// contrast between ink and paper gives the seed back.
//
// The core (grow_over_ink) is pure; grow_to_ink decodes the images a mark lies over (raw samples
// behind the general filters, JPEG, CCITT fax, JBIG2, JPEG 2000; gray, RGB and CMYK colours,
// palettes over them, and stencil masks) and maps the grown pixels back onto the page, never
// past the reach. It must see the images as they were, before their pixels are painted. It never
// throws and never changes a document.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "redact/placements.h"
#include "redact/rect.h"

namespace redact {

// A picture in luminance: `height` rows of `width` bytes, row 0 at the top, 0 black, 255 white.
struct GrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

// The area, in page user space, that ink connected to `mark` may fill: the mark with half its
// height above and below and one character width to each side.
RedactRect ink_reach(const RedactRect& mark);

// The seed grown over the ink connected to it, within `reach` (both clamped to the picture): the
// bounding rectangle of the seed and every ink pixel reached. The seed itself when the picture
// holds no pixel of it or the reach shows no clear ink. The pixels just outside the reach are
// read too, to tell a run that goes on past its edge; a caller that crops keeps a pixel of margin.
imaging::PixelRect grow_over_ink(const GrayImage& image, const imaging::PixelRect& seed,
                                 const imaging::PixelRect& reach);

// Each mark, in order, joined with the page area of the ink it reaches in each image placement
// it lies over, and in each such image's stencil mask (the axis-aligned bounds of the grown
// pixels, mapped through the placement). An image that cannot be decoded, or whose samples would
// pass the decode limit, leaves the mark as it was; so does a mark over no image.
std::vector<RedactRect> grow_to_ink(std::span<const imaging::ImagePlacement> images, std::span<const RedactRect> marks);

}  // namespace redact
