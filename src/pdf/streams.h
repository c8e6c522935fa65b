// Content streams, resources and stream decoding on a loaded document.
//
// Readers never change the document and never fail: a missing key, an object of the wrong
// kind or a dangling reference gives an empty result. Only decode_all_streams and the
// store_* writers change the document.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "io/result.h"
#include "pdf/document.h"

namespace pdf {

// Decodes in place every non-image stream whose filters are all FlateDecode or LZWDecode
// (with predictors). Damaged data keeps what decoded before the damage; a stream that yields
// nothing keeps its data and dictionary.
void decode_all_streams(Document& document);

// The references in the page's /Contents, in order (non-references skipped, not followed).
std::vector<QPDFObjectHandle> page_content_ids(QPDFObjectHandle page);

// The decoded data of a content stream (page content, form XObject, appearance stream).
// FlateDecode, ASCII85Decode and ASCIIHexDecode are undone by this program's decoders (damaged
// deflate data gives the bytes before the damage); any other chain QPDF can undo (LZWDecode,
// RunLengthDecode, predictors) is undone by QPDF. The error says why the data cannot be read
// (ErrorKind::InvalidDocument; decode_budget_error() once the budget is spent).
io::Result<std::string> content_stream_data(QPDFObjectHandle stream);

// The operations of one stream: content_stream_data parsed; an empty list on any failure.
OperationList decode_content_stream(QPDFObjectHandle stream);

// "4 0 R": how error texts name an object.
std::string object_label(QPDFObjectHandle object);

// The page's operations: its content streams joined into one token stream and parsed once.
OperationList page_operations(QPDFObjectHandle page);

// The data of each content stream of the page, decoded where it can be (else as stored), joined
// with one line feed between.
std::string joined_page_content(QPDFObjectHandle page);

// The page's /Resources, or the nearest one up its /Parent chain; a null handle when none.
QPDFObjectHandle page_resources(QPDFObjectHandle page);

enum class ResourceScope {
    Inherited,  // a page: its own /Resources, else the nearest up its /Parent chain
    Own,        // a form XObject or appearance stream: its own /Resources only
};

// Names (without the slash) of the /Resources /XObject entries that hold references; entries
// with direct values are skipped.
std::map<std::string, QPDFObjectHandle> xobject_map(QPDFObjectHandle holder, ResourceScope scope);

// A dictionary entry, following references; a null handle when absent or not a dictionary.
QPDFObjectHandle resolved_dictionary(QPDFObjectHandle holder, const std::string& key);

// Whether the object keeps the document together: the catalog, or a dictionary whose /Type is
// /Catalog, /Pages or /Page. Deleting one because a damaged or hostile entry points at it would
// leave a file that no reader opens.
bool is_document_structure(QPDF& qpdf, QPDFObjectHandle object);

// The stream's data as stored (after decode_all_streams: usually decoded); empty on failure.
std::string raw_stream_data(QPDFObjectHandle stream);

// The names in a stream's /Filter: a name gives one, an array its name elements in order;
// abbreviated names written out (full_filter_name).
std::vector<std::string> stream_filters(QPDFObjectHandle stream);

// How rewritten content is stored: as it is, or deflated under /Filter /FlateDecode.
enum class StreamForm { Plain, Flate };

// Rewritten streams: the three stored forms.
// A fresh stream holding only /Length, the given content and, for Flate, its /Filter (page content).
QPDFObjectHandle new_content_stream(QPDF& qpdf, const std::string& data, StreamForm form = StreamForm::Plain);
// Replaces a stream's data, removing /Filter and /DecodeParms and, for Flate, setting /Filter
// /FlateDecode (rewritten form XObject).
void store_form_stream(QPDFObjectHandle stream, const std::string& data, StreamForm form = StreamForm::Plain);
// Replaces a stream's data, setting /Filter to the filter of the new data (redacted image).
void store_image_stream(QPDFObjectHandle stream, const std::string& data, const std::string& filter);

// While one is alive on a thread, the streams stored there in the Flate form are stored as they
// are and listed; deflate() then deflates them all at once, spread over the cores, as they last
// stood. A document's steps that rewrite a stream twice (two marks' passes over one page) then
// neither deflate the first version nor inflate it again to read it. Dropped without deflate(),
// the streams stay plain.
class DeferredDeflate {
public:
    DeferredDeflate();
    DeferredDeflate(const DeferredDeflate&) = delete;
    DeferredDeflate& operator=(const DeferredDeflate&) = delete;
    ~DeferredDeflate();

    // Each listed stream that is still a stream without a /Filter gets its data deflated under
    // /Filter /FlateDecode.
    void deflate();

private:
    friend void store_form_stream(QPDFObjectHandle stream, const std::string& data, StreamForm form);
    std::vector<QPDFObjectHandle> m_streams;
    DeferredDeflate* m_outer;
};

}  // namespace pdf
