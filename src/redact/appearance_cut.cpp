/*
 * Takes marked areas out of annotation appearances and hangs the rewritten streams back on the
 * annotation. Each stream goes through a fixed chain: the matrix that places it on the page is
 * worked out, its operations pass from the text step to the path step, the result is checked, and
 * images are painted last. A changed stream becomes a new object, while image objects are changed
 * where they are. The new streams of one annotation are gathered first and put into its /AP
 * together, so the /AP being read does not change during the walk.
 */
#include "redact/appearance_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/images.h"
#include "redact/inline_images.h"
#include "redact/page_paths.h"
#include "redact/page_text.h"
#include "redact/self_check.h"

namespace redact {

namespace {

// One appearance stream and where it hangs in the /AP dictionary.
struct AppearanceSlot {
    std::string entry;  // /N, /R or /D
    std::string state;  // empty: the entry is the stream itself
    QPDFObjectHandle stream;
};

// A state is kept with its leading slash, as QPDF returns dictionary keys, so it can go straight
// back into replaceKey. An entry that is missing, or a state that holds no stream, gives no slot.
std::vector<AppearanceSlot> appearance_slots(QPDFObjectHandle ap)
{
    std::vector<AppearanceSlot> slots;
    for (const char* entry : {"/N", "/R", "/D"}) {
        QPDFObjectHandle value = ap.getKey(entry);
        if (value.isStream()) {
            slots.push_back({entry, "", value});
        } else if (value.isDictionary()) {
            for (const auto& state : value.getKeys())
                if (QPDFObjectHandle stream = value.getKey(state); stream.isStream())
                    slots.push_back({entry, state, stream});
        }
    }
    return slots;
}

// Paints the images the appearance draws under the areas: image objects in place, inline images
// in `ops`. Says whether an inline image changed; fails when an image under an area cannot be
// painted.
io::Result<bool> paint_images(pdf::OperationList& ops, std::span<const imaging::ImagePlacement> placements,
                              std::span<const pdf::Matrix> inline_matrices, std::span<const RedactRect> areas,
                              QPDFObjectHandle stand_in)
{
    auto unpainted = [](const UnpaintedImage& image) {
        return io::fail(io::ErrorKind::Unsupported, unpainted_image_error(image, std::nullopt));
    };
    if (ImageRedactionReport objects = redact_placed_images(placements, areas); !objects.unpainted.empty())
        return unpainted(objects.unpainted.front());
    if (inline_matrices.empty())
        return false;
    ImageRedactionReport inline_images = paint_inline_images_of(stand_in, ops, inline_matrices, areas);
    if (!inline_images.unpainted.empty())
        return unpainted(inline_images.unpainted.front());
    // Only inline images count here, since they live in the operations and a change to them means
    // the stream has to be written anew.
    return inline_images.painted > 0;
}

// The stream's glyphs and paths cut, and its images painted, as a new stream beside it; nothing
// when nothing meets an area.
io::Result<std::optional<QPDFObjectHandle>> cut_appearance(pdf::Document& document, QPDFObjectHandle stream,
                                                           const pdf::Matrix& base, std::span<const RedactRect> areas,
                                                           pdf::StreamForm stored, ImageRedactionQueue* queue,
                                                           AppearanceCuts& counts)
{
    // The variant that reports errors is used because an unreadable stream must stop the work; an
    // empty operation list would pass for an appearance with nothing under the areas.
    auto data = pdf::content_stream_data(stream);
    if (!data)
        return io::fail(std::move(data.error()));
    QPDFObjectHandle dict = stream.getDict();
    // The appearance stands in for a page: its resources are the page's, and an edited copy of
    // them comes back the same way.
    QPDFObjectHandle stand_in = QPDFObjectHandle::newDictionary();
    if (QPDFObjectHandle resources = dict.getKey("/Resources"); resources.isDictionary())
        stand_in.replaceKey("/Resources", resources);
    auto text = redact_page_text(document, stand_in, pdf::parse_content(*data), areas, stored, {base, true});
    if (!text)
        return io::fail(std::move(text.error()));
    const unsigned text_operations = text->page_operations + text->form_operations;
    auto cut = cut_page_paths(document, stand_in, std::move(text->ops), areas, areas, stored, base);
    if (!cut)
        return io::fail(std::move(cut.error()));
    if (auto checked = check_page_output(stand_in, cut->ops, document.fonts(), areas, {}, {}, base); !checked)
        return io::fail(std::move(checked.error()));
    // Images are painted as the page's are: in place, every placement of that object showing it.
    if (queue)
        queue->settle(text->images);
    auto painted = paint_images(cut->ops, text->images, text->inline_images, areas, stand_in);
    if (!painted)
        return io::fail(std::move(painted.error()));
    // A painted image object alone does not lead to a new stream: the old one already names the
    // changed object. Dropped mesh elements and pattern cell glyphs do, though neither is added to
    // the counts, so an appearance can be replaced while both counts stay at 0.
    if (text_operations == 0 && cut->paths_cut == 0 && cut->mesh_elements_dropped == 0 &&
        cut->cell_glyphs_removed == 0 && !*painted)
        return std::optional<QPDFObjectHandle>();
    counts.paths_cut += cut->paths_cut;
    counts.text_operations += text_operations;
    // The copy brings the dictionary along, so /BBox and /Matrix stay and the new stream is placed
    // just as the old one was.
    QPDFObjectHandle copy = stream.copyStream();
    pdf::store_form_stream(copy, pdf::encode_content(cut->ops), stored);
    if (QPDFObjectHandle resources = stand_in.getKey("/Resources"); resources.isDictionary())
        copy.getDict().replaceKey("/Resources", resources);
    return std::optional<QPDFObjectHandle>(document.get().makeIndirectObject(copy));
}

// Puts the cut appearances in a copy of the annotation's /AP, so that an /AP or state dictionary
// that other annotations share keeps the appearances as they were.
void replace_appearances(QPDFObjectHandle annotation, QPDFObjectHandle ap,
                         const std::vector<std::pair<AppearanceSlot, QPDFObjectHandle>>& cut)
{
    QPDFObjectHandle own = ap.shallowCopy();
    std::set<std::string> copied;  // the entries whose state dictionary is already this /AP's own
    for (const auto& [slot, stream] : cut) {
        if (slot.state.empty()) {
            own.replaceKey(slot.entry, stream);
            continue;
        }
        QPDFObjectHandle states = own.getKey(slot.entry);
        // With /On and /Off both cut under /N, the first pass copies the state dictionary and the
        // second finds that copy through `own` and adds to it. Writing without the copy would
        // reach every annotation sharing the dictionary.
        if (copied.insert(slot.entry).second) {
            states = states.shallowCopy();
            own.replaceKey(slot.entry, states);
        }
        states.replaceKey(slot.state, stream);
    }
    annotation.replaceKey("/AP", own);
}

}  // namespace

std::optional<pdf::Matrix> appearance_matrix(QPDFObjectHandle appearance, QPDFObjectHandle rect)
{
    if (!appearance.isStream() || !rect.isArray() || rect.getArrayNItems() < 4)
        return std::nullopt;
    std::array<double, 4> r{};
    for (int k = 0; k < 4; ++k) {
        QPDFObjectHandle item = rect.getArrayItem(k);
        // Stricter than annotation_rect, which reads a non-number as 0: a guessed corner here
        // would move and scale everything the areas are compared with.
        if (!item.isNumber() || !std::isfinite(item.getNumericValue()))
            return std::nullopt;
        r[static_cast<std::size_t>(k)] = item.getNumericValue();
    }
    QPDFObjectHandle dict = appearance.getDict();
    auto box = pdf::bounding_box(dict);
    if (!box)
        return std::nullopt;
    const pdf::Matrix form = pdf::form_matrix(dict);
    // All four corners are needed because /Matrix may turn the box. A quarter turn [0 1 -1 0 0 0]
    // takes a box of 100 by 50 to x from -50 to 0 and y from 0 to 100, so the fit must use 50 by
    // 100.
    const pdf::Quad placed{{pdf::apply(form, {box->x0, box->y0}), pdf::apply(form, {box->x1, box->y0}),
                            pdf::apply(form, {box->x1, box->y1}), pdf::apply(form, {box->x0, box->y1})}};
    const auto [x0, y0, x1, y1] = placed.bounds();
    const double left = std::min(r[0], r[2]), bottom = std::min(r[1], r[3]);
    const double width = std::abs(r[2] - r[0]), height = std::abs(r[3] - r[1]);
    // Written as negated comparisons so that NaN is refused too, and the divisions below never
    // meet a zero.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !(width > 0) || !(height > 0))
        return std::nullopt;
    const double sx = width / (x1 - x0), sy = height / (y1 - y0);
    // For a box from (10, 10) to (110, 60), an identity /Matrix and a /Rect of [200 300 400 400],
    // both scales are 2 and the offsets are 200 - 20 = 180 and 300 - 20 = 280, which puts (10, 10)
    // at (200, 300).
    const pdf::Matrix fit{sx, 0, 0, sy, left - x0 * sx, bottom - y0 * sy};
    pdf::Matrix m = pdf::multiply(form, fit);
    // Finite input can still overflow, as when a tiny box is stretched over a huge rectangle.
    if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d) ||
        !std::isfinite(m.e) || !std::isfinite(m.f))
        return std::nullopt;
    return m;
}

