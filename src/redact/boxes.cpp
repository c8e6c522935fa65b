#include "redact/boxes.h"

#include "pdf/streams.h"

namespace redact {

BoxMode box_mode(float opacity)
{
    // A comparison with NaN is false, so an opacity that is not a number paints opaque boxes.
    return opacity < 0.999f ? BoxMode::Translucent : BoxMode::Opaque;
}

Rgb box_fill(float opacity, const std::optional<Rgb>& colour)
{
    if (colour)
        return *colour;
    float grey = box_mode(opacity) == BoxMode::Opaque ? k_opaque_box_grey : 0.0f;
    return {grey, grey, grey};
}

pdf::OperationList boxed_operations(std::span<const pdf::ContentOp> blanked, std::span<const RedactRect> rects,
                                    float opacity, const std::optional<Rgb>& colour)
{
    using pdf::ContentOp;
    using pdf::Object;
    BoxMode mode = box_mode(opacity);
    Rgb fill = box_fill(opacity, colour);

    pdf::OperationList ops;
    ops.reserve(blanked.size() + 2 + 6 * rects.size());
    // The page's own content runs in a saved graphics state, so whatever transformation,
    // clipping or colour it leaves behind cannot reach the boxes.
    ops.emplace_back("q");
    ops.insert(ops.end(), blanked.begin(), blanked.end());
    ops.emplace_back("Q");
    for (const auto& rect : rects) {
        ops.emplace_back("q");
        if (mode == BoxMode::Translucent)
            ops.emplace_back("gs", std::vector<Object>{Object::name(k_box_graphics_state)});
        ops.emplace_back("rg", std::vector<Object>{Object::real(fill.r), Object::real(fill.g), Object::real(fill.b)});
        ops.emplace_back("re", std::vector<Object>{Object::real(rect.x), Object::real(rect.y),
                                                   Object::real(rect.width), Object::real(rect.height)});
        ops.emplace_back("f");
        ops.emplace_back("Q");
    }
    return ops;
}

namespace {

// Sets the entry in one category (/ExtGState, /Font) of one resource dictionary. A referenced
// category dictionary gets the entry itself, so that the resources it already names stay where
// they are.
void add_resource(QPDFObjectHandle resources, const std::string& category, const std::string& key,
                  QPDFObjectHandle value)
{
    QPDFObjectHandle entries = resources.getKey(category);
    if (entries.isDictionary() && entries.isIndirect()) {
        entries.replaceKey(key, value);
        return;
    }
    // A direct dictionary is copied; anything else is no usable category and starts afresh.
    QPDFObjectHandle updated = entries.isDictionary() ? entries.shallowCopy() : QPDFObjectHandle::newDictionary();
    updated.replaceKey(key, value);
    resources.replaceKey(category, updated);
}

}  // namespace

void register_page_resource(QPDFObjectHandle page, const std::string& category, const std::string& name,
                            QPDFObjectHandle value)
{
    try {
        if (!page.isDictionary())
            return;
        const std::string key = "/" + name;
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (resources.isIndirect() && !resources.isDictionary())
            return;  // a reference to something that is no resource dictionary: left alone
        if (resources.isNull()) {
            // Resources inherited from the page tree (ISO 32000-1 7.7.3.4): the page gets its
            // own copy with the entry added, so the other pages under that node stay as they are.
            QPDFObjectHandle inherited = pdf::page_resources(page);
            QPDFObjectHandle own =
                inherited.isDictionary() ? inherited.shallowCopy() : QPDFObjectHandle::newDictionary();
            add_resource(own, category, key, value);
            page.replaceKey("/Resources", own);
            return;
        }
        if (!resources.isDictionary())
            return;
        // A referenced resource dictionary is changed where it is, for every page sharing it.
        add_resource(resources, category, key, value);
    } catch (const std::exception&) {
        // Nothing is registered; the content still names the resource.
    }
}

void register_box_graphics_state(QPDFObjectHandle page, float opacity)
{
    try {
        QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        // Fill alpha for the boxes (ISO 32000-1 Table 58, /ca).
        state.replaceKey("/ca", QPDFObjectHandle::newReal(pdf::format_real(opacity)));
        register_page_resource(page, "/ExtGState", k_box_graphics_state, state);
    } catch (const std::exception&) {
        // Nothing is registered; the boxes still name /RVgs.
    }
}

pdf::OperationList stamp_redaction_boxes(pdf::Document&, QPDFObjectHandle page, std::span<const pdf::ContentOp> blanked,
                                         std::span<const RedactRect> rects, float opacity,
                                         const std::optional<Rgb>& colour)
{
    if (box_mode(opacity) == BoxMode::Translucent)
        register_box_graphics_state(page, opacity);
    return boxed_operations(blanked, rects, opacity, colour);
}

pdf::OperationList stamp_redaction_boxes_in_place(pdf::Document& document, QPDFObjectHandle page,
                                                  pdf::OperationList&& blanked,
                                                  std::span<const RedactRect> rects, float opacity,
                                                  const std::optional<Rgb>& colour)
{
    // "q" and "Q" around nothing, then the boxes: the content goes between the first two.
    pdf::OperationList frame =
        stamp_redaction_boxes(document, page, std::span<const pdf::ContentOp>(), rects, opacity, colour);
    pdf::OperationList ops = std::move(blanked);
    ops.reserve(ops.size() + frame.size());
    ops.insert(ops.begin(), std::move(frame.front()));
    ops.insert(ops.end(), std::make_move_iterator(frame.begin() + 1), std::make_move_iterator(frame.end()));
    return ops;
}

}  // namespace redact
