#include "metadata/hidden_information.h"

#include <functional>
#include <optional>
#include <set>

#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "metadata/unused_resources.h"
#include "pdf/annotation_deletion.h"
#include "pdf/streams.h"

namespace metadata {

namespace {

// Chains of actions (/Next) and outline trees deeper than this are damaged or hostile.
constexpr int k_max_depth = 256;

// Lower-case ASCII, every run of white space as one space, none at either end.
std::string normalised(std::string_view text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

class MarkedTexts {
public:
    explicit MarkedTexts(std::span<const std::string> texts)
    {
        for (const auto& text : texts)
            if (std::string n = normalised(text); !n.empty())
                m_texts.push_back(std::move(n));
    }
    bool empty() const { return m_texts.empty(); }
    bool found_in(std::string_view text) const
    {
        std::string n = normalised(text);
        for (const auto& marked : m_texts)
            if (n.find(marked) != std::string::npos)
                return true;
        return false;
    }

private:
    std::vector<std::string> m_texts;
};

// A text string (PDFDocEncoding or UTF-16 with its byte order mark) or a name, as UTF-8.
std::string text_of(QPDFObjectHandle value)
{
    if (value.isString())
        return value.getUTF8Value();
    if (value.isName())
        return value.getName().substr(1);
    return {};
}

void delete_object(QPDF& qpdf, QPDFObjectHandle object)
{
    if (object.isIndirect() && !pdf::is_document_structure(qpdf, object))
        qpdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
}

// Every dictionary that can hold the entries looked at here: the indirect objects (streams by
// their dictionaries) and the direct annotations that some producers put in /Annots.
std::vector<QPDFObjectHandle> containers(pdf::Document& document)
{
    std::vector<QPDFObjectHandle> found;
    for (auto& object : document.get().getAllObjects()) {
        try {
            if (object.isStream())
                found.push_back(object.getDict());
            else if (object.isDictionary())
                found.push_back(object);
        } catch (const std::exception&) {
        }
    }
    for (auto& page : pdf::page_list(document)) {
        try {
            QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
            if (!annots.isArray())
                continue;
            for (auto& annotation : annots.getArrayAsVector())
                if (!annotation.isIndirect() && annotation.isDictionary())
                    found.push_back(annotation);
        } catch (const std::exception&) {
        }
    }
    return found;
}

// --- scripts and launch actions (ISO 32000-1 12.6.4.16, 12.6.4.5) ---------------------------

class ActionCleaner {
public:
    unsigned removed = 0;

    // The action with the script and launch actions of its chain taken out, or nothing when
    // none of the chain is left. What follows a removed action still runs after what came
    // before it, in the same order (12.6.2: /Next is run depth first).
    std::optional<QPDFObjectHandle> clean(QPDFObjectHandle action, int depth = 0)
    {
        if (!action.isDictionary() || depth > k_max_depth)
            return action;
        if (action.isIndirect() && !m_visiting.insert(action.getObjGen()).second)
            return m_dropped.count(action.getObjGen()) ? std::nullopt : std::optional(action);
        // Known to go before its chain is walked, so a chain that leads back to it drops it.
        bool script = is_script_or_launch(action);
        if (script && action.isIndirect())
            m_dropped.insert(action.getObjGen());
        std::vector<QPDFObjectHandle> next = cleaned_next(action, depth);
        if (!script) {
            set_next(action, next);
            return action;
        }
        if (!action.isIndirect() || m_counted.insert(action.getObjGen()).second)
            ++removed;
        if (next.empty())
            return std::nullopt;
        QPDFObjectHandle first = next.front();
        std::vector<QPDFObjectHandle> rest = own_next(first);
        rest.insert(rest.end(), next.begin() + 1, next.end());
        set_next(first, rest);
        return first;
    }

    // An entry whose value is an action: removed when nothing of it is left.
    void clean_entry(QPDFObjectHandle holder, const char* key)
    {
        QPDFObjectHandle value = holder.getKey(key);
        if (!value.isDictionary() || !value.getKey("/S").isName())
            return;
        auto kept = clean(value);
        if (!kept)
            holder.removeKey(key);
        else if (kept->getObjGen() != value.getObjGen() || !value.isIndirect())
            holder.replaceKey(key, *kept);
    }

    // An additional-actions dictionary: each trigger as an entry; an empty one goes.
    void clean_additional(QPDFObjectHandle holder)
    {
        QPDFObjectHandle actions = holder.getKey("/AA");
        if (!actions.isDictionary())
            return;
        for (const auto& trigger : actions.getKeys())
            clean_entry(actions, trigger.c_str());
        if (actions.getKeys().empty())
            holder.removeKey("/AA");
    }

private:
    std::set<QPDFObjGen> m_visiting;
    std::set<QPDFObjGen> m_dropped;
    std::set<QPDFObjGen> m_counted;

    static bool is_script_or_launch(QPDFObjectHandle action)
    {
        QPDFObjectHandle type = action.getKey("/S");
        // A rendition action runs its /JS as well (12.6.4.13).
        return type.isNameAndEquals("/JavaScript") || type.isNameAndEquals("/Launch") || action.hasKey("/JS");
    }

    static std::vector<QPDFObjectHandle> own_next(QPDFObjectHandle action)
    {
        QPDFObjectHandle next = action.getKey("/Next");
        if (next.isDictionary())
            return {next};
        if (next.isArray())
            return next.getArrayAsVector();
        return {};
    }

    static void set_next(QPDFObjectHandle action, const std::vector<QPDFObjectHandle>& next)
    {
        std::vector<QPDFObjectHandle> old = own_next(action);
        bool same = old.size() == next.size();
        for (std::size_t i = 0; same && i < old.size(); ++i)
            same = old[i].isIndirect() && next[i].isIndirect() && old[i].getObjGen() == next[i].getObjGen();
        if (same && !(old.empty() && action.hasKey("/Next")))
            return;
        if (next.empty())
            action.removeKey("/Next");
        else if (next.size() == 1)
            action.replaceKey("/Next", next.front());
        else
            action.replaceKey("/Next", QPDFObjectHandle::newArray(next));
    }

    std::vector<QPDFObjectHandle> cleaned_next(QPDFObjectHandle action, int depth)
    {
        std::vector<QPDFObjectHandle> kept;
        for (auto& next : own_next(action))
            if (auto cleaned = clean(next, depth + 1))
                kept.push_back(*cleaned);
        return kept;
    }
};

// The entries of a name tree, for counting.
unsigned name_tree_size(QPDF& qpdf, QPDFObjectHandle tree)
{
    unsigned count = 0;
    try {
        QPDFNameTreeObjectHelper helper(tree, qpdf, false);
        for (auto it = helper.begin(); it != helper.end(); ++it)
            ++count;
    } catch (const std::exception&) {
    }
    return count;
}

// --- embedded files (ISO 32000-1 7.11.4, 12.5.6.15) -----------------------------------------

// The embedded file streams of a /Filespec dictionary: /EF's values, and those of /RF's files.
void embedded_streams_of(QPDFObjectHandle file_spec, std::vector<QPDFObjectHandle>& out)
{
    if (!file_spec.isDictionary())
        return;
    QPDFObjectHandle files = file_spec.getKey("/EF");
    if (files.isDictionary())
        for (const auto& key : files.getKeys())
            if (QPDFObjectHandle stream = files.getKey(key); stream.isStream())
                out.push_back(stream);
}

// The files of the /EmbeddedFiles name tree, which goes, with a portfolio's layout: without its
// files a viewer shows the cover pages instead.
void take_named_files(QPDF& qpdf, std::vector<QPDFObjectHandle>& streams)
{
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles")) {
        try {
            QPDFNameTreeObjectHelper tree(names.getKey("/EmbeddedFiles"), qpdf, false);
            for (auto it = tree.begin(); it != tree.end(); ++it)
                embedded_streams_of(it->second, streams);
        } catch (const std::exception&) {
        }
        names.removeKey("/EmbeddedFiles");
    }
    if (root.hasKey("/Collection"))
        root.removeKey("/Collection");
}

bool is_file_attachment(QPDFObjectHandle annotation)
{
    return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/FileAttachment");
}

// The page's file attachment annotations go, and their files into `streams`.
void take_attached_files(pdf::Document& document, QPDFObjectHandle page, std::vector<QPDFObjectHandle>& streams,
                         HiddenInformationCounts& counts)
{
    QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    if (!annots.isArray())
        return;
    std::vector<QPDFObjectHandle> attachments;
    for (auto& annotation : annots.getArrayAsVector()) {
        if (!is_file_attachment(annotation))
            continue;
        embedded_streams_of(annotation.getKey("/FS"), streams);
        attachments.push_back(annotation);
    }
    if (attachments.empty())
        return;
    // Direct annotations cannot be deleted by reference; they leave /Annots here.
    std::vector<QPDFObjectHandle> kept;
    for (auto& annotation : annots.getArrayAsVector())
        if (annotation.isIndirect() || !is_file_attachment(annotation))
            kept.push_back(annotation);
    if (kept.size() != static_cast<std::size_t>(annots.getArrayNItems()))
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    std::set<QPDFObjGen> distinct;
    for (auto& annotation : attachments)
        if (!annotation.isIndirect() || distinct.insert(annotation.getObjGen()).second)
            ++counts.attachment_annotations;
    pdf::delete_annotations(document, attachments);
}

// Associated files (PDF 2.0, 14.13) of any object, and any stream that says it is an embedded
// file wherever it hangs.
void take_other_files(QPDF& qpdf, const std::vector<QPDFObjectHandle>& holders, std::vector<QPDFObjectHandle>& streams)
{
    for (QPDFObjectHandle holder : holders) {
        try {
            QPDFObjectHandle associated = holder.getKey("/AF");
            if (associated.isNull())
                continue;
            if (associated.isArray())
                for (auto& filespec : associated.getArrayAsVector())
                    embedded_streams_of(filespec, streams);
            holder.removeKey("/AF");
        } catch (const std::exception&) {
        }
    }
    for (auto& object : qpdf.getAllObjects()) {
        try {
            if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/EmbeddedFile"))
                streams.push_back(object);
        } catch (const std::exception&) {
        }
    }
}

void remove_embedded_files(pdf::Document& document, const std::vector<QPDFObjectHandle>& holders,
                           HiddenInformationCounts& counts)
{
    QPDF& qpdf = document.get();
    std::vector<QPDFObjectHandle> streams;
    take_named_files(qpdf, streams);
    for (auto& page : pdf::page_list(document)) {
        try {
            take_attached_files(document, page, streams, counts);
        } catch (const std::exception&) {
        }
    }
    take_other_files(qpdf, holders, streams);
    std::set<QPDFObjGen> deleted;
    for (auto& stream : streams) {
        if (!stream.isIndirect() || !deleted.insert(stream.getObjGen()).second)
            continue;
        delete_object(qpdf, stream);
        ++counts.embedded_files;
    }
}

// --- outline items and named destinations (ISO 32000-1 12.3.3, 12.3.2.3) --------------------

struct OutlineItem {
    QPDFObjectHandle item;
    std::vector<OutlineItem> children;
};

std::vector<OutlineItem> read_outline(QPDFObjectHandle parent, std::set<QPDFObjGen>& seen, int depth)
{
    std::vector<OutlineItem> items;
    if (depth > k_max_depth)
        return items;
    for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
        if (!item.isIndirect() || !seen.insert(item.getObjGen()).second)
            break;
        items.push_back({item, read_outline(item, seen, depth + 1)});
    }
    return items;
}

// Items whose title holds a marked text go; their children take their place.
std::vector<OutlineItem> filter_outline(std::vector<OutlineItem> items, const MarkedTexts& marked,
                                        std::vector<QPDFObjectHandle>& removed)
{
    std::vector<OutlineItem> kept;
    for (auto& entry : items) {
        std::vector<OutlineItem> children = filter_outline(std::move(entry.children), marked, removed);
        if (marked.found_in(text_of(entry.item.getKey("/Title")))) {
            removed.push_back(entry.item);
            for (auto& child : children)
                kept.push_back(std::move(child));
            continue;
        }
        entry.children = std::move(children);
        kept.push_back(std::move(entry));
    }
    return kept;
}

// Links the items under their parent again and returns how many of them are visible when the
// parent is open: an open item (positive /Count) shows its children, a closed one does not.
int link_outline(QPDFObjectHandle parent, std::vector<OutlineItem>& items, bool is_root)
{
    int visible = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        QPDFObjectHandle item = items[i].item;
        item.replaceKey("/Parent", parent);
        if (i > 0)
            item.replaceKey("/Prev", items[i - 1].item);
        else
            item.removeKey("/Prev");
        if (i + 1 < items.size())
            item.replaceKey("/Next", items[i + 1].item);
        else
            item.removeKey("/Next");
        int below = link_outline(item, items[i].children, false);
        ++visible;
        QPDFObjectHandle count = item.getKey("/Count");
        bool open = count.isInteger() && count.getIntValue() > 0;
        if (open)
            visible += below;
    }
    if (items.empty()) {
        parent.removeKey("/First");
        parent.removeKey("/Last");
    } else {
        parent.replaceKey("/First", items.front().item);
        parent.replaceKey("/Last", items.back().item);
    }
    QPDFObjectHandle count = parent.getKey("/Count");
    if (is_root) {
        if (items.empty())
            parent.removeKey("/Count");
        else
            parent.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    } else if (items.empty()) {
        parent.removeKey("/Count");
    } else if (count.isInteger()) {
        // The sign says open or closed; the number is what shows when the item is open.
        parent.replaceKey("/Count", QPDFObjectHandle::newInteger(count.getIntValue() < 0 ? -visible : visible));
    }
    return visible;
}