// Annotations are finished one by one, so after a failure those before it may already carry their
// new appearances. Counts are per slot: a stream listed under both /N and /D is cut twice, into
// two new streams, and counted twice.
io::Result<AppearanceCuts> cut_appearances(pdf::Document& document, QPDFObjectHandle page,
                                           std::span<const RedactRect> areas, pdf::StreamForm stored,
                                           ImageRedactionQueue* queue)
{
    AppearanceCuts counts;
    if (areas.empty())
        return counts;
    try {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return counts;
        for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
            if (!annotation.isDictionary())
                continue;
            QPDFObjectHandle ap = annotation.getKey("/AP");
            if (!ap.isDictionary())
                continue;
            std::vector<std::pair<AppearanceSlot, QPDFObjectHandle>> cut;
            for (const AppearanceSlot& slot : appearance_slots(ap)) {
                auto base = appearance_matrix(slot.stream, annotation.getKey("/Rect"));
                if (!base)
                    continue;
                auto done = cut_appearance(document, slot.stream, *base, areas, stored, queue, counts);
                if (!done)
                    return io::fail(std::move(done.error()).prefixed("an annotation's appearance " +
                                                                     pdf::object_label(slot.stream) + ": "));
                if (*done)
                    cut.emplace_back(slot, **done);
            }
            if (!cut.empty())
                replace_appearances(annotation, ap, cut);
        }
    } catch (const std::exception& error) {
        return io::fail(io::ErrorKind::InvalidDocument, std::string("an annotation's appearance: ") + error.what());
    }
    return counts;
}

}  // namespace redact
