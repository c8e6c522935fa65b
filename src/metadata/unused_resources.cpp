#include "metadata/unused_resources.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"

namespace metadata {

namespace {

// Nesting of forms, pattern cells and glyph procedures. Deeper content is not read, and a walk
// that did not read everything removes nothing.
constexpr int k_max_depth = 100;

// The resource categories whose entries content names (ISO 32000-1 7.8.3, Table 33).
constexpr std::array<const char*, 7> k_categories
    = {"/ColorSpace", "/ExtGState", "/Font", "/Pattern", "/Properties", "/Shading", "/XObject"};

// Colour spaces used by being there: they stand in for the device spaces (ISO 32000-1 8.6.5.6).
bool used_without_name(std::string_view category, std::string_view key)
{
    return category == "/ColorSpace" && (key == "/DefaultGray" || key == "/DefaultRGB" || key == "/DefaultCMYK");
}

// Who an object is: "n g" for an indirect object. A direct one is known by the object the handle
// holds: in memory two holders may share one direct dictionary (a rewritten form's copy takes its
// original's /Resources), and what one of them names must keep it for both. Every direct object
// given a name is held here until the walk is done, so no address is freed and given to another
// object while its name is still in use, whatever the document does with its own handles.
class Identities {
public:
    std::string of(QPDFObjectHandle object)
    {
        if (object.isIndirect()) {
            QPDFObjGen og = object.getObjGen();
            return std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
        }
        const QPDFObject* address = object.getObjectPtr();
        m_held.try_emplace(address, object);
        return "@" + std::to_string(reinterpret_cast<std::uintptr_t>(address));
    }

private:
    std::map<const QPDFObject*, QPDFObjectHandle> m_held;
};

// A graphics state that brings transparency (a constant alpha below 1, a blend mode other than
// Normal, a soft mask) stays even when nothing sets it. Renderers look through a group's graphics
// states to decide whether to composite the group on its own or paint it straight onto the
// backdrop, and the two differ at the anti-aliased edges of all it draws: removing such an entry
// that no content names still changes how the page looks. A blend mode given as an array is not
// read and counts as one.
bool brings_transparency(QPDFObjectHandle state)
{
    if (!state.isDictionary())
        return false;
    for (const char* alpha : {"/ca", "/CA"}) {
        QPDFObjectHandle value = state.getKey(alpha);
        if (!value.isNull() && !(value.isNumber() && value.getNumericValue() == 1.0))
            return true;
    }
    QPDFObjectHandle blend = state.getKey("/BM");
    if (!blend.isNull() && !blend.isNameAndEquals("/Normal") && !blend.isNameAndEquals("/Compatible"))
        return true;
    QPDFObjectHandle mask = state.getKey("/SMask");
    return !mask.isNull() && !mask.isNameAndEquals("/None");
}

bool is_type3(QPDFObjectHandle font)
{
    return font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3");
}

// A resources dictionary in force and who it is.
struct Resources {
    // QPDF's readers are not const; reading through a const Resources changes nothing.
    mutable QPDFObjectHandle dict = QPDFObjectHandle::newNull();
    std::string key;
    std::string holder;  // who holds it as its /Resources (a page or page tree node)
};

// The /Resources of a form, a pattern cell or a Type 3 font, else the one given.
Resources own_or(Identities& ids, QPDFObjectHandle holder, const Resources& fallback)
{
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    QPDFObjectHandle own = dict.getKey("/Resources");
    if (!own.isDictionary())
        return fallback;
    return {own, ids.of(own), ids.of(holder)};
}

// The page's resources: its own, else the nearest of its ancestors' (ISO 32000-1 7.7.3.4).
Resources page_resources(Identities& ids, QPDFObjectHandle page)
{
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle node = page;
    for (int depth = 0; depth < 256 && node.isDictionary(); ++depth) {
        QPDFObjectHandle own = node.getKey("/Resources");
        if (own.isDictionary())
            return {own, ids.of(own), ids.of(node)};
        if (!own.isNull() || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
            break;
        node = node.getKey("/Parent");
    }
    return {};
}

// The names an inline image's dictionary holds: its /CS may name a /ColorSpace resource (ISO
// 32000-1 8.9.7). Every name is taken, which can only keep more.
std::vector<std::string> inline_image_names(std::string_view raw)
{
    auto regular
        = [](char c) { return c > ' ' && c < 127 && std::string_view("()<>[]{}/%").find(c) == std::string_view::npos; };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == 'I' && i + 1 < raw.size() && raw[i + 1] == 'D' && i > 0 && !regular(raw[i - 1])
            && (i + 2 >= raw.size() || !regular(raw[i + 2])))
            break;  // the image data begins
        if (raw[i] != '/')
            continue;
        std::string name = "/";
        std::size_t j = i + 1;
        for (; j < raw.size() && regular(raw[j]); ++j) {
            if (raw[j] == '#' && j + 2 < raw.size() && pdf::hex_digit(raw[j + 1]) >= 0 && pdf::hex_digit(raw[j + 2]) >= 0) {
                name += static_cast<char>(pdf::hex_digit(raw[j + 1]) * 16 + pdf::hex_digit(raw[j + 2]));
                j += 2;
            } else {
                name += raw[j];
            }
        }
        names.push_back(std::move(name));
        i = j - 1;
    }
    return names;
}

// The codes of a shown string: one byte each, as Type 3 fonts are simple fonts.
std::vector<std::uint32_t> shown_codes(const pdf::ContentOp& op)
{
    std::vector<std::uint32_t> codes;
    auto add = [&codes](const pdf::Object& string) {
        if (string.is_string())
            for (char byte : string.bytes())
                codes.push_back(static_cast<unsigned char>(byte));
    };
    if (op.op == "TJ" && !op.operands.empty() && op.operands.back().is_array())
        for (const auto& item : op.operands.back().items())
            add(item);
    else if ((op.op == "Tj" || op.op == "'" || op.op == "\"") && !op.operands.empty())
        add(op.operands.back());
    return codes;
}

// The Type 3 font in force while content is read (text state is inherited by the forms a stream
// draws, ISO 32000-1 8.10.1); none for other fonts.
struct CurrentFont {
    QPDFObjectHandle font = QPDFObjectHandle::newNull();
    std::string key;  // empty: not a Type 3 font
};

class UsageWalk {
public:
    explicit UsageWalk(QPDF& qpdf) : m_qpdf(qpdf) {}

