// Affine matrices [a b c d e f] in 32-bit floats, with the PDF convention: a point (x, y) maps
// to (a·x + c·y + e, b·x + d·y + f) (ISO 32000-1 8.3.3).
#pragma once

#include <optional>
#include <ostream>
#include <span>

#include "pdf/object.h"

namespace redact {

struct Matrix {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    bool operator==(const Matrix&) const = default;
};

// first × second: the first matrix is applied first (ISO 32000-1 8.3.4), as "cm" does with
// first = its operands and second = the current transformation matrix.
Matrix multiply(const Matrix& first, const Matrix& second);

// The first six operands as a matrix, when there are at least six and all six are numbers.
std::optional<Matrix> matrix_from_operands(std::span<const pdf::Object> operands);

std::ostream& operator<<(std::ostream& out, const Matrix& m);

}  // namespace redact
