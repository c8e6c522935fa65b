// Builders of the operations that take the place of a text-showing operation.
//
// Removed bytes are replaced by one negative TJ number (a displacement in thousandths of text
// space, ISO 32000-1 9.4.3) so the text after them keeps its place. Displacements of 0.5 or
// less are left out. Pieces of a string keep its literal or hexadecimal form.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "pdf/content.h"

namespace redact {

// The operations that replace one text-showing operation; empty: the operation disappears.
using Replacement = pdf::OperationList;

// Bytes [start, end) of one string, or of the concatenation of a TJ array's strings, to remove,
// and the displacement (thousandths) that takes their place.
struct BlankRange {
    std::size_t start = 0;
    std::size_t end = 0;
    float displacement = 0;

    bool operator==(const BlankRange&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BlankRange& range);

// Displacements up to this are too small to keep.
constexpr float k_min_displacement = 0.5f;

// prefix, −displacement, suffix as one TJ, for a Tj, ' or " whose operand 0 is a string
// (whose form the pieces take). An apostrophe's replacement starts with T* to keep its line
// move. With no prefix and suffix and a small displacement the replacement is empty (or T*).
Replacement replace_span(const pdf::ContentOp& op, std::string_view prefix, float displacement,
                         std::string_view suffix);

// Sorted by start (stable); touching ranges join with the sum of their displacements,
// overlapping ones with the larger.
std::vector<BlankRange> merge_ranges(std::vector<BlankRange> ranges);

// A Tj or ' rebuilt from merged ranges over its string operand: the kept pieces with each
// range's displacement between them, as one TJ (after T* for the apostrophe).
Replacement build_from_ranges(const pdf::ContentOp& op, std::span<const BlankRange> merged);

// A TJ array rebuilt from merged ranges over the concatenation of its strings: numbers kept,
// removed bytes dropped, each range's displacement placed where the range starts. Empty when
// nothing is left.
Replacement rebuild_tj_array(const pdf::Array& array, std::span<const BlankRange> merged);

}  // namespace redact