    void walk_document(pdf::Document& document)
    {
        for (auto& page : pdf::page_list(document)) {
            if (m_incomplete)
                return;
            if (!page.isDictionary())
                continue;
            Resources resources = page_resources(m_ids, page);
            m_holders.insert(resources.holder);
            walk_page(page, resources);
            walk_annotations(page, resources);
        }
        keep_unwalked_resources();
    }

    UnusedResourceCounts prune()
    {
        UnusedResourceCounts counts;
        if (m_incomplete)
            return counts;
        for (auto& [key, use] : m_categories) {
            if (use.whole)
                continue;
            for (const auto& name : use.dict.getKeys()) {
                if (use.names.count(name) || used_without_name(use.category, name))
                    continue;
                if (use.category == "/ExtGState" && brings_transparency(use.dict.getKey(name)))
                    continue;
                use.dict.removeKey(name);
                ++counts.resources;
            }
        }
        for (auto& [key, use] : m_procs) {
            if (use.all)
                continue;
            for (const auto& glyph : use.dict.getKeys()) {
                if (use.glyphs.count(glyph))
                    continue;
                use.dict.removeKey(glyph);
                ++counts.glyph_procedures;
            }
        }
        return counts;
    }

private:
    struct CategoryUse {
        QPDFObjectHandle dict;
        std::string category;
        std::set<std::string> names;
        bool whole = false;
    };
    struct Type3Use {
        QPDFObjectHandle font;
        std::string key;
        std::string procs_key;  // empty: no /CharProcs dictionary
        std::map<std::uint32_t, std::string> differences;
        bool base_encoding = false;  // codes outside /Differences have names this walk cannot tell
        bool all = false;
    };
    struct ProcsUse {
        QPDFObjectHandle dict;
        std::set<std::string> glyphs;
        bool all = false;
    };

