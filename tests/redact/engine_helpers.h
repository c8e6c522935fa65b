// Shorthands for the text-engine tests: operation lists written as content-stream text,
// rectangles of the three kinds, and operations printed back as text.
#pragma once

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/content.h"
#include "redact/rect.h"

namespace engine_test {

inline pdf::OperationList ops(const std::string& content) { return pdf::parse_content(content); }

inline std::string text(const pdf::OperationList& list) { return pdf::encode_content(list); }

inline pdf::ContentOp op(const std::string& content)
{
    auto list = pdf::parse_content(content);
    return list.empty() ? pdf::ContentOp() : list.front();
}

// A drawn area (no text).
inline redact::RedactRect area(float x, float y, float w, float h) { return {x, y, w, h, std::nullopt}; }

// A text selection (or a select-all mark with empty text).
inline redact::RedactRect selection(float x, float y, float w, float h, std::string text)
{
    return {x, y, w, h, std::move(text)};
}

// The bytes of a hexadecimal string written without spaces, e.g. "FEFF0041".
inline std::string hex_bytes(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

namespace detail {

inline bool same_object(const pdf::Object& a, const pdf::Object& b)
{
    if (a.is_number() && b.is_number()) {
        // Displacements are quotients of 32-bit floats: compare them to a few parts per million.
        float x = a.number();
        float y = b.number();
        return std::fabs(x - y) <= 1e-5f * std::fmax(1.0f, std::fmax(std::fabs(x), std::fabs(y)));
    }
    if (a.kind() != b.kind())
        return false;
    if (a.is_array()) {
        if (a.items().size() != b.items().size())
            return false;
        for (std::size_t i = 0; i < a.items().size(); ++i)
            if (!same_object(a.items()[i], b.items()[i]))
                return false;
        return true;
    }
    if (a.is_string())
        return a.bytes() == b.bytes() && a.string_form() == b.string_form();
    return a == b;
}

inline std::string listing(const pdf::OperationList& list)
{
    std::ostringstream out;
    for (const auto& o : list)
        out << "\n    " << o;
    return out.str();
}

}  // namespace detail

// The operations equal those written in `expected` (numbers to within float rounding).
inline ::testing::AssertionResult same_ops(const pdf::OperationList& actual, const std::string& expected)
{
    pdf::OperationList want = pdf::parse_content(expected);
    bool same = actual.size() == want.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].op == want[i].op && actual[i].kind == want[i].kind &&
               actual[i].operands.size() == want[i].operands.size();
        for (std::size_t k = 0; same && k < actual[i].operands.size(); ++k)
            same = detail::same_object(actual[i].operands[k], want[i].operands[k]);
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got:" << detail::listing(actual)
                                         << "\n  expected:" << detail::listing(want);
}

}  // namespace engine_test
