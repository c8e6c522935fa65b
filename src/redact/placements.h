// Where a page draws its image XObjects, from the content interpreter's walk over the page's
// content and every form XObject it draws, at any depth. The walk never changes
// the document. The geometry (matrix product, marks mapped onto an image's sample grid) is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interpreter.h"
#include "pdf/matrix.h"
#include "redact/rect.h"

namespace redact::imaging {

using Matrix = pdf::Matrix;

// first × then: the matrix that applies `first`, then `then`.
inline Matrix concat(const Matrix& first, const Matrix& then)
{
    return pdf::multiply(first, then);
}

// Columns x0 ≤ x < x1 and rows y0 ≤ y < y1 of an image's sample grid, row 0 at the top.
struct PixelRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelRect&) const = default;
};

// The pixels of a width × height image drawn under `placement` (the image's unit square mapped
// to user space) that the mark covers: the bounding box of the mark's inverse image, clamped to
// the grid, rows flipped. Nothing when the placement is singular or the mark misses the image
// (touching an edge is missing it). All arithmetic in 32-bit floats.
std::optional<PixelRect> pixel_rect(const Matrix& placement, const RedactRect& mark, std::uint32_t width,
                                    std::uint32_t height);

// The pixels every mark covers, in the marks' order; marks that cover nothing are dropped. Under
// an axis-aligned placement a mark gives its pixel_rect; under a rotated or skewed one, the
// rectangles of bands of rows that the mark reaches (a pixel square touching the mark only along
// an edge is not covered; a band is one row, or several on an image over 512 rows tall).
std::vector<PixelRect> pixel_rects(const Matrix& placement, std::span<const RedactRect> marks, std::uint32_t width,
                                   std::uint32_t height);

// pixel_rects under each of the placements of one image, one after another.
std::vector<PixelRect> pixel_rects(std::span<const Matrix> placements, std::span<const RedactRect> marks,
                                   std::uint32_t width, std::uint32_t height);

// One drawing of an image XObject: the image stream and the CTM at its "Do".
struct ImagePlacement {
    QPDFObjectHandle image;
    Matrix matrix;
    std::string name;  // the resource name it is drawn by, without the slash
};

using WalkLimits = pdf::WalkLimits;

// The image placements of a walk, in drawing order, each with the name its "Do" gave.
std::vector<ImagePlacement> image_placements(const pdf::Drawing& drawing);

// Every image XObject that the page's content draws by name, directly or inside form XObjects
// at any depth, in drawing order; an image drawn twice gives two placements. The page's own
// resources may be inherited from its /Pages ancestors; a form uses its own /Resources, or the
// resources of whatever draws it when it has none (ISO 32000-1 7.8.3). A form that draws itself,
// directly or through others, is not entered again. Inline images are not placements.
std::vector<ImagePlacement> find_image_placements(QPDFObjectHandle page, const WalkLimits& limits = {});

std::ostream& operator<<(std::ostream& out, const PixelRect& rect);

}  // namespace redact::imaging