    QPDF& m_qpdf;
    Identities m_ids;
    std::map<std::string, CategoryUse> m_categories;  // by the category dictionary's identity
    std::map<std::string, Type3Use> m_type3;          // by the font's identity
    std::map<std::string, ProcsUse> m_procs;          // by the /CharProcs dictionary's identity
    std::set<std::string> m_resources_read;           // resources dictionaries some walk used
    std::set<std::string> m_holders;                  // pages, streams and fonts whose /Resources were read
    std::set<std::string> m_whole;                    // resources dictionaries kept whole
    std::set<std::string> m_visited;                  // stream, resources and inherited font
    std::set<std::string> m_shown;                    // font, code and resources
    std::size_t m_operations = 0;
    bool m_incomplete = false;

    // --- resources ---------------------------------------------------------------------------

    CategoryUse* category_of(const Resources& resources, const char* category)
    {
        if (!resources.dict.isDictionary())
            return nullptr;
        QPDFObjectHandle dict = resources.dict.getKey(category);
        if (!dict.isDictionary())
            return nullptr;
        std::string key = m_ids.of(dict);
        auto [it, added] = m_categories.try_emplace(key);
        if (added) {
            it->second.dict = dict;
            it->second.category = category;
        }
        return &it->second;
    }

    // Content uses these resources: what it does not name goes.
    void read_resources(const Resources& resources)
    {
        if (!resources.dict.isDictionary() || !m_resources_read.insert(resources.key).second)
            return;
        for (const char* category : k_categories)
            category_of(resources, category);
    }

    // Marks a name used and gives the entry it names (null when there is none).
    QPDFObjectHandle use_name(const Resources& resources, const char* category, const std::string& name)
    {
        read_resources(resources);
        CategoryUse* use = category_of(resources, category);
        if (!use)
            return QPDFObjectHandle::newNull();
        use->names.insert("/" + name);
        return use->dict.getKey("/" + name);
    }

    // Content that uses these resources could not be read: every entry stays, with every glyph
    // of its Type 3 fonts, and what its forms, patterns and soft masks draw is read in turn.
    void keep_whole(const Resources& resources, int depth)
    {
        if (!resources.dict.isDictionary() || !m_whole.insert(resources.key).second)
            return;
        read_resources(resources);
        for (const char* category : k_categories) {
            CategoryUse* use = category_of(resources, category);
            if (!use)
                continue;
            use->whole = true;
            QPDFObjectHandle dict = use->dict;
            for (const auto& key : dict.getKeys()) {
                QPDFObjectHandle value = dict.getKey(key);
                std::string_view name(category);
                if (name == "/Font" && is_type3(value))
                    show_everything(type3_use(value), resources, depth);
                else if (name == "/XObject")
                    walk_form(value, resources, {}, depth + 1);
                else if (name == "/Pattern")
                    walk_pattern(value, resources, depth + 1);
                else if (name == "/ExtGState")
                    walk_graphics_state(value, resources, depth);
            }
        }
    }