void remove_outline_items(QPDF& qpdf, const MarkedTexts& marked, HiddenInformationCounts& counts)
{
    QPDFObjectHandle outlines = qpdf.getRoot().getKey("/Outlines");
    if (!outlines.isDictionary())
        return;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> removed;
    std::vector<OutlineItem> items = filter_outline(read_outline(outlines, seen, 0), marked, removed);
    if (removed.empty())
        return;
    link_outline(outlines, items, true);
    for (auto& item : removed)
        delete_object(qpdf, item);
    counts.outline_items += static_cast<unsigned>(removed.size());
}

// Removes the named destinations whose names hold a marked text; returns the names removed.
std::set<std::string> remove_named_destinations(QPDF& qpdf, const MarkedTexts& marked, HiddenInformationCounts& counts)
{
    std::set<std::string> removed;
    QPDFObjectHandle root = qpdf.getRoot();
    // The older form: a dictionary in the catalog, keyed by names (12.3.2.3).
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        for (const auto& key : dests.getKeys()) {
            std::string name = key.substr(1);
            if (!marked.found_in(name))
                continue;
            dests.removeKey(key);
            removed.insert(name);
            ++counts.named_destinations;
        }
    }
    // The name tree of /Names, keyed by strings.
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
        try {
            QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), qpdf, false);
            for (auto it = tree.begin(); it != tree.end();) {
                std::string name = it->first;
                if (marked.found_in(name) || marked.found_in(QPDFObjectHandle::newString(name).getUTF8Value())) {
                    removed.insert(name);
                    ++counts.named_destinations;
                    it.remove();
                } else {
                    ++it;
                }
            }
        } catch (const std::exception&) {
        }
    }
    return removed;
}

