/*
 * Composes affine matrices, reads them from operands and prints them.
 */
#include "redact/matrix.h"

namespace redact {

Matrix multiply(const Matrix& m, const Matrix& n)
{
    // Order matters: scaling by 2, then moving by 10 in x gives e = 0·1 + 0·0 + 10 = 10; swapped,
    // e = 10·2 + 0·0 + 0 = 20.
    return Matrix{
        m.a * n.a + m.b * n.c,
        m.a * n.b + m.b * n.d,
        m.c * n.a + m.d * n.c,
        m.c * n.b + m.d * n.d,
        m.e * n.a + m.f * n.c + n.e,
        m.e * n.b + m.f * n.d + n.f,
    };
}

std::optional<Matrix> matrix_from_operands(std::span<const pdf::Object> operands)
{
    if (operands.size() < 6)
        return std::nullopt;
    // Operands after the sixth are neither checked nor used.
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

}  // namespace redact
