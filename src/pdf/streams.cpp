/*
 * Turns the streams of a QPDF document into plain bytes or parsed operations, finds a page's
 * contents and resources, and stores new stream data. Reading goes from the filter names to this
 * program's own decoders or QPDF's, and both readers check the command's decode budget when
 * decoding fails. Page content is decoded stream by stream, joined, and then parsed as one text.
 * Writing compresses at once, or, while a DeferredDeflate exists on the thread, stores plain data
 * and compresses it when deflate() is called. Many helpers catch exceptions and answer with an
 * empty or null value, so a damaged object does not end the whole pass.
 */
#include "pdf/streams.h"

#include <algorithm>
#include <set>
#include <thread>

#include <qpdf/Pipeline.hh>

#include "pdf/decode_budget.h"
#include "pdf/filters.h"

namespace pdf {

namespace {

// Thrown out of write() to stop a decoder midway. decode_through_qpdf treats it like other
// decoding failures, so callers ask decode_budget_spent() to tell the two apart.
struct BudgetSpent : std::exception {
    const char* what() const noexcept override { return "decoded data beyond the command's budget"; }
};

// Collects decoded bytes, drawing each piece from the command's decode budget; a piece that
// does not fit stops the decoder.
class BudgetedBuffer : public Pipeline {
public:
    // No next pipeline: this is the end of the chain, which is also why finish() has nothing to
    // pass on.
    BudgetedBuffer() : Pipeline("decoded data", nullptr) {}
    void write(unsigned char const* data, size_t len) override
    {
        // The budget is asked before the bytes are appended, so a piece that does not fit is never
        // held here.
        if (!draw_decoded(len))
            throw BudgetSpent();
        m_data.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    std::string take() { return std::move(m_data); }

private:
    std::string m_data;
};

// A missing `data` with `attempted` true means the decoding failed or ran out of budget; with
// `attempted` false QPDF ran without error but applied no decoding.
struct QpdfDecoded {
    std::optional<std::string> data;
    bool attempted = true;  // false: QPDF does not undo these filters or parameters
};

// The stream's data through QPDF's decoders at `level`, drawn from the decode budget.
QpdfDecoded decode_through_qpdf(QPDFObjectHandle stream, qpdf_stream_decode_level_e level)
{
    BudgetedBuffer buffer;
    bool attempted = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&buffer, &attempted, 0, level, true, true);
    } catch (const std::exception&) {
        ok = false;
    }
    // Without the `attempted` test, the buffer could hold still-encoded bytes that would pass for
    // decoded ones.
    if (ok && attempted && !decode_budget_spent())
        return {buffer.take(), true};
    // A failed run counts as attempted whatever QPDF reported, so `attempted` is false only when
    // the run succeeded without filtering. decode_generic relies on this to choose between its
    // fallback and giving up.
    return {std::nullopt, !ok || attempted};
}

bool all_generic_filters(const std::vector<std::string>& filters)
{
    // No filter means there is nothing to decode, and decode_all_streams then leaves the stream
    // alone.
    if (filters.empty())
        return false;
    for (const auto& f : filters)
        if (f != "FlateDecode" && f != "LZWDecode")
            return false;
    return true;
}

// Predictor 1 is the PDF value for no prediction, so only larger values count. /DecodeParms may be
// one dictionary or an array with an entry per filter: [null << /Predictor 12 >>] gives true
// through its second item.
bool has_predictor(QPDFObjectHandle dict)
{
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    auto predictor_of = [](QPDFObjectHandle p) {
        return p.isDictionary() && p.getKey("/Predictor").isInteger() && p.getKey("/Predictor").getIntValue() > 1;
    };
    if (predictor_of(parms))
        return true;
    if (parms.isArray())
        for (int i = 0; i < parms.getArrayNItems(); ++i)
            if (predictor_of(parms.getArrayItem(i)))
                return true;
    return false;
}

// Decodes FlateDecode/LZWDecode data (with predictors) through QPDF; when QPDF fails on a
// plain FlateDecode stream, zlib and raw deflate are tried directly so that the bytes before
// the damage are kept.
std::optional<std::string> decode_generic(QPDFObjectHandle stream, const std::vector<std::string>& filters)
{
    try {
        auto decoded = decode_through_qpdf(stream, qpdf_dl_generalized);
        if (decoded.data)
            return decoded.data;
        if (decode_budget_spent() || !decoded.attempted)
            return std::nullopt;  // QPDF does not know these parameters: leave the stream as it is
    } catch (const std::exception&) {
    }
    // flate_decode is given no parameters, so with a predictor its result would still hold
    // predicted rows; such streams are not retried.
    if (filters.size() == 1 && filters[0] == "FlateDecode" && !has_predictor(stream.getDict())) {
        auto decoded = flate_decode(raw_stream_data(stream));
        // An empty result counts as a failure here, so a damaged stream is not replaced by an
        // empty one.
        if (decoded && !decoded->empty())
            return decoded;
    }
    return std::nullopt;
}

}  // namespace

