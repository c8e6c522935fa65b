// Opening, page lookup and saving of PDF documents on QPDF.
//
// A Document lives for one command. QPDF throws; nothing here lets an exception out:
// failures come back as the error texts the commands show. QPDF's warnings never print.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdf {

struct Document {
    std::unique_ptr<QPDF> qpdf;
    // Bytes QPDF reads from when the document was loaded from memory; QPDF does not copy them.
    std::shared_ptr<std::string> buffer;

    QPDF& get() { return *qpdf; }
};

// Loads a document: a strict load first; when the cross-reference start is unusable, the
// byte repairs of repair_xref_spacing and a strict load of the repaired bytes; failing that,
// QPDF's own reconstruction of the original file. The error is the last attempt's text.
std::expected<Document, std::string> open_document(const std::string& path);

// The three repairs of stray spaces around "startxref", "%%EOF" and "xref", applied in order.
// Pure: bytes in, bytes out; a repair whose pattern is not found changes nothing.
std::string repair_xref_spacing(std::string bytes);

extern const char* const k_encrypted_refusal;

// The refusal text when the trailer has /Encrypt (whatever its value), else nothing.
std::optional<std::string> refuse_encrypted(Document& document);

// All page objects in page-tree order (depth first, left to right). Cycles in the tree are
// cut; a page listed twice appears twice. Does not change the document.
std::vector<QPDFObjectHandle> page_list(Document& document);

// The page with 0-based index, or "Page {} not found" with the 1-based number.
std::expected<QPDFObjectHandle, std::string> find_page(Document& document, unsigned page_index);

// Writes the whole document to path: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a failed save never leaves a damaged file where a good one
// stood. Streams are written as held in memory (no compression). The error is the system's
// description of the failure.
std::optional<std::string> save_document(Document& document, const std::string& path);

// "No such file or directory (os error 2)": the system's description of errno value.
std::string os_error_text(int error_number);

}  // namespace pdf
