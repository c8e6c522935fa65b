#include "pdf/annotation_deletion.h"

#include <set>
#include <vector>

#include "pdf/streams.h"

namespace pdf {

namespace {

// The annotation's appearance dictionary entries /N, /D, /R and its /AP, as far as they are
// references of their own, then the value, default value and rich-text value that a field (or
// a widget merged with its field) holds. Appearance-state dictionaries (/N << /On … /Off … >>)
// are not descended into.
std::vector<QPDFObjectHandle> attached_objects(QPDFObjectHandle annotation)
{
    std::vector<QPDFObjectHandle> gathered;
    QPDFObjectHandle appearance = annotation.getKey("/AP");
    if (appearance.isIndirect())
        gathered.push_back(appearance);
    if (appearance.isDictionary()) {
        for (const char* key : {"/N", "/D", "/R"}) {
            QPDFObjectHandle entry = appearance.getKey(key);
            if (entry.isIndirect())
                gathered.push_back(entry);
        }
    }
    for (const char* key : {"/V", "/DV", "/RV"}) {
        QPDFObjectHandle value = annotation.getKey(key);
        if (value.isIndirect())
            gathered.push_back(value);
    }
    return gathered;
}

bool names_object(QPDFObjectHandle entry, const std::set<QPDFObjGen>& deleted)
{
    return entry.isIndirect() && deleted.count(entry.getObjGen());
}

// A widget or a field: it belongs to a form's field tree, and its /Parent is a field. (A
// popup's /Parent is the annotation it belongs to.)
bool is_form_field(QPDFObjectHandle annotation)
{
    QPDFObjectHandle subtype = annotation.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Widget"))
        return true;
    return !subtype.isNameAndEquals("/Popup") && (annotation.hasKey("/FT") || annotation.hasKey("/T"));
}

// The array without the elements that name deleted objects; nothing when none does.
std::optional<std::vector<QPDFObjectHandle>> without_deleted(QPDFObjectHandle array, const std::set<QPDFObjGen>& deleted)
{
    if (!array.isArray())
        return std::nullopt;
    std::vector<QPDFObjectHandle> kept;
    bool dropped = false;
    for (auto& item : array.getArrayAsVector()) {
        if (names_object(item, deleted))
            dropped = true;
        else
            kept.push_back(item);
    }
    if (!dropped)
        return std::nullopt;
    return kept;
}

// Deletes the objects, records them, and keeps the document structure whatever names it.
void delete_all(QPDF& qpdf, const std::vector<QPDFObjectHandle>& objects, std::set<QPDFObjGen>& deleted)
{
    for (auto& object : objects) {
        try {
            if (!object.isIndirect() || pdf::is_document_structure(qpdf, object))
                continue;
            deleted.insert(object.getObjGen());
            qpdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
        } catch (const std::exception&) {
        }
    }
}

// Fields that lost kids: a field whose kids are all gone goes too, with its values and
// appearance, and its parent is looked at in turn (ISO 32000-1 12.7.3.1: a field without
// widgets has nothing to show, and its /V would still tell the value to any form reader).
//
// A field is looked at again whenever one of its kids goes after its last look: a subform whose
// groups go one after the other must lose each. This ends, even on a tree with loops: a field is
// queued again only when a kid is deleted, and each object is deleted once.
void mend_field_tree(QPDF& qpdf, std::vector<QPDFObjectHandle> parents, std::set<QPDFObjGen>& deleted)
{
    while (!parents.empty()) {
        QPDFObjectHandle field = parents.back();
        parents.pop_back();
        try {
            if (!field.isIndirect() || deleted.count(field.getObjGen()) || !field.isDictionary())
                continue;
            auto kids = without_deleted(field.getKey("/Kids"), deleted);
            if (!kids)
                continue;
            if (!kids->empty()) {
                field.replaceKey("/Kids", QPDFObjectHandle::newArray(*kids));
                continue;
            }
            QPDFObjectHandle parent = field.getKey("/Parent");
            std::vector<QPDFObjectHandle> doomed = attached_objects(field);
            doomed.push_back(field);
            delete_all(qpdf, doomed, deleted);
            if (parent.isIndirect())
                parents.push_back(parent);
        } catch (const std::exception&) {
        }
    }
}

// Fields whose /Kids name a deleted object, found down from the form's /Fields: a widget need not
// name its field back (some writers leave its /Parent out), so the tree is walked from the top too.
std::vector<QPDFObjectHandle> fields_naming_deleted(QPDF& qpdf, const std::set<QPDFObjGen>& deleted)
{
    std::vector<QPDFObjectHandle> found;
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !form.getKey("/Fields").isArray())
        return found;
    std::vector<QPDFObjectHandle> pending = form.getKey("/Fields").getArrayAsVector();
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
        QPDFObjectHandle field = pending.back();
        pending.pop_back();
        try {
            if (!field.isIndirect() || deleted.count(field.getObjGen()) || !field.isDictionary() ||
                !seen.insert(field.getObjGen()).second)
                continue;
            QPDFObjectHandle kids = field.getKey("/Kids");
            if (!kids.isArray())
                continue;
            if (without_deleted(kids, deleted))
                found.push_back(field);
            for (auto& kid : kids.getArrayAsVector())
                pending.push_back(kid);
        } catch (const std::exception&) {
        }
    }
    return found;
}

