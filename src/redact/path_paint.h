// Path-painting operations of content streams read as paths, and written back cut by the
// opaque areas.
//
// A path that meets no area keeps its operations as they are. One that does is written anew
// with m, l, c and h: a fill-and-stroke operation becomes a fill of the path cut for filling and
// a stroke of the path cut for stroking (without a transparency group: where the fill or stroke
// alpha is below 1, the cut-off fill shows through the stroke along the cut), and a clipping path
// is cut as a fill.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/path_cut.h"
#include "redact/rect.h"

namespace redact {

// The path that the construction operations among `ops` build (m, l, c, v, y, h, re; others
// are passed over, as are operations with missing or malformed operands).
Path path_of(std::span<const pdf::ContentOp> ops);

// m, l, c and h operations drawing the path.
pdf::OperationList path_operations(const Path& path);

// The page-space rectangles in the space of a path drawn under `ctm`: parallelograms. None when
// the CTM is singular (such a path covers nothing).
std::vector<ConvexArea> areas_under(const pdf::Matrix& ctm, std::span<const RedactRect> rects);

// The operations that stand for one painted path cut by the areas: `ops` runs from the path's
// first construction operation to its painting one. The operations returned replace its
// construction operations, its W or W* and its painting operation (others between them stay,
// before the replacement). Nothing when the path does not meet the areas.
io::Result<std::optional<pdf::OperationList>> cut_path_paint(std::span<const pdf::ContentOp> ops,
                                                            std::span<const ConvexArea> areas);

// Whether a path that the drawing paints has a segment end point inside one of the page-space
// rectangles by more than `margin` (in page space).
bool path_end_point_inside(const pdf::Drawing& drawing, std::span<const RedactRect> rects, double margin);

}  // namespace redact
