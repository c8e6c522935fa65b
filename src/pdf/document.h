// Opening, page lookup and saving of PDF documents on QPDF.
//
// A Document lives for one command. QPDF throws; nothing here lets an exception out:
// failures come back as the error texts the commands show. QPDF's warnings never print.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"

namespace pdf {

struct Document {
    std::unique_ptr<QPDF> qpdf;
    // Bytes QPDF reads from when the document was loaded from memory; QPDF does not copy them.
    std::shared_ptr<std::string> buffer;
    // The loaded file's permission bits: a saved copy takes them (never wider than rw-r--r--).
    mode_t source_mode = 0644;

    QPDF& get() { return *qpdf; }
};

// Loads a document from a regular file (anything else is refused before it is opened, so a FIFO
// cannot block the command): a strict load first; when the cross-reference start is unusable, the
// byte repairs of repair_xref_spacing and a strict load of the repaired bytes; failing that,
// QPDF's own reconstruction of the original file. The error is the last attempt's text
// (ErrorKind::InvalidDocument; ErrorKind::FileSystem when the file cannot be opened or read). A file
// that asks for a password loads as it is, its strings and streams still enciphered, so that
// refuse_encrypted refuses it and the inspection commands read its pages.
io::Result<Document> open_document(const std::string& path);

// The three repairs of stray spaces around "startxref", "%%EOF" and "xref", applied in order.
// Pure: bytes in, bytes out; a repair whose pattern is not found changes nothing.
std::string repair_xref_spacing(std::string bytes);

extern const char* const k_encrypted_refusal;

// Fails with ErrorKind::Encrypted and k_encrypted_refusal when the trailer has /Encrypt (whatever
// its value).
io::Status refuse_encrypted(Document& document);

// All page objects in page-tree order (depth first, left to right). Cycles in the tree are
// cut; a page listed twice appears twice. Does not change the document.
std::vector<QPDFObjectHandle> page_list(Document& document);

// The page with 0-based index, or "Page {} not found" with the 1-based number
// (ErrorKind::BadArgument).
io::Result<QPDFObjectHandle> find_page(Document& document, unsigned page_index);

// Writes the whole document to path through an io::AtomicFile (a failed or killed save never
// leaves a damaged file where a good one stood, nor a file beside it), with the permission bits
// of the loaded file. Streams are written as held in memory (no compression). The error is the
// system's description of the failure, or "Not a regular file" for a path that names a FIFO, a
// device or the like (ErrorKind::FileSystem); decode_budget_error() when the budget is spent.
io::Status save_document(Document& document, const std::string& path);

}  // namespace pdf