// Filter names without their slash, in the order they are to be undone, passed through
// full_filter_name. Array items that are not names are skipped, so a caller that needs the whole
// chain must compare the count with the array's length.
std::vector<std::string> stream_filters(QPDFObjectHandle stream)
{
    std::vector<std::string> names;
    try {
        if (!stream.isStream())
            return names;
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        if (filter.isName()) {
            names.push_back(full_filter_name(filter.getName().substr(1)));
        } else if (filter.isArray()) {
            for (int i = 0; i < filter.getArrayNItems(); ++i) {
                QPDFObjectHandle item = filter.getArrayItem(i);
                if (item.isName())
                    names.push_back(full_filter_name(item.getName().substr(1)));
            }
        }
    } catch (const std::exception&) {
    }
    return names;
}

// The bytes as stored, with no filter undone. An empty string stands for an empty stream as well
// as for something that is not a stream or cannot be read.
std::string raw_stream_data(QPDFObjectHandle stream)
{
    try {
        if (!stream.isStream())
            return {};
        auto data = stream.getRawStreamData();
        if (!data)
            return {};
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

void decode_all_streams(Document& document)
{
    std::vector<QPDFObjectHandle> objects;
    try {
        objects = document.qpdf->getAllObjects();
    } catch (const std::exception&) {
        return;
    }
    for (auto& object : objects) {
        try {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            // Image XObjects keep their encoding, even when it is plain Flate.
            if (dict.getKey("/Subtype").isNameAndEquals("/Image"))
                continue;
            auto filters = stream_filters(object);
            QPDFObjectHandle filter = dict.getKey("/Filter");
            // Only a /Filter made entirely of FlateDecode/LZWDecode names is decoded.
            if (!all_generic_filters(filters))
                continue;
            // stream_filters drops items that are not names: an array of two with one name yields
            // one filter, and decoding by that alone would skip a step.
            if (filter.isArray() && filter.getArrayNItems() != static_cast<int>(filters.size()))
                continue;
            auto decoded = decode_generic(object, filters);
            if (!decoded)
                continue;
            // The null filter and parameters go with the decoded data; keeping the old ones would
            // have readers decode it a second time.
            object.replaceStreamData(*decoded, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } catch (const std::exception&) {
            // A stream QPDF cannot read stays as it was.
        }
    }
}

// The page's content streams in drawing order, repeats included. Array items are only checked for
// being indirect, so callers must still test that each is a stream. An exception empties the list
// rather than returning part of the page.
std::vector<QPDFObjectHandle> page_content_ids(QPDFObjectHandle page)
{
    std::vector<QPDFObjectHandle> ids;
    try {
        if (!page.isDictionary())
            return ids;
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isStream()) {
            if (contents.isIndirect())
                ids.push_back(contents);
        } else if (contents.isArray()) {
            for (int i = 0; i < contents.getArrayNItems(); ++i) {
                QPDFObjectHandle item = contents.getArrayItem(i);
                if (item.isIndirect())
                    ids.push_back(item);
            }
        }
    } catch (const std::exception&) {
        ids.clear();
    }
    return ids;
}

std::string object_label(QPDFObjectHandle object)
{
    if (!object.isIndirect())
        return "a direct object";
    return object.getObjGen().unparse(' ') + " R";
}

// Decoded content, or an error that says why there is none. The reasons are worded to follow the
// name of the stream, as in "its data cannot be decoded".
io::Result<std::string> content_stream_data(QPDFObjectHandle stream)
{
    auto unreadable = [](std::string reason) { return io::fail(io::ErrorKind::InvalidDocument, std::move(reason)); };
    try {
        if (!stream.isStream())
            return unreadable("not a stream");
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        if (filter.isNull())
            return raw_stream_data(stream);
        if (!filter.isName() && !filter.isArray())
            return unreadable("its /Filter is neither a name nor an array of names");
        auto filters = stream_filters(stream);
        if (filter.isArray() && static_cast<int>(filters.size()) != filter.getArrayNItems())
            return unreadable("its /Filter array holds something other than names");
        // An empty /Filter array asks for no decoding, just like a missing /Filter.
        if (filters.empty())
            return raw_stream_data(stream);
        auto is_one_of = [&](std::initializer_list<std::string_view> names) {
            return std::all_of(filters.begin(), filters.end(), [&](const std::string& f) {
                return std::find(names.begin(), names.end(), f) != names.end();
            });
        };
        if (!std::all_of(filters.begin(), filters.end(), [](const std::string& f) { return is_general_filter(f); })) {
            std::string names;
            for (const auto& f : filters)
                names += (names.empty() ? "/" : " /") + f;
            return io::fail(io::ErrorKind::Unsupported, "its filters (" + names + ") cannot be undone");
        }
        // Chains of these three filters without predictors go through decode_filter_chain first.
        // If that fails with budget left, QPDF gets its turn below; LZW, other general filters and
        // predictors go straight to QPDF.
        if (!has_predictor(stream.getDict()) && is_one_of({"FlateDecode", "ASCII85Decode", "ASCIIHexDecode"})) {
            if (auto decoded = decode_filter_chain(raw_stream_data(stream), filters))
                return std::move(*decoded);
            if (decode_budget_spent())
                return io::fail(decode_budget_error());
        }
        auto decoded = decode_through_qpdf(stream, qpdf_dl_specialized);
        // Checked before the data, so that running out of budget is reported as such and not as a
        // damaged document.
        if (decode_budget_spent())
            return io::fail(decode_budget_error());
        if (!decoded.data)
            return unreadable("its data cannot be decoded");
        return std::move(*decoded.data);
    } catch (const std::exception& error) {
        return unreadable(std::string("it cannot be read (") + error.what() + ")");
    }
}

// A stream that cannot be decoded gives an empty list, the same as one without operations; callers
// that need the reason use content_stream_data.
OperationList decode_content_stream(QPDFObjectHandle stream)
{
    auto data = content_stream_data(stream);
    if (!data)
        return {};
    return parse_content(*data);
}

OperationList page_operations(QPDFObjectHandle page)
{
    return parse_content(joined_page_content(page));
}

// Content that cannot be decoded is joined as its raw bytes instead of being left out.
std::string joined_page_content(QPDFObjectHandle page)
{
    std::string joined;
    bool first = true;
    for (auto& id : page_content_ids(page)) {
        try {
            if (!id.isStream())
                continue;
            auto decoded = content_stream_data(id);
            std::string data = decoded ? std::move(*decoded) : raw_stream_data(id);
            // The line break keeps the last token of one stream apart from the first of the next:
            // "q" and "Q" would otherwise read as "qQ". An empty stream still counts, so "q", ""
            // and "Q" give "q", an empty line, "Q".
            if (!first)
                joined += '\n';
            first = false;
            joined += data;
        } catch (const std::exception&) {
        }
    }
    return joined;
}

// Takes a dictionary or a stream, whose dictionary is then used. A null holder gives null, so
// lookups can be chained without a test between them, as xobject_map does.
QPDFObjectHandle resolved_dictionary(QPDFObjectHandle holder, const std::string& key)
{
    try {
        if (holder.isStream())
            holder = holder.getDict();
        if (!holder.isDictionary())
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle value = holder.getKey(key);
        if (value.isDictionary())
            return value;
    } catch (const std::exception&) {
    }
    return QPDFObjectHandle::newNull();
}

// True for the catalog, pages and page tree nodes. The root is compared by object number first, so
// it is recognized even when its /Type is missing.
bool is_document_structure(QPDF& qpdf, QPDFObjectHandle object)
{
    if (object.getObjGen() == qpdf.getRoot().getObjGen())
        return true;
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") || type.isNameAndEquals("/Catalog");
}

// The nearest /Resources going up from the page through /Parent, since pages inherit it from the
// page tree.
QPDFObjectHandle page_resources(QPDFObjectHandle page)
{
    try {
        std::set<QPDFObjGen> seen;
        QPDFObjectHandle node = page;
        // The depth limit also ends a chain of direct nodes, which have no object number for
        // `seen` to recognize; a loop of indirect nodes ends at the first repeat.
        for (int depth = 0; depth < 256 && node.isDictionary(); ++depth) {
            QPDFObjectHandle resources = resolved_dictionary(node, "/Resources");
            if (!resources.isNull())
                return resources;
            if (!node.getKey("/Resources").isNull())
                return QPDFObjectHandle::newNull();  // present but not a dictionary
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
                break;
            node = node.getKey("/Parent");
        }
    } catch (const std::exception&) {
    }
    return QPDFObjectHandle::newNull();
}

// XObject names without the slash, mapped to their objects. Inherited scope searches the page
// tree; otherwise only the holder's own /Resources counts. Direct values are left out, and an
// exception empties the map.
std::map<std::string, QPDFObjectHandle> xobject_map(QPDFObjectHandle holder, ResourceScope scope)
{
    std::map<std::string, QPDFObjectHandle> map;
    try {
        QPDFObjectHandle resources =
            scope == ResourceScope::Inherited ? page_resources(holder) : resolved_dictionary(holder, "/Resources");
        QPDFObjectHandle xobjects = resolved_dictionary(resources, "/XObject");
        if (xobjects.isNull())
            return map;
        for (const auto& key : xobjects.getKeys()) {
            QPDFObjectHandle value = xobjects.getKey(key);
            if (value.isIndirect())
                map.emplace(key.substr(1), value);
        }
    } catch (const std::exception&) {
        map.clear();
    }
    return map;
}

QPDFObjectHandle new_content_stream(QPDF& qpdf, const std::string& data, StreamForm form)
{
    QPDFObjectHandle stream = qpdf.newStream();
    store_form_stream(stream, data, form);
    return stream;
}

namespace {

// The innermost DeferredDeflate of this thread, or null when Flate streams are to be compressed as
// they are stored.
thread_local DeferredDeflate* t_deferred_deflate = nullptr;

}  // namespace

// Guards nest: each remembers the one it replaces and the destructor puts it back, so they must
// end in reverse order on the thread that made them. Ending a guard does not compress; streams not
// yet passed through deflate() stay plain.
DeferredDeflate::DeferredDeflate() : m_outer(t_deferred_deflate) { t_deferred_deflate = this; }

DeferredDeflate::~DeferredDeflate() { t_deferred_deflate = m_outer; }

// Works in three steps: copy the plain data out, compress the copies in parallel, store the
// results. QPDF objects are touched only in the first and last steps, on the calling thread; the
// workers see nothing but strings.
void DeferredDeflate::deflate()
{
    std::vector<QPDFObjectHandle> streams;
    std::vector<std::string> plain;
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle& stream : m_streams) {
        // A stream that has been given a filter since it was listed is already encoded, and
        // deflating it again under a lone /FlateDecode would lose that filter.
        if (!stream.isStream() || !stream.getDict().getKey("/Filter").isNull())
            continue;
        // A stream stored twice is listed twice, but both handles lead to the same current data,
        // so one pass is enough.
        if (stream.isIndirect() && !seen.insert(stream.getObjGen()).second)
            continue;
        auto data = stream.getRawStreamData();
        plain.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        streams.push_back(stream);
    }
    m_streams.clear();
    // Each worker deflates every n-th stream; zlib keeps no state between calls. A few workers
    // suffice, and batch runs already start a process per core.
    constexpr unsigned k_most_workers = 4;
    // hardware_concurrency() may return 0, which the clamp turns into 1. There are never more
    // workers than streams, and with no streams no thread starts.
    const std::size_t workers =
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, k_most_workers), plain.size());
    // Sized before the threads start and never resized, so each worker writes to its own slots
    // without a lock.
    std::vector<Bytes> deflated(plain.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // With 10 streams and 4 workers, worker 1 takes 1, 5 and 9. The `pdf::` below is
            // needed because plain `deflate` would name this member function.
            for (std::size_t i = w; i < plain.size(); i += workers)
                deflated[i] = pdf::deflate(plain[i], 6);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Deflate failing (it only does when memory runs out) leaves the content plain.
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (!deflated[i].empty())
            streams[i].replaceStreamData(deflated[i], QPDFObjectHandle::newName("/FlateDecode"),
                                         QPDFObjectHandle::newNull());
}

// Replaces the stream's data, and its filter and parameters with it. Under a DeferredDeflate a
// Flate stream is plain until deflate() runs, so code in between must not expect /FlateDecode on
// it.
void store_form_stream(QPDFObjectHandle stream, const std::string& data, StreamForm form)
{
    if (form == StreamForm::Flate && t_deferred_deflate) {
        stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        t_deferred_deflate->m_streams.push_back(stream);
        return;
    }
    if (form == StreamForm::Flate) {
        // Deflate failing (it only does when memory runs out) leaves the content plain.
        Bytes compressed = deflate(data, 6);
        if (!compressed.empty()) {
            stream.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            return;
        }
    }
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// `data` must already be encoded with `filter`, whose name is given without the slash; nothing is
// compressed here. The parameters are cleared, so the data must decode without any.
void store_image_stream(QPDFObjectHandle stream, const std::string& data, const std::string& filter)
{
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/" + filter), QPDFObjectHandle::newNull());
}

}  // namespace pdf
