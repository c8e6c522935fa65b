/*
 * Finds the "Do" operations that draw an image clear of the painted areas while another placement
 * of the same object lies under one, and points them at copies. kept_image_draws looks at the
 * whole drawing and returns one list per stream; rename_kept_images then applies one such list to
 * that stream's operations. The lists hold operation indices, so nothing may be inserted or
 * removed before them in between. Copies are taken from the image as it is at that moment, so they
 * must be made before it is painted.
 */
#include "redact/kept_images.h"

#include <algorithm>
#include <map>
#include <set>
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
    std::vector<bool> under(drawing.images.size());
    std::set<QPDFObjGen> painted_somewhere;
    for (std::size_t i = 0; i < drawing.images.size(); ++i) {
        const pdf::ImageDraw& draw = drawing.images[i];
        under[i] = !imaging::pixel_rects(draw.matrix, painted, 1, 1).empty();
        if (under[i] && draw.image.isIndirect())
            painted_somewhere.insert(draw.image.getObjGen());
    }
    // A second pass, because the placement under an area may come after the one beside it.
    for (std::size_t i = 0; i < drawing.images.size(); ++i) {
        const pdf::ImageDraw& draw = drawing.images[i];
        const auto s = static_cast<std::size_t>(draw.stream);
        // The bounds test must precede in_cell[s]; a negative stream index turns into a huge value
        // and fails it too.
        if (under[i] || s >= kept.size() || in_cell[s] || !draw.image.isIndirect() ||
            !painted_somewhere.count(draw.image.getObjGen()))
            continue;
        kept[s].push_back({draw.op, draw.image});
    }
    return kept;
}

QPDFObjectHandle UnpaintedCopies::of(QPDFObjectHandle image)
{
    auto [it, added] = m_copies.try_emplace(image.getObjGen());
    if (!added)
        return it->second;
    QPDFObjectHandle copy = image.copyStream();
    QPDFObjectHandle dict = copy.getDict();
    // The copied dictionary would still refer to the original masks. A /Mask that is a colour key
    // array is no stream and stays as it is.
    for (const char* key : {"/SMask", "/Mask"})
        if (QPDFObjectHandle mask = dict.getKey(key); mask.isStream())
            dict.replaceKey(key, mask.copyStream());
    it->second = copy;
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
        // Two draws of /Im0 share one new name.
        auto [it, added] = renamed.try_emplace(old_name);
        if (added) {
            it->second = unused_resource_name(resources, edits, "/XObject", "OrvI");
            edits.added["/XObject"].emplace_back(it->second, copies.of(draw.image));
        }
        ops[draw.op].operands.front() = pdf::Object::name(it->second);
    }
    // Checked only after every draw is renamed: a name that a placement under an area still uses
    // must stay.
    for (const auto& [name, copy_name] : renamed) {
        const bool used = std::any_of(ops.begin(), ops.end(), [&](const pdf::ContentOp& op) {
            return op.op == "Do" && !op.operands.empty() && op.operands.front().is_name(name);
        });
        if (!used)
            edits.dropped["/XObject"].insert(name);
    }
}

}  // namespace redact
