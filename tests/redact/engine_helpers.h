// Shorthands for the text-engine tests: operation lists written as content-stream text,
// rectangles of the three kinds, and operations printed back as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace engine_test
