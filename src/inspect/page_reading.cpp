// The commands that read pages' text as the engine sees it, so that the window finds, highlights
// and marks text where the engine will remove it: get_page_glyphs (every glyph with its box and
// the reading text) and find_text (the occurrences of a query, as glyph runs with their boxes).
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "inspect/commands.h"
#include "inspect/kept_text.h"
#include "inspect/pdf_values.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/reading_text.h"
#include "pdf/streams.h"
#include "inspect/text_search.h"

namespace inspect {

namespace {

// Boxes are sent to a hundredth of a point: finer than any screen shows, and half the bytes.
double rounded(double v)
{
    return std::isfinite(v) ? std::round(v * 100) / 100 : 0;
}

// UTF-16 offsets of byte offsets of a UTF-8 text, asked for in increasing order.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : m_text(text) {}

    std::size_t at(std::size_t byte)
    {
        for (; m_byte < byte && m_byte < m_text.size(); ++m_byte) {
            auto c = static_cast<unsigned char>(m_text[m_byte]);
            if ((c & 0xC0) != 0x80)
                m_units += c >= 0xF0 ? 2 : 1;
        }
        return m_units;
    }

private:
    std::string_view m_text;
    std::size_t m_byte = 0;
    std::size_t m_units = 0;
};

// A hit's marks leave this much room around its glyphs.
constexpr double k_hit_margin = 0.5;

// The reading text with its ligature characters (U+FB00 to U+FB06, "ﬁ", "ﬃ", ...) spelled out as
// their letters, so that a typed "Griffiths" finds the "ﬃ" a font set for "ffi". `begin` and `end`
// give, for each byte of the spelled-out text, the bytes of the reading text it stands for.
struct SpelledText {
    std::string text;
    std::vector<std::size_t> begin;
    std::vector<std::size_t> end;
};

SpelledText spelled_out(std::string_view text)
{
    // U+FB00 + n is EF AC 80 + n in UTF-8.
    static constexpr std::array<std::string_view, 7> k_letters = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    SpelledText out;
    out.text.reserve(text.size());
    out.begin.reserve(text.size());
    out.end.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xAC) {
            auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x80 && last < 0x80 + k_letters.size()) {
                for (char letter : k_letters[last - 0x80]) {
                    out.text += letter;
                    out.begin.push_back(i);
                    out.end.push_back(i + 3);
                }
                i += 3;
                continue;
            }
        }
        out.text += text[i];
        out.begin.push_back(i);
        out.end.push_back(i + 1);
        ++i;
    }
    return out;
}

using PageReader = std::function<void(std::uint32_t number, const pdf::Drawing&, const pdf::ReadingText&)>;
// The 1-based pages to read, from the page count; an error when one is not in the file.
using PageChoice = std::function<io::Result<std::vector<std::uint32_t>>(std::uint32_t count)>;

io::Result<std::uint32_t> read_pages(const std::string& file_path, const PageChoice& choose, const PageReader& read)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return io::fail(std::move(document.error()).prefixed("Cannot open PDF: "));
    // A locked file's strings are still enciphered: its text would be noise.
    if (auto refusal = pdf::refuse_locked(*document); !refusal)
        return io::fail(std::move(refusal.error()));
    std::vector<QPDFObjectHandle> pages = pdf::page_list(*document);
    auto count = static_cast<std::uint32_t>(pages.size());
    auto numbers = choose(count);
    if (!numbers)
        return io::fail(std::move(numbers.error()));
    pdf::FontCache fonts;
    for (std::uint32_t number : *numbers) {
        try {
            QPDFObjectHandle page = pages[number - 1];
            auto ops = pdf::parse_content(pdf::joined_page_content(page));
            pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts);
            read(number, drawing, pdf::reading_text(drawing.glyphs));
        } catch (const std::exception& error) {
            return io::fail(io::ErrorKind::InvalidDocument,
                            "Cannot read page " + std::to_string(number) + ": " + error.what());
        }
    }
    return count;
}

std::unexpected<io::Error> page_not_found(std::uint32_t number)
{
    return io::fail(io::ErrorKind::BadArgument, "Page " + std::to_string(number) + " not found");
}

// Reads pages first..last (last clamped to the page count) and hands each to `read`; answers the
// page count.
io::Result<std::uint32_t> read_pages(const std::string& file_path, std::uint32_t first, std::uint32_t last,
                                     const PageReader& read)
{
    auto range = [first, last](std::uint32_t count) -> io::Result<std::vector<std::uint32_t>> {
        if (first < 1 || first > count)
            return page_not_found(first);
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t n = first; n <= std::min(std::max(last, first), count); ++n)
            numbers.push_back(n);
        return numbers;
    };
    return read_pages(file_path, range, read);
}

