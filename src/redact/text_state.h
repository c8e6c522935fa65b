// Text state and glyph geometry for the text engine: the walk state, text origins, advance
// estimates, string kinds and the CID width tables of a page's fonts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include <qpdf/QPDFObjectHandle.hh>

namespace redact {

// Glyph widths of one CID font, in thousandths of text space (ISO 32000-1 9.7.4.3).
struct CidWidthTable {
    float default_width = 1000;  // /DW default, Table 117
    std::unordered_map<std::uint32_t, float> widths;
};

// Font resource name → its width table, for the page's Type0 fonts.
using FontWidthMap = std::map<std::string, CidWidthTable>;

// The width tables of the Type0 fonts in the page's resources (inherited resources count).
FontWidthMap page_font_widths(QPDFObjectHandle page);

}  // namespace redact
