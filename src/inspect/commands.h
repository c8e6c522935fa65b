// The page inspection commands: select-all runs, page info and scan, and diagnostic dumps. Each opens its file afresh and answers a value or an error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/result.h"

namespace inspect {

// One glyph as the page's find and marks use it: its characters in the page's reading text
// (UTF-16 code units, begin == end when the font gives none), its box in the page's default user
// space (corners counter-clockwise from the start of the baseline at the descent), and whether
// it is painted (render modes 3 and 7 are not: the OCR layer of a scan).
struct GlyphEntry {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::array<double, 8> quad{};
    bool visible = true;
};

struct PageGlyphs {
    std::uint32_t page = 0;  // 1-based
    std::string text;        // the reading text: " " at word breaks, "\n" at line breaks
    std::vector<GlyphEntry> glyphs;
};

struct DocumentGlyphs {
    std::uint32_t page_count = 0;
    std::vector<PageGlyphs> pages;
};

struct PageSize {
    float width = 0;
    float height = 0;
};

// [x, y, width, height] runs of text on page `page` (1-based); an unknown page is "Page {} not found".
io::Result<std::vector<std::array<float, 4>>> get_ctrl_a_marks(const std::string& file_path, std::uint32_t page);
// The glyphs of pages first..last (1-based, last clamped to the page count) as the redaction
// engine reads them: the page's content and every form it draws, in drawing order. An unknown
// first page is "Page {} not found".
io::Result<DocumentGlyphs> get_page_glyphs(const std::string& file_path, std::uint32_t first, std::uint32_t last);
io::Result<PageSize> get_page_info(const std::string& file_path, unsigned page_index);
io::Result<std::string> scan_page(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_page_text(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min, float x_max);

}  // namespace inspect
