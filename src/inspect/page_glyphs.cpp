// get_page_glyphs: the glyphs of a range of pages with their boxes and the page's reading text,
// so that the window finds, highlights and marks text where the engine will remove it.
#include <algorithm>
#include <cmath>

#include "inspect/commands.h"
#include "inspect/pdf_values.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/reading_text.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

// Boxes are sent to a hundredth of a point: finer than any screen shows, and half the bytes.
double rounded(double v)
{
    return std::isfinite(v) ? std::round(v * 100) / 100 : 0;
}

PageGlyphs page_glyphs(QPDFObjectHandle page, std::uint32_t number, pdf::FontCache& fonts)
{
    PageGlyphs out;
    out.page = number;
    auto ops = pdf::parse_content(pdf::joined_page_content(page));
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts);
    pdf::ReadingText reading = pdf::reading_text(drawing.glyphs);
    out.text = std::move(reading.text);
    out.glyphs.reserve(drawing.glyphs.size());
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i) {
        const pdf::Glyph& glyph = drawing.glyphs[i];
        GlyphEntry entry;
        entry.begin = reading.spans[i].begin;
        entry.end = reading.spans[i].end;
        for (std::size_t c = 0; c < 4; ++c) {
            entry.quad[2 * c] = rounded(glyph.box.corners[c].x);
            entry.quad[2 * c + 1] = rounded(glyph.box.corners[c].y);
        }
        entry.visible = glyph.render_mode != 3 && glyph.render_mode != 7;
        out.glyphs.push_back(entry);
    }
    return out;
}

}  // namespace

io::Result<DocumentGlyphs> get_page_glyphs(const std::string& file_path, std::uint32_t first, std::uint32_t last)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return io::fail(std::move(document.error()).prefixed("Cannot open PDF: "));
    // A locked file's strings are still enciphered: its text would be noise.
    if (auto refusal = pdf::refuse_locked(*document); !refusal)
        return io::fail(std::move(refusal.error()));
    std::vector<QPDFObjectHandle> pages = pdf::page_list(*document);
    DocumentGlyphs out;
    out.page_count = static_cast<std::uint32_t>(pages.size());
    if (first < 1 || first > pages.size())
        return io::fail(io::ErrorKind::BadArgument, "Page " + std::to_string(first) + " not found");
    last = std::min<std::uint32_t>(std::max(last, first), out.page_count);
    pdf::FontCache fonts;
    for (std::uint32_t number = first; number <= last; ++number) {
        try {
            out.pages.push_back(page_glyphs(pages[number - 1], number, fonts));
        } catch (const std::exception& error) {
            return io::fail(io::ErrorKind::InvalidDocument,
                            "Cannot read page " + std::to_string(number) + ": " + error.what());
        }
    }
    return out;
}

}  // namespace inspect