// Links, outline items and go-to actions that named a removed destination would still spell
// the name out; they lose the destination.
void drop_references_to(const std::set<std::string>& names, const std::vector<QPDFObjectHandle>& holders)
{
    if (names.empty())
        return;
    auto named = [&](QPDFObjectHandle value) {
        return (value.isString() || value.isName()) &&
               (names.count(value.isName() ? value.getName().substr(1) : value.getStringValue()) ||
                names.count(text_of(value)));
    };
    for (auto holder : holders) {
        try {
            if (named(holder.getKey("/Dest")))
                holder.removeKey("/Dest");
            QPDFObjectHandle action = holder.getKey("/A");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") && named(action.getKey("/D")))
                holder.removeKey("/A");
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

// --- text strings anywhere outside the page contents ---------------------------------------

// Removes every text string that holds a marked text from the document's objects and the
// trailer: a dictionary loses the entry, an array the item, a name tree's /Names array the key
// with its value, and a node whose /Limits name a marked text loses them (a reader then looks
// in every kid). Names are never read as text, so a marked "Times" leaves /Times-Roman alone.
// Stream data (page content, fonts, images) is not text strings and is not touched here.
//
// Strings that are the file's machinery rather than anyone's text are left: the encryption
// dictionary and the file identifier, a CID font's /Registry and /Ordering, a field's default
// appearance (/DA: "/Helv 0 Tf 0 g") and a language tag. Marked texts shorter than three
// characters are too common to look for here.
class MarkedStringSweep {
public:
    explicit MarkedStringSweep(const MarkedTexts& marked) : m_marked(marked) {}

    unsigned removed = 0;

    void sweep(QPDFObjectHandle object, int depth = 0)
    {
        if (depth > k_max_depth)
            return;
        if (object.isStream()) {
            sweep(object.getDict(), depth + 1);
            return;
        }
        if (object.isDictionary()) {
            for (const auto& key : object.getKeys()) {
                if (machinery(key))
                    continue;
                QPDFObjectHandle value = object.getKey(key);
                if (holds_marked(value) || (key == "/Limits" && array_holds_marked(value))) {
                    object.removeKey(key);
                    ++removed;
                } else if (key == "/Names" && value.isArray() && !value.isIndirect()) {
                    sweep_name_pairs(value);
                } else if (!value.isIndirect()) {
                    sweep(value, depth + 1);
                }
            }
            return;
        }
        if (object.isArray()) {
            for (int i = object.getArrayNItems(); i-- > 0;) {
                QPDFObjectHandle item = object.getArrayItem(i);
                if (holds_marked(item)) {
                    object.eraseItem(i);
                    ++removed;
                } else if (!item.isIndirect()) {
                    sweep(item, depth + 1);
                }
            }
        }
    }

private:
    static bool machinery(const std::string& key)
    {
        static const std::set<std::string> keys{"/Encrypt", "/ID", "/Registry", "/Ordering", "/DA", "/Lang"};
        return keys.count(key) > 0;
    }

    bool holds_marked(QPDFObjectHandle value) const
    {
        return value.isString() && !value.isIndirect() && m_marked.found_in(value.getUTF8Value());
    }

    bool array_holds_marked(QPDFObjectHandle value) const
    {
        if (!value.isArray())
            return false;
        for (auto& item : value.getArrayAsVector())
            if (item.isString() && m_marked.found_in(item.getUTF8Value()))
                return true;
        return false;
    }

    // [key1 value1 key2 value2 ...]: a pair goes whole when its key (or its value, when a
    // string) holds a marked text; other values are swept as any object.
    void sweep_name_pairs(QPDFObjectHandle names)
    {
        for (int i = (names.getArrayNItems() / 2) * 2 - 2; i >= 0; i -= 2) {
            QPDFObjectHandle key = names.getArrayItem(i);
            QPDFObjectHandle value = names.getArrayItem(i + 1);
            if (holds_marked(key) || holds_marked(value)) {
                names.eraseItem(i + 1);
                names.eraseItem(i);
                ++removed;
            } else if (!value.isIndirect()) {
                sweep(value, 1);
            }
        }
    }

    const MarkedTexts& m_marked;
};

void remove_marked_strings(QPDF& qpdf, std::span<const std::string> marked_texts, HiddenInformationCounts& counts)
{
    std::vector<std::string> long_enough;
    for (const auto& text : marked_texts)
        if (normalised(text).size() >= 3)
            long_enough.push_back(text);
    MarkedTexts marked(long_enough);
    if (marked.empty())
        return;
    MarkedStringSweep sweep(marked);
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    for (auto& object : qpdf.getAllObjects()) {
        if (encrypt.isIndirect() && object.getObjGen() == encrypt.getObjGen())
            continue;
        // A string that is an object of its own is reached through whatever refers to it.
        if (object.isString()) {
            if (marked.found_in(object.getUTF8Value())) {
                qpdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newString(""));
                ++sweep.removed;
            }
            continue;
        }
        sweep.sweep(object);
    }
    sweep.sweep(qpdf.getTrailer());
    counts.marked_strings += sweep.removed;
}

bool contains_marked_text(std::string_view text, std::span<const std::string> marked_texts)
{
    return MarkedTexts(marked_texts).found_in(text);
}

namespace {

// Runs each step even when one before it failed, so that as much as possible is gone; the first
// failure is kept, and fails the whole: what its step should have removed may still be there.
class Steps {
public:
    void run(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::exception& e) {
            if (!m_failure)
                m_failure = io::Error{io::ErrorKind::InvalidDocument,
                                      std::string("Cannot remove hidden information: ") + e.what()};
        }
    }

    std::optional<io::Error>& failure() { return m_failure; }

private:
    std::optional<io::Error> m_failure;
};

// Document scripts (12.6.4.16: the /JavaScript name tree of /Names).
void remove_document_scripts(QPDF& qpdf, QPDFObjectHandle root, HiddenInformationCounts& counts)
{
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/JavaScript")) {
        counts.script_actions += name_tree_size(qpdf, names.getKey("/JavaScript"));
        names.removeKey("/JavaScript");
    }
}

// Actions, page-piece data and metadata streams of the catalog, pages, annotations and the
// other dictionaries that may hold them.
void clean_holders(QPDF& qpdf, std::vector<QPDFObjectHandle>& holders, Steps& steps, HiddenInformationCounts& counts)
{
    ActionCleaner actions;
    std::set<QPDFObjGen> metadata;
    for (auto& holder : holders) {
        steps.run([&] {
            if (!holder.isDictionary())
                return;
            actions.clean_entry(holder, "/OpenAction");
            actions.clean_entry(holder, "/A");
            actions.clean_additional(holder);
        });
        steps.run([&] {
            if (holder.hasKey("/PieceInfo")) {
                holder.removeKey("/PieceInfo");
                ++counts.piece_info;
            }
        });
        steps.run([&] {
            QPDFObjectHandle stream = holder.getKey("/Metadata");
            if (!stream.isStream())
                return;
            holder.removeKey("/Metadata");
            if (metadata.insert(stream.getObjGen()).second) {
                delete_object(qpdf, stream);
                ++counts.metadata_streams;
            }
        });
    }
    counts.script_actions += actions.removed;
}

}  // namespace

