// Content streams as operation lists: a lenient tokenizer/parser and the encoder.
//
// Parsing never throws and never loses bytes: an inline image (BI … ID data EI) becomes one
// operation that keeps its exact bytes, and anything the parser cannot read ends the list with
// one opaque operation holding the rest of the stream, which the encoder writes back unchanged.
// Operands that pass through keep their original spelling (see object.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/object.h"

namespace pdf {

enum class OpKind {
    Operator,     // operands followed by an operator
    InlineImage,  // "BI … EI": raw holds the whole text, operator is "BI"
    Opaque,       // unreadable tail of a stream: raw holds it from the first unreadable byte on
};

struct ContentOp {
    std::string op;                // "Tj", "cm", "Do", …
    std::vector<Object> operands;
    OpKind kind = OpKind::Operator;
    std::string raw;               // InlineImage and Opaque only

    ContentOp() = default;
    ContentOp(std::string op_, std::vector<Object> operands_ = {})
        : op(std::move(op_)), operands(std::move(operands_)) {}
    bool operator==(const ContentOp& other) const = default;
};

using OperationList = std::vector<ContentOp>;

// The value of a hexadecimal digit in either case; -1 for any other byte.
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads every operation of a content stream. Leading white space and comments are skipped.
OperationList parse_content(std::string_view data);

// Operands each followed by one space, then the operator; operations separated by a line feed,
// none after the last.
std::string encode_content(std::span<const ContentOp> ops);

std::ostream& operator<<(std::ostream& out, const ContentOp& op);

}  // namespace pdf
