/*
 * Deletes replacement texts from the structure tree of a tagged PDF. Each marked-content id is an
 * index into the array that page_parents looks up, and from the element found there the walk
 * climbs through /P, removing the keys in pdf::k_replacement_text_keys. One set of visited objects
 * serves the whole call, so an ancestor shared by several ids is handled once. A page without a
 * usable parent array gives 0.
 */
#include "redact/structure_text.h"

#include <set>
#include <string>
#include <string_view>

#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include "pdf/interpreter.h"

namespace redact {

namespace {

bool is_structure_element(QPDFObjectHandle object)
{
    // The tree root ends the climb even if it carries /S, and so does a null from a missing /P.
    return object.isDictionary() && object.hasKey("/S") && !object.getKey("/Type").isNameAndEquals("/StructTreeRoot");
}

// The ParentTree value for the page: an array whose element at each MCID is the structure
// element that owns that marked content (ISO 32000-1 14.7.4.4).
QPDFObjectHandle page_parents(QPDF& qpdf, QPDFObjectHandle page)
{
    QPDFObjectHandle key = page.getKey("/StructParents");
    if (!key.isInteger())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle tree = qpdf.getRoot().getKey("/StructTreeRoot").getKey("/ParentTree");
    if (!tree.isDictionary())
        return QPDFObjectHandle::newNull();
    // The false turns off automatic repair, so a lookup does not rewrite a damaged tree.
    QPDFNumberTreeObjectHelper parent_tree(tree, qpdf, false);
    QPDFObjectHandle parents;
    if (!parent_tree.findObject(key.getIntValue(), parents))
        return QPDFObjectHandle::newNull();
    return parents;
}

}  // namespace

unsigned strip_structure_text(pdf::Document& document, QPDFObjectHandle page,
                              std::span<const std::int64_t> marked_content_ids)
{
    if (marked_content_ids.empty())
        return 0;
    try {
        if (!page.isDictionary())
            return 0;
        QPDFObjectHandle parents = page_parents(document.get(), page);
        if (!parents.isArray())
            return 0;
        std::set<QPDFObjGen> seen;
        unsigned changed = 0;
        for (std::int64_t mcid : marked_content_ids) {
            // This also keeps the cast to int below in range.
            if (mcid < 0 || mcid >= parents.getArrayNItems())
                continue;
            QPDFObjectHandle element = parents.getArrayItem(static_cast<int>(mcid));
            // Up through the ancestors; a loop in damaged /P entries ends at the first repeat.
            while (is_structure_element(element)) {
                // Direct objects have no object number of their own and would all look like
                // repeats, so only indirect ones enter the set.
                if (element.isIndirect() && !seen.insert(element.getObjGen()).second)
                    break;
                bool had_text = false;
                for (std::string_view name : pdf::k_replacement_text_keys) {
                    std::string key = "/" + std::string(name);
                    if (element.hasKey(key)) {
                        element.removeKey(key);
                        had_text = true;
                    }
                }
                if (had_text)
                    ++changed;
                element = element.getKey("/P");
            }
        }
        return changed;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace redact