    // Resources the document still reaches through something this walk did not read: a form
    // that nothing draws but something refers to is read now; the interactive form's default
    // resources (used by fields' appearances a viewer makes) and any other are kept whole.
    void keep_unwalked_resources()
    {
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> pending{m_qpdf.getTrailer()};
        while (!pending.empty() && !m_incomplete) {
            QPDFObjectHandle object = pending.back();
            pending.pop_back();
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
                continue;
            QPDFObjectHandle holder = object;
            if (object.isStream())
                object = object.getDict();
            if (object.isArray()) {
                int n = object.getArrayNItems();
                for (int i = 0; i < n; ++i)
                    pending.push_back(object.getArrayItem(i));
            } else if (object.isDictionary()) {
                for (const auto& key : object.getKeys()) {
                    QPDFObjectHandle value = object.getKey(key);
                    if ((key == "/Resources" || key == "/DR") && value.isDictionary()) {
                        Resources resources{value, m_ids.of(value), m_ids.of(holder)};
                        bool read = key == "/Resources" && m_holders.count(resources.holder);
                        bool content = key == "/Resources" && holder.isStream();
                        if (!read && content)
                            walk_stream(holder, resources, {}, 0);
                        else if (!read)
                            keep_whole(resources, 0);
                    }
                    pending.push_back(value);
                }
            }
        }
    }

    // --- Type 3 fonts ------------------------------------------------------------------------

    Type3Use& type3_use(QPDFObjectHandle font)
    {
        std::string key = m_ids.of(font);
        auto [it, added] = m_type3.try_emplace(key);
        Type3Use& use = it->second;
        if (!added)
            return use;
        use.font = font;
        use.key = key;
        QPDFObjectHandle procs = font.getKey("/CharProcs");
        if (procs.isDictionary()) {
            use.procs_key = m_ids.of(procs);
            auto [procs_it, procs_added] = m_procs.try_emplace(use.procs_key);
            if (procs_added)
                procs_it->second.dict = procs;
        }
        // The font's own resources serve its glyph procedures alone: those of the glyphs no
        // longer shown are not read, and what only they named goes with them.
        Resources own = own_or(m_ids, font, {});
        read_resources(own);
        m_holders.insert(key);
        // ISO 32000-1 9.6.6.3: a Type 3 font's glyph names come from /Differences; a base
        // encoding names the other codes by tables this step does not hold.
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        use.base_encoding = !encoding.isDictionary() || !encoding.getKey("/BaseEncoding").isNull();
        QPDFObjectHandle differences
            = encoding.isDictionary() ? encoding.getKey("/Differences") : QPDFObjectHandle::newNull();
        if (differences.isArray()) {
            std::int64_t code = -1;
            for (auto& item : differences.getArrayAsVector()) {
                if (item.isInteger())
                    code = item.getIntValue();
                else if (item.isName() && code >= 0 && code < 256)
                    use.differences[static_cast<std::uint32_t>(code++)] = item.getName();
            }
        }
        return use;
    }

    // Where a glyph procedure finds its resources: the font's own, else those of the content
    // that shows the text (the older form, ISO 32000-1 9.6.5).
    Resources procedure_resources(const Type3Use& use, const Resources& showing)
    {
        return own_or(m_ids, use.font, showing);
    }

    void show_glyph(Type3Use& use, const std::string& glyph, const Resources& showing, int depth)
    {
        if (use.procs_key.empty())
            return;
        ProcsUse& procs = m_procs.at(use.procs_key);
        procs.glyphs.insert(glyph);
        QPDFObjectHandle procedure = procs.dict.getKey(glyph);
        if (procedure.isStream())
            walk_stream(procedure, procedure_resources(use, showing), {}, depth + 1);
    }

    void show_everything(Type3Use& use, const Resources& showing, int depth)
    {
        Resources resources = procedure_resources(use, showing);
        if (!m_shown.insert(use.key + "|*|" + resources.key).second)
            return;
        use.all = true;
        if (use.procs_key.empty())
            return;
        ProcsUse& procs = m_procs.at(use.procs_key);
        procs.all = true;
        for (const auto& glyph : procs.dict.getKeys())
            show_glyph(use, glyph, showing, depth);
    }