io::Result<HiddenInformationCounts> remove_hidden_information(pdf::Document& document,
                                                              std::span<const std::string> marked_texts)
{
    HiddenInformationCounts counts;
    QPDF& qpdf = document.get();
    QPDFObjectHandle root = qpdf.getRoot();
    if (!root.isDictionary())
        return counts;
    MarkedTexts marked(marked_texts);
    Steps steps;

    std::set<std::string> removed_names;
    if (!marked.empty()) {
        steps.run([&] { remove_outline_items(qpdf, marked, counts); });
        steps.run([&] { removed_names = remove_named_destinations(qpdf, marked, counts); });
        steps.run([&] { remove_marked_strings(qpdf, marked_texts, counts); });
    }
    steps.run([&] { remove_embedded_files(document, containers(document), counts); });
    steps.run([&] { remove_document_scripts(qpdf, root, counts); });

    std::vector<QPDFObjectHandle> holders = containers(document);
    steps.run([&] { drop_references_to(removed_names, holders); });
    clean_holders(qpdf, holders, steps, counts);

    for (auto& page : pdf::page_list(document)) {
        steps.run([&] {
            if (page.isDictionary() && page.hasKey("/Thumb")) {
                page.removeKey("/Thumb");
                ++counts.thumbnails;
            }
        });
    }
    // After the rest: removed annotations and thumbnails no longer hold resources in use.
    steps.run([&] {
        UnusedResourceCounts unused = remove_unused_resources(document);
        counts.glyph_procedures += unused.glyph_procedures;
        counts.unused_resources += unused.resources;
    });
    if (steps.failure())
        return io::fail(std::move(*steps.failure()));
    return counts;
}

