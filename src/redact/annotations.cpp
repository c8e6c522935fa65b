#include "redact/annotations.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "pdf/annotation_deletion.h"

namespace redact {

namespace {

// A PDF number as a 32-bit float; numbers beyond the float range become infinities.
float number_or_zero(QPDFObjectHandle value)
{
    if (value.isInteger())
        return static_cast<float>(value.getIntValue());
    if (!value.isReal())
        return 0;
    double number = value.getNumericValue();
    if (std::isnan(number))
        return std::numeric_limits<float>::quiet_NaN();
    if (number > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (number < std::numeric_limits<float>::lowest())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

}  // namespace

std::optional<AnnotationRect> annotation_rect(QPDFObjectHandle annotation)
{
    try {
        if (!annotation.isDictionary())
            return std::nullopt;
        QPDFObjectHandle rect = annotation.getKey("/Rect");
        if (!rect.isArray() || rect.getArrayNItems() < 4)
            return std::nullopt;
        float r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = number_or_zero(rect.getArrayItem(i));
        return AnnotationRect{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool overlaps(const AnnotationRect& annotation, const RedactRect& mark)
{
    return annotation.right > mark.x && annotation.left < mark.x + mark.width && annotation.top > mark.y &&
           annotation.bottom < mark.y + mark.height;
}

io::Result<unsigned> remove_annotations(pdf::Document& document, QPDFObjectHandle page,
                                        std::span<const RedactRect> rects)
{
    try {
        if (!page.isDictionary())
            return 0u;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return 0u;

        // Elements in /Annots order. The standard wants references there, but viewers also show
        // a direct dictionary: one over a mark goes like any other, one elsewhere is carried over
        // as it is.
        std::vector<QPDFObjectHandle> elements = annots.getArrayAsVector();
        std::vector<bool> removed(elements.size(), false);
        std::set<QPDFObjGen> removal;
        std::vector<QPDFObjectHandle> removal_list;
        unsigned direct_removed = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            QPDFObjectHandle element = elements[i];
            auto rect = annotation_rect(element);
            if (!rect)
                continue;
            bool hit = false;
            for (const auto& mark : rects)
                hit = hit || overlaps(*rect, mark);
            if (!hit)
                continue;
            removed[i] = true;
            if (!element.isIndirect())
                ++direct_removed;
            // An annotation listed twice is removed, and counted, once.
            else if (removal.insert(element.getObjGen()).second)
                removal_list.push_back(element);
        }
        if (removal_list.empty() && direct_removed == 0)
            return 0u;

        // The page's /Annots is rewritten from the elements as listed, so a removed annotation
        // listed twice goes twice; a direct element is carried over as it is.
        std::vector<QPDFObjectHandle> kept;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (!removed[i])
                kept.push_back(elements[i]);
        if (kept.empty())
            page.removeKey("/Annots");
        else
            page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
        pdf::delete_annotations(document, removal_list);
        return static_cast<unsigned>(removal_list.size()) + direct_removed;
    } catch (const std::exception& error) {
        // An annotation over a mark that could not be taken away still shows what it shows.
        return io::fail(io::ErrorKind::InvalidDocument, std::string("Cannot remove the annotations: ") + error.what());
    }
}

}  // namespace redact