    void show_code(Type3Use& use, std::uint32_t code, const Resources& showing, int depth)
    {
        if (use.all) {
            show_everything(use, showing, depth);
            return;
        }
        Resources resources = procedure_resources(use, showing);
        if (!m_shown.insert(use.key + "|" + std::to_string(code) + "|" + resources.key).second)
            return;
        auto name = use.differences.find(code);
        if (name != use.differences.end())
            show_glyph(use, name->second, showing, depth);
        else if (use.base_encoding)
            show_everything(use, showing, depth);
        else
            show_glyph(use, "/.notdef", showing, depth);  // a code without a glyph name
    }

    // --- content ------------------------------------------------------------------------------

    bool too_deep(int depth)
    {
        if (depth > k_max_depth)
            m_incomplete = true;
        return m_incomplete;
    }

    void walk_form(QPDFObjectHandle form, const Resources& drawer, const CurrentFont& font, int depth)
    {
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            return;
        walk_stream(form, own_or(m_ids, form, drawer), font, depth);
    }

    void walk_pattern(QPDFObjectHandle pattern, const Resources& drawer, int depth)
    {
        // Only a tiling pattern has content of its own (ISO 32000-1 8.7.3); it starts from the
        // graphics state of its definition, so no font is inherited.
        if (!pattern.isStream()
            || !(pattern.getDict().getKey("/PatternType").isInteger()
                 && pattern.getDict().getKey("/PatternType").getIntValue() == 1))
            return;
        walk_stream(pattern, own_or(m_ids, pattern, drawer), {}, depth);
    }

    // A graphics state parameter dictionary draws a soft mask's group (ISO 32000-1 11.6.5.2) and
    // may set a font whose codes this walk does not follow.
    void walk_graphics_state(QPDFObjectHandle state, const Resources& resources, int depth)
    {
        if (!state.isDictionary())
            return;
        QPDFObjectHandle mask = state.getKey("/SMask");
        if (mask.isDictionary())
            walk_form(mask.getKey("/G"), resources, {}, depth + 1);
        QPDFObjectHandle font = state.getKey("/Font");
        if (font.isArray() && font.getArrayNItems() > 0 && is_type3(font.getArrayItem(0)))
            show_everything(type3_use(font.getArrayItem(0)), resources, depth);
    }

    void walk_stream(QPDFObjectHandle stream, const Resources& resources, const CurrentFont& font, int depth)
    {
        if (too_deep(depth))
            return;
        std::string visit = m_ids.of(stream) + "|" + resources.key + "|" + font.key;
        if (!stream.isIndirect() || !m_visited.insert(visit).second)
            return;
        m_holders.insert(m_ids.of(stream));
        auto data = pdf::content_stream_data(stream);
        if (!data) {
            keep_whole(resources, depth);
            return;
        }
        walk_operations(pdf::parse_content(*data), resources, font, depth);
    }

    void walk_page(QPDFObjectHandle page, const Resources& resources)
    {
        QPDFObjectHandle contents = page.getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isStream())
            streams.push_back(contents);
        else if (contents.isArray())
            streams = contents.getArrayAsVector();
        else if (!contents.isNull()) {
            keep_whole(resources, 0);
            return;
        }
        std::string joined;
        for (auto& stream : streams) {
            auto data = stream.isStream() ? pdf::content_stream_data(stream) : io::Result<std::string>();
            if (!stream.isStream() || !data) {
                keep_whole(resources, 0);
                return;
            }
            joined += *data;
            joined += '\n';
        }
        walk_operations(pdf::parse_content(joined), resources, {}, 0);
    }

