// Affine matrices [a b c d e f] with the PDF convention: a point (x, y) maps to
// (a·x + c·y + e, b·x + d·y + f) (ISO 32000-1 8.3.3). The one matrix type of the whole tree.
//
// Held in double precision: the content interpreter chains hundreds of glyph advances along a
// line, and positions must come out the same before and after a rewrite to a hundredth of a
// point. Steps that are defined in 32-bit floats convert where they compute.
#pragma once

#include <optional>
#include <ostream>
#include <span>

#include "pdf/object.h"

namespace pdf {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    bool operator==(const Matrix&) const = default;
};

// first × second: `first` is applied first (ISO 32000-1 8.3.4), as "cm" does with first = its
// operands and second = the current transformation matrix.
inline Matrix multiply(const Matrix& first, const Matrix& second)
{
    const Matrix& m = first;
    const Matrix& n = second;
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

inline Point apply(const Matrix& m, Point p)
{
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// The inverse, when the matrix is not singular.
std::optional<Matrix> invert(const Matrix& m);

// The first six operands as a matrix, when there are at least six and all six are numbers.
std::optional<Matrix> matrix_from_operands(std::span<const Object> operands);

std::ostream& operator<<(std::ostream& out, const Matrix& m);

}  // namespace pdf
