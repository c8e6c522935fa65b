#include "redact/kept_images.h"

#include <algorithm>
#include <map>
#include <string>

#include "redact/pattern_tiles.h"
#include "redact/placements.h"

namespace redact {

std::vector<std::vector<KeptImageDraw>> kept_image_draws(const pdf::Drawing& drawing,
                                                         std::span<const RedactRect> painted)
{
    std::vector<std::vector<KeptImageDraw>> kept(drawing.streams.size());
    if (painted.empty())
        return kept;
    const std::vector<bool> in_cell = in_pattern_cell(drawing);
    // The same test the painting makes: a placement is painted when a mark reaches its unit square.
    auto under = [&](const pdf::ImageDraw& draw) { return !imaging::pixel_rects(draw.matrix, painted, 1, 1).empty(); };
    std::map<QPDFObjGen, bool> painted_somewhere;
    for (const pdf::ImageDraw& draw : drawing.images)
        if (draw.image.isIndirect() && under(draw))
            painted_somewhere[draw.image.getObjGen()] = true;
    for (const pdf::ImageDraw& draw : drawing.images) {
        const auto s = static_cast<std::size_t>(draw.stream);
        if (s >= kept.size() || in_cell[s] || !draw.image.isIndirect() ||
            !painted_somewhere.count(draw.image.getObjGen()) || under(draw))
            continue;
        kept[s].push_back({draw.op, draw.image});
    }
    return kept;
}

QPDFObjectHandle UnpaintedCopies::of(QPDFObjectHandle image)
{
    const QPDFObjGen original = image.getObjGen();
    for (const auto& [og, copy] : m_copies)
        if (og == original)
            return copy;
    QPDFObjectHandle copy = image.copyStream();
    QPDFObjectHandle dict = copy.getDict();
    for (const char* key : {"/SMask", "/Mask"})
        if (QPDFObjectHandle mask = dict.getKey(key); mask.isStream())
            dict.replaceKey(key, mask.copyStream());
    m_copies.emplace_back(original, copy);
    return copy;
}

void rename_kept_images(std::span<const KeptImageDraw> draws, QPDFObjectHandle resources, pdf::OperationList& ops,
                        ResourceEdits& edits, UnpaintedCopies& copies)
{
    std::map<std::string, std::string> renamed;  // old name → the copy's
    for (const KeptImageDraw& draw : draws) {
        if (draw.op >= ops.size() || ops[draw.op].op != "Do" || ops[draw.op].operands.empty() ||
            !ops[draw.op].operands.front().is_name())
            continue;
        const std::string old_name = ops[draw.op].operands.front().bytes();
        auto [it, added] = renamed.try_emplace(old_name);
        if (added) {
            it->second = unused_resource_name(resources, edits, "/XObject", "OrvI");
            edits.added["/XObject"].emplace_back(it->second, copies.of(draw.image));
        }
        ops[draw.op].operands.front() = pdf::Object::name(it->second);
    }
    for (const auto& [name, copy_name] : renamed) {
        const bool used = std::any_of(ops.begin(), ops.end(), [&](const pdf::ContentOp& op) {
            return op.op == "Do" && !op.operands.empty() && op.operands.front().is_name(name);
        });
        if (!used)
            edits.dropped["/XObject"].insert(name);
    }
}

}  // namespace redact
