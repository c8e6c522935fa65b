/*
 * Inverts a matrix, reads one from an operand list, and prints one in brackets, the first two
 * answering nothing for unusable input.
 */
#include "pdf/matrix.h"

#include <cmath>

namespace pdf {

std::optional<Matrix> invert(const Matrix& m)
{
    double det = m.a * m.d - m.b * m.c;
    // The bound is absolute, so a scale of 1e-7 on both axes (determinant 1e-14) counts as
    // singular too.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return std::nullopt;
    // [2 0 0 4 10 20] has determinant 8 and gives [0.5 0 0 0.25 -5 -5], which takes (10, 20) back
    // to the origin.
    return Matrix{m.d / det,
                  -m.b / det,
                  -m.c / det,
                  m.a / det,
                  (m.c * m.f - m.d * m.e) / det,
                  (m.b * m.e - m.a * m.f) / det};
}

std::optional<Matrix> matrix_from_operands(std::span<const Object> operands)
{
    if (operands.size() < 6)
        return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i)
        if (!operands[i].is_number())
            return std::nullopt;
    return Matrix{operands[0].number(), operands[1].number(), operands[2].number(),
                  operands[3].number(), operands[4].number(), operands[5].number()};
}

std::ostream& operator<<(std::ostream& out, const Matrix& m)
{
    return out << '[' << m.a << ' ' << m.b << ' ' << m.c << ' ' << m.d << ' ' << m.e << ' ' << m.f << ']';
}

}  // namespace pdf