PageGlyphs page_glyphs(std::uint32_t number, const pdf::Drawing& drawing, const pdf::ReadingText& reading)
{
    PageGlyphs out;
    out.page = number;
    out.text = reading.text;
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

// The hit over bytes [begin, end) of the reading text: the glyphs it runs through, a part per
// line with that line's text and boxes. Nothing when it holds no glyph (inserted blanks alone).
std::optional<TextHit> hit_of(const pdf::Drawing& drawing, const pdf::ReadingText& reading, TextRange range)
{
    const auto& spans = reading.spans;
    auto first = static_cast<std::size_t>(
        std::partition_point(spans.begin(), spans.end(),
                             [&](const pdf::ReadingSpan& s) { return s.byte_end <= range.begin; })
        - spans.begin());
    std::vector<pdf::Break> breaks = pdf::glyph_breaks(drawing.glyphs);
    TextHit hit;
    hit.text = reading.text.substr(range.begin, range.end - range.begin);
    std::optional<std::size_t> line_first;
    std::size_t line_last = 0;
    auto flush = [&] {
        if (!line_first)
            return;
        HitPart part;
        std::size_t from = std::max(spans[*line_first].byte_begin, range.begin);
        std::size_t to = std::min(spans[line_last].byte_end, range.end);
        part.text = reading.text.substr(from, to > from ? to - from : 0);
        for (const auto& b : pdf::run_boxes(drawing.glyphs, *line_first, line_last, k_hit_margin))
            part.rects.push_back({rounded(b[0]), rounded(b[1]), rounded(b[2] - b[0]), rounded(b[3] - b[1])});
        if (!part.rects.empty())
            hit.parts.push_back(std::move(part));
        line_first.reset();
    };
    for (std::size_t i = first; i < spans.size() && spans[i].byte_begin < range.end; ++i) {
        if (spans[i].byte_begin == spans[i].byte_end)
            continue;  // no text: not part of what was found
        if (line_first && breaks[i] == pdf::Break::Line)
            flush();
        if (!line_first)
            line_first = i;
        line_last = i;
    }
    flush();
    if (hit.parts.empty())
        return std::nullopt;
    return hit;
}

}  // namespace

io::Result<DocumentGlyphs> get_page_glyphs(const std::string& file_path, std::uint32_t first, std::uint32_t last)
{
    DocumentGlyphs out;
    auto count = read_pages(file_path, first, last,
                            [&](std::uint32_t number, const pdf::Drawing& drawing, const pdf::ReadingText& reading) {
                                out.pages.push_back(page_glyphs(number, drawing, reading));
                            });
    if (!count)
        return io::fail(std::move(count.error()));
    out.page_count = *count;
    return out;
}

namespace {

// The hits of one finder on one page read.
PageHits page_hits(const Finder& finder, std::uint32_t number, const pdf::Drawing& drawing,
                   const pdf::ReadingText& reading, const SpelledText& spelled)
{
    PageHits page{number, {}};
    Utf16Counter units(reading.text);
    for (TextRange found : finder.find(spelled.text)) {
        // A hit that starts or ends inside a ligature takes its whole glyph.
        TextRange range{spelled.begin[found.begin], spelled.end[found.end - 1]};
        if (auto hit = hit_of(drawing, reading, range)) {
            hit->begin = units.at(range.begin);
            hit->end = units.at(range.end);
            page.hits.push_back(std::move(*hit));
        }
    }
    return page;
}

}  // namespace

io::Result<DocumentHits> find_text(const std::string& file_path, std::uint32_t first, std::uint32_t last,
                                   const FindQuery& query)
{
    auto finder = compile_query(query);
    if (!finder)
        return io::fail(std::move(finder.error()));
    DocumentHits out;
    auto count = read_pages(file_path, first, last,
                            [&](std::uint32_t number, const pdf::Drawing& drawing, const pdf::ReadingText& reading) {
                                out.pages.push_back(
                                    page_hits(*finder, number, drawing, reading, spelled_out(reading.text)));
                            });
    if (!count)
        return io::fail(std::move(count.error()));
    out.page_count = *count;
    return out;
}

io::Result<DocumentFinds> find_all(const std::string& file_path, const std::vector<Finder>& finders)
{
    DocumentFinds out;
    out.per_finder.resize(finders.size());
    auto count = read_pages(file_path, 1, std::numeric_limits<std::uint32_t>::max(),
                            [&](std::uint32_t number, const pdf::Drawing& drawing, const pdf::ReadingText& reading) {
                                SpelledText spelled = spelled_out(reading.text);
                                for (std::size_t i = 0; i < finders.size(); ++i) {
                                    PageHits page = page_hits(finders[i], number, drawing, reading, spelled);
                                    if (!page.hits.empty())
                                        out.per_finder[i].push_back(std::move(page));
                                }
                            });
    if (!count)
        return io::fail(std::move(count.error()));
    out.page_count = *count;
    return out;
}

io::Result<DocumentKeptText> get_kept_text(const std::string& file_path, const std::vector<PageRuns>& pages)
{
    std::map<std::uint32_t, const PageRuns*> by_number;
    for (const auto& page : pages)
        by_number[page.page] = &page;
    auto listed = [&](std::uint32_t count) -> io::Result<std::vector<std::uint32_t>> {
        std::vector<std::uint32_t> numbers;
        for (const auto& [number, runs] : by_number) {
            if (number < 1 || number > count)
                return page_not_found(number);
            numbers.push_back(number);
        }
        return numbers;
    };
    DocumentKeptText out;
    auto count = read_pages(file_path, listed,
                            [&](std::uint32_t number, const pdf::Drawing& drawing, const pdf::ReadingText& reading) {
                                // The same page listed twice reads as once, with all its runs.
                                std::vector<MarkedRun> runs;
                                for (const auto& page : pages)
                                    if (page.page == number)
                                        runs.insert(runs.end(), page.runs.begin(), page.runs.end());
                                KeptText kept = kept_text(drawing.glyphs, reading, runs);
                                out.pages.push_back({number, std::move(kept.text), kept.unmatched});
                            });
    if (!count)
        return io::fail(std::move(count.error()));
    out.page_count = *count;
    return out;
}

}  // namespace inspect
