// Matrix helpers for the inspection walkers, on the tree's one matrix type.
//
// [a b c d e f] as in ISO 32000-1 8.3.3: a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
// `then(m, n)` is "m followed by n": m is applied first, so `cm` makes top := then(operands, top).
#pragma once

#include <span>
#include <vector>

#include "pdf/matrix.h"
#include "pdf/object.h"

namespace inspect {

using Matrix = pdf::Matrix;
using Point = pdf::Point;
using pdf::apply;

inline Matrix then(const Matrix& m, const Matrix& n)
{
    return pdf::multiply(m, n);
}

// The first six operands as a matrix, when there are at least six and all six are numbers.
inline bool read_matrix(std::span<const pdf::Object> operands, Matrix& out)
{
    if (operands.size() < 6)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (!operands[i].is_number())
            return false;
    out = {operands[0].number(), operands[1].number(), operands[2].number(),
           operands[3].number(), operands[4].number(), operands[5].number()};
    return true;
}

// Operand i as a number; 0 when it is missing or not a number.
inline float number_or_zero(std::span<const pdf::Object> operands, std::size_t i)
{
    return i < operands.size() && operands[i].is_number() ? operands[i].number() : 0.0f;
}

// The graphics-state stack of ISO 32000-1 8.4.2, matrices only: "Q" never removes the last entry,
// so unbalanced content cannot empty it.
class MatrixStack {
public:
    explicit MatrixStack(Matrix base = {}) : m_entries{base} {}

    const Matrix& top() const { return m_entries.back(); }
    void push() { m_entries.push_back(m_entries.back()); }
    void pop()
    {
        if (m_entries.size() > 1)
            m_entries.pop_back();
    }
    // "cm": the new matrix is applied before the current one.
    void concat(const Matrix& m) { m_entries.back() = then(m, m_entries.back()); }

private:
    std::vector<Matrix> m_entries;
};

}  // namespace inspect
