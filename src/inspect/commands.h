// The page inspection commands: select-all runs, page info and scan, and diagnostic dumps. Each opens its file afresh and answers a value or an error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/kept_text.h"
#include "inspect/text_search.h"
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

// One occurrence of a query on a page: its text in the reading text (UTF-16 offsets begin..end),
// and a part per line it runs over, with that line's text and the boxes [x, y, width, height]
// that cover its glyphs (one per line when upright, one per glyph when turned).
struct HitPart {
    std::string text;
    std::vector<std::array<double, 4>> rects;
};

struct TextHit {
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<HitPart> parts;
};

struct PageHits {
    std::uint32_t page = 0;
    std::vector<TextHit> hits;
};

struct DocumentHits {
    std::uint32_t page_count = 0;
    std::vector<PageHits> pages;  // every page searched, with hits or without
};

// A page to read for the check after apply, with the runs marked on it (none: its whole text).
struct PageRuns {
    std::uint32_t page = 0;  // 1-based
    std::vector<MarkedRun> runs;
};

struct PageKeptText {
    std::uint32_t page = 0;
    std::string text;           // compared form (kept_text.h)
    std::size_t unmatched = 0;  // runs the page's text does not hold
};

struct DocumentKeptText {
    std::uint32_t page_count = 0;
    std::vector<PageKeptText> pages;  // in page order, each page once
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
// The occurrences of `query` (text_search.h) on pages first..last, read as get_page_glyphs reads
// them; a query that does not compile fails before the file is read.
io::Result<DocumentHits> find_text(const std::string& file_path, std::uint32_t first, std::uint32_t last,
                                   const FindQuery& query);
// Each listed page's text, read as get_page_glyphs reads it, in the compared form with its runs
// taken out where their marks lie (kept_text.h). A page not in the file is "Page {} not found".
io::Result<DocumentKeptText> get_kept_text(const std::string& file_path, const std::vector<PageRuns>& pages);
// Every page's hits of each finder, the document opened and each page read once: for finder i,
// per_finder[i] lists the pages where it found something, ascending. A document without pages
// fails with "Page 1 not found".
struct DocumentFinds {
    std::uint32_t page_count = 0;
    std::vector<std::vector<PageHits>> per_finder;
};
io::Result<DocumentFinds> find_all(const std::string& file_path, const std::vector<Finder>& finders);
io::Result<PageSize> get_page_info(const std::string& file_path, unsigned page_index);
io::Result<std::string> scan_page(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_page_text(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min, float x_max);

}  // namespace inspect