    // Appearance streams (ISO 32000-1 12.5.5): /N, /R and /D, each a stream or a dictionary of
    // streams by appearance state. One without resources of its own is given the page's, which
    // can only keep more.
    void walk_annotations(QPDFObjectHandle page, const Resources& page_resources)
    {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return;
        for (auto& annotation : annots.getArrayAsVector()) {
            QPDFObjectHandle appearances
                = annotation.isDictionary() ? annotation.getKey("/AP") : QPDFObjectHandle::newNull();
            if (!appearances.isDictionary())
                continue;
            for (const char* kind : {"/N", "/R", "/D"}) {
                QPDFObjectHandle entry = appearances.getKey(kind);
                std::vector<QPDFObjectHandle> streams;
                if (entry.isStream())
                    streams.push_back(entry);
                else if (entry.isDictionary())
                    for (const auto& state : entry.getKeys())
                        streams.push_back(entry.getKey(state));
                for (auto& stream : streams)
                    if (stream.isStream())
                        walk_stream(stream, own_or(m_ids, stream, page_resources), {}, 1);
            }
        }
    }

    void walk_operations(const pdf::OperationList& ops, const Resources& resources, const CurrentFont& inherited,
                         int depth)
    {
        read_resources(resources);
        std::vector<CurrentFont> saved;
        CurrentFont font = inherited;
        bool readable = true;
        auto name_operand = [](const pdf::ContentOp& op, std::size_t index) -> std::optional<std::string> {
            if (index < op.operands.size() && op.operands[index].is_name())
                return op.operands[index].bytes();
            return std::nullopt;
        };
        for (const auto& op : ops) {
            if (m_incomplete)
                return;
            if (++m_operations > pdf::configured_walk_limits().max_operations) {
                m_incomplete = true;
                return;
            }
            if (op.kind == pdf::OpKind::Opaque) {
                readable = false;
                continue;
            }
            if (op.kind == pdf::OpKind::InlineImage) {
                for (const auto& name : inline_image_names(op.raw))
                    use_name(resources, "/ColorSpace", name.substr(1));
                continue;
            }
            const std::string& o = op.op;
            if (o == "q") {
                saved.push_back(font);
            } else if (o == "Q") {
                if (!saved.empty()) {
                    font = saved.back();
                    saved.pop_back();
                }
            } else if (o == "Tf") {
                font = {};
                if (auto name = name_operand(op, 0)) {
                    QPDFObjectHandle selected = use_name(resources, "/Font", *name);
                    if (is_type3(selected))
                        font = {selected, type3_use(selected).key};
                }
            } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
                if (font.key.empty())
                    continue;
                Type3Use& use = type3_use(font.font);
                for (std::uint32_t code : shown_codes(op))
                    show_code(use, code, resources, depth);
            } else if (o == "Do") {
                if (auto name = name_operand(op, 0)) {
                    QPDFObjectHandle xobject = use_name(resources, "/XObject", *name);
                    walk_form(xobject, resources, font, depth + 1);
                }
            } else if (o == "gs") {
                if (auto name = name_operand(op, 0)) {
                    QPDFObjectHandle state = use_name(resources, "/ExtGState", *name);
                    walk_graphics_state(state, resources, depth);
                }
            } else if (o == "sh") {
                if (auto name = name_operand(op, 0))
                    use_name(resources, "/Shading", *name);
            } else if (o == "cs" || o == "CS") {
                if (auto name = name_operand(op, 0))
                    use_name(resources, "/ColorSpace", *name);
            } else if (o == "scn" || o == "SCN") {
                if (!op.operands.empty()) {
                    if (auto name = name_operand(op, op.operands.size() - 1)) {
                        QPDFObjectHandle pattern = use_name(resources, "/Pattern", *name);
                        walk_pattern(pattern, resources, depth + 1);
                    }
                }
            } else if (o == "BDC" || o == "DP") {
                if (auto name = name_operand(op, 1))
                    use_name(resources, "/Properties", *name);
            }
        }
        if (!readable)
            keep_whole(resources, depth);
    }
};

}  // namespace

UnusedResourceCounts remove_unused_resources(pdf::Document& document)
{
    UsageWalk walk(document.get());
    walk.walk_document(document);
    return walk.prune();
}

}  // namespace metadata