// The form's /Fields and calculation order lose what was deleted. An XFA form holds the
// values of the fields again, in its own data; once an AcroForm field is gone it no longer
// matches, and a reader that prefers it would show the deleted value, so it goes.
void mend_form(QPDF& qpdf, const std::set<QPDFObjGen>& deleted, bool fields_deleted)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary())
        return;
    for (const char* key : {"/Fields", "/CO"})
        if (auto kept = without_deleted(form.getKey(key), deleted))
            form.replaceKey(key, QPDFObjectHandle::newArray(*kept));
    if (fields_deleted && form.hasKey("/XFA"))
        form.removeKey("/XFA");
}

// Annotations anywhere in the document that named a deleted one as their popup or as the
// annotation they reply to lose that entry; /Annots arrays lose deleted popups.
void mend_annotation_links(Document& document, const std::set<QPDFObjGen>& deleted)
{
    for (auto& page : pdf::page_list(document)) {
        try {
            if (!page.isDictionary())
                continue;
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray())
                continue;
            if (auto kept = without_deleted(annots, deleted)) {
                if (kept->empty())
                    page.removeKey("/Annots");
                else
                    page.replaceKey("/Annots", QPDFObjectHandle::newArray(*kept));
                annots = page.getKey("/Annots");
            }
            if (!annots.isArray())
                continue;
            for (auto& annotation : annots.getArrayAsVector()) {
                if (!annotation.isDictionary())
                    continue;
                for (const char* key : {"/Popup", "/IRT"})
                    if (names_object(annotation.getKey(key), deleted))
                        annotation.removeKey(key);
            }
        } catch (const std::exception&) {
        }
    }
}

// Object references of the structure tree (ISO 32000-1 14.7.4.3) to deleted annotations: the
// reference goes from its element's kids, so no reader meets a reference to nothing.
void mend_structure_tree(QPDF& qpdf, const std::set<QPDFObjGen>& deleted)
{
    QPDFObjectHandle root = qpdf.getRoot().getKey("/StructTreeRoot");
    if (!root.isDictionary())
        return;
    auto is_dead_reference = [&](QPDFObjectHandle kid) {
        return kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR") && names_object(kid.getKey("/Obj"), deleted);
    };
    std::vector<QPDFObjectHandle> pending{root};
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
        QPDFObjectHandle element = pending.back();
        pending.pop_back();
        try {
            if (element.isIndirect() && !seen.insert(element.getObjGen()).second)
                continue;
            QPDFObjectHandle kids = element.getKey("/K");
            std::vector<QPDFObjectHandle> items;
            if (kids.isArray()) {
                std::vector<QPDFObjectHandle> kept;
                for (auto& kid : kids.getArrayAsVector())
                    if (!is_dead_reference(kid))
                        kept.push_back(kid);
                if (kept.size() != static_cast<std::size_t>(kids.getArrayNItems()))
                    element.replaceKey("/K", QPDFObjectHandle::newArray(kept));
                items = std::move(kept);
            } else if (is_dead_reference(kids)) {
                element.removeKey("/K");
            } else {
                items.push_back(kids);
            }
            for (auto& kid : items)
                if (kid.isDictionary() && !kid.getKey("/Type").isNameAndEquals("/OBJR") &&
                    !kid.getKey("/Type").isNameAndEquals("/MCR"))
                    pending.push_back(kid);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

unsigned delete_annotations(Document& document, std::span<const QPDFObjectHandle> annotations)
{
    QPDF& qpdf = document.get();
    std::set<QPDFObjGen> deleted;
    try {
        // Everything is gathered before anything is deleted, so an annotation that another one
        // names (as its /V, say) still gives up its own appearance streams.
        std::set<QPDFObjGen> distinct;
        std::vector<QPDFObjectHandle> doomed;
        std::vector<QPDFObjectHandle> parents;
        bool fields_deleted = false;
        for (QPDFObjectHandle annotation : annotations) {
            if (!annotation.isIndirect() || !distinct.insert(annotation.getObjGen()).second)
                continue;
            try {
                if (annotation.isDictionary()) {
                    auto attached = attached_objects(annotation);
                    doomed.insert(doomed.end(), attached.begin(), attached.end());
                    // The popup shows this annotation's text and nothing else.
                    QPDFObjectHandle popup = annotation.getKey("/Popup");
                    if (popup.isIndirect() && popup.isDictionary() && !distinct.count(popup.getObjGen()))
                        doomed.push_back(popup);
                    if (is_form_field(annotation)) {
                        fields_deleted = true;
                        QPDFObjectHandle parent = annotation.getKey("/Parent");
                        if (parent.isIndirect())
                            parents.push_back(parent);
                    }
                }
            } catch (const std::exception&) {
            }
            doomed.push_back(annotation);
        }
        delete_all(qpdf, doomed, deleted);
        mend_field_tree(qpdf, parents, deleted);
        for (auto stale = fields_naming_deleted(qpdf, deleted); !stale.empty(); stale = fields_naming_deleted(qpdf, deleted))
            mend_field_tree(qpdf, stale, deleted);
        mend_form(qpdf, deleted, fields_deleted);
        mend_annotation_links(document, deleted);
        mend_structure_tree(qpdf, deleted);
        return static_cast<unsigned>(distinct.size());
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace pdf
