#include "redact/cell_text.h"

#include <algorithm>
#include <map>

#include "pdf/fonts.h"
#include "redact/pattern_tiles.h"

namespace redact {

CellTextCuts cell_text_cuts(const pdf::OperationList& ops, QPDFObjectHandle page, pdf::FontCache& fonts,
                            const pdf::Matrix& base, const pdf::Drawing& drawing,
                            const std::vector<std::vector<RedactRect>>& stream_areas)
{
    CellTextCuts result;
    result.streams.resize(drawing.streams.size());
    const std::vector<bool> in_cell = in_pattern_cell(drawing);
    if (std::find(in_cell.begin(), in_cell.end(), true) == in_cell.end())
        return result;
    // The same operations and limits give the same streams in the same order.
    pdf::WalkLimits limits;
    limits.pattern_cells = true;
    pdf::Drawing again = pdf::interpret_page(ops, page, fonts, base, limits, [&](const pdf::Glyph& glyph) {
        auto s = static_cast<std::size_t>(glyph.stream);
        return s < in_cell.size() && in_cell[s];
    });
    if (again.streams.size() != drawing.streams.size())
        return result;
    std::map<int, std::vector<pdf::Glyph>> by_stream;
    for (pdf::Glyph& glyph : again.glyphs)
        by_stream[glyph.stream].push_back(std::move(glyph));
    for (const auto& [stream, glyphs] : by_stream) {
        const auto s = static_cast<std::size_t>(stream);
        std::vector<bool> removed = glyphs_to_remove(glyphs, stream_areas[s]);
        for (std::size_t g = 0; g < glyphs.size(); ++g)
            if (removed[g]) {
                result.streams[s].push_back(cut_of(glyphs[g]));
                ++result.glyphs;
            }
    }
    return result;
}

pdf::OperationList with_glyph_cuts(const pdf::OperationList& ops, std::vector<GlyphCut> cuts,
                                   std::vector<std::size_t>& first_of)
{
    std::map<std::size_t, std::vector<GlyphCut>> by_op;
    for (GlyphCut& cut : cuts) {
        std::size_t op = cut.op;
        cut.op = 0;
        by_op[op].push_back(cut);
    }
    pdf::OperationList out;
    out.reserve(ops.size());
    first_of.assign(ops.size() + 1, 0);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        first_of[i] = out.size();
        auto found = by_op.find(i);
        if (found == by_op.end()) {
            out.push_back(ops[i]);
            continue;
        }
        pdf::OperationList written = cut_glyphs(std::span(ops).subspan(i, 1), std::move(found->second));
        out.insert(out.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
    }
    first_of[ops.size()] = out.size();
    return out;
}

}  // namespace redact
