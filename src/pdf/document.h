// Opening, page lookup and saving of PDF documents on QPDF.
//
// A Document lives for one command. QPDF throws; nothing here lets an exception out:
// failures come back as the error texts the commands show. QPDF's warnings never print.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "io/regular_file.h"
#include "io/result.h"

namespace pdf {

class FontCache;

struct Document {
    std::unique_ptr<QPDF> qpdf;
    // Bytes QPDF reads from when the document was loaded from memory; QPDF does not copy them.
    std::shared_ptr<std::string> buffer;
    // The loaded file's permission bits: a saved copy takes them (never wider than rw-r--r--).
    mode_t source_mode = 0644;
    // Loaded without its password: strings and streams are still enciphered, so only the
    // structure (page sizes, say) may be read, and nothing may be written from it.
    bool locked = false;
    // The loaded file and its state when it was opened: a save checks it again before it puts
    // anything in place, since QPDF reads stream data from the file while it writes.
    std::string source_path{};
    std::optional<io::FileIdentity> source_identity{};
    // The fonts read so far, by font object: every walk over the document's pages reads each
    // font once (nothing here rewrites a font).
    std::shared_ptr<FontCache> font_cache{};
    // How many pages list each content stream in their /Contents, counted on first use. Writers
    // that give a page a stream of its own need not count it: a stream no page is counted for is
    // drawn by the page that was given it alone. A writer that lets pages share a stream must.
    std::shared_ptr<std::map<QPDFObjGen, unsigned>> content_users{};
    // The page objects in page-tree order, kept from the first whole walk (page_list): nothing
    // in the program adds, removes or moves a page.
    std::shared_ptr<std::vector<QPDFObjectHandle>> pages{};

    QPDF& get() { return *qpdf; }
    FontCache& fonts();
};

// Loads a document from a regular file (anything else is refused before it is opened, so a FIFO
// cannot block the command): a strict load first; when the cross-reference start is unusable, the
// byte repairs of repair_xref_spacing and a strict load of the repaired bytes; failing that,
// QPDF's own reconstruction of the original file. The error is the last attempt's text
// (ErrorKind::InvalidDocument; ErrorKind::FileSystem when the file cannot be opened or read).
// The password is the running command's (open_options.h). An encrypted file opens with it, or
// with the empty user password (a restricted file); given and wrong, it fails with
// k_wrong_password. A file that asks for a password and was given none loads locked, its
// strings and streams still enciphered, so that refuse_locked refuses it and the inspection
// commands read its pages.
io::Result<Document> open_document(const std::string& path);

// open_document for a command that writes from the file: the error prefixed with "Cannot open
// PDF: ", and a document loaded locked (without its password) refused with k_password_needed.
io::Result<Document> open_to_write(const std::string& path);

// The three repairs of stray spaces around "startxref", "%%EOF" and "xref", applied in order.
// Pure: bytes in, bytes out; a repair whose pattern is not found changes nothing.
std::string repair_xref_spacing(std::string bytes);

extern const char* const k_password_needed;
extern const char* const k_wrong_password;
extern const char* const k_input_changed;

// Fails with ErrorKind::Encrypted and k_password_needed when the document was loaded locked.
io::Status refuse_locked(const Document& document);

// Whether the document is encrypted (restricted files included).
bool is_encrypted(Document& document);

// All page objects in page-tree order (depth first, left to right). Cycles in the tree are
// cut; a page listed twice appears twice. Does not change the document; the tree is walked once
// per document.
std::vector<QPDFObjectHandle> page_list(Document& document);

// The page with 0-based index, or "Page {} not found" with the 1-based number
// (ErrorKind::BadArgument).
io::Result<QPDFObjectHandle> find_page(Document& document, unsigned page_index);

// Writes the whole document to path through an io::AtomicFile (a failed or killed save never
// leaves a damaged file where a good one stood, nor a file beside it), with the permission bits
// of the loaded file. Streams are written as held in memory (no compression). An encrypted input
// gives an output with the same encryption (method, permissions, passwords) unless the running
// command asked to remove it. The output is read back before it is put in place: it must load
// (with the same password) and hold as many pages. The error is the system's description of the
// failure, or "Not a regular file" for a path that names a FIFO, a device or the like
// (ErrorKind::FileSystem); decode_budget_error() when the budget is spent; k_password_needed for
// a locked document; k_input_changed when the loaded file changed while the command ran.
io::Status save_document(Document& document, const std::string& path);

}  // namespace pdf