std::string hidden_information_summary(const HiddenInformationCounts& c)
{
    auto part = [](unsigned n, const char* what) { return std::to_string(n) + " " + what + " removed"; };
    return part(c.script_actions, "script or launch action(s)") + " | " + part(c.embedded_files, "embedded file(s)") +
           " | " + part(c.attachment_annotations, "file attachment annotation(s)") + " | " +
           part(c.piece_info, "PieceInfo dictionary(ies)") + " | " + part(c.metadata_streams, "metadata stream(s)") +
           " | " + part(c.thumbnails, "thumbnail(s)") + " | " + part(c.outline_items, "outline item(s)") + " | " +
           part(c.named_destinations, "named destination(s)") + " | " +
           part(c.marked_strings, "text string(s) holding marked text") + " | " +
           part(c.glyph_procedures, "unused glyph procedure(s)") + " | " +
           part(c.unused_resources, "unused resource(s)");
}

io::Result<std::string> remove_hidden_information(const std::string& file_path, const std::string& output_path,
                                                  const std::vector<std::string>& marked_texts)
{
    auto opened = pdf::open_to_write(file_path);
    if (!opened)
        return io::fail(std::move(opened.error()));
    pdf::Document document = std::move(*opened);

    pdf::decode_all_streams(document);
    auto counts = remove_hidden_information(document, marked_texts);
    if (!counts)
        return io::fail(std::move(counts.error()));

    if (auto saved = pdf::save_document(document, output_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF: "));
    return hidden_information_summary(*counts);
}

}  // namespace metadata
