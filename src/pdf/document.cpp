#include "pdf/document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "pdf/fonts.h"
#include "pdf/open_options.h"
#include "pdf/memory_budget.h"
#include "io/os_error.h"
#include "io/regular_file.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdf {

const char* const k_password_needed = "This PDF needs a password to open. Give its password to redact it.";
const char* const k_wrong_password = "The password is not correct.";
const char* const k_input_changed =
    "The file changed on the disk while it was being read; nothing was written. Try again once nothing else writes it.";

namespace {

std::unique_ptr<QPDF> new_qpdf(bool recovery)
{
    auto qpdf = std::make_unique<QPDF>();
    // Warnings belong to the document, never to stderr.
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    qpdf->setLogger(logger);
    qpdf->setSuppressWarnings(true);
    qpdf->setAttemptRecovery(recovery);
    return qpdf;
}

// Once the cross-reference table is read (without QPDF's rebuilding, so that the repairs of its
// spacing come first), objects are read as viewers read them: a stream whose /Length is missing
// or wrong is measured to its "endstream", and an object not where the table says is looked for.
// Without this, such a page reads as empty: its text would be neither seen nor kept.
void read_objects_as_viewers_do(QPDF& qpdf) { qpdf.setAttemptRecovery(true); }

// The cross-reference table's start is unusable: missing ("can't find startxref", as in a file
// written without a table, which readers rebuild) or pointing at no table.
bool is_xref_start_failure(const QPDFExc& e)
{
    const std::string& detail = e.getMessageDetail();
    return e.getErrorCode() == qpdf_e_damaged_pdf &&
           (detail.find("xref not found") != std::string::npos || detail.find("can't find startxref") != std::string::npos);
}

io::Result<Document> load_memory(const std::shared_ptr<std::string>& bytes, const std::string& path, bool recovery,
                                 mode_t mode)
{
    try {
        Document document{new_qpdf(recovery), bytes};
        document.source_mode = mode;
        const std::string& password = open_options().password;
        document.qpdf->processMemoryFile(path.c_str(), bytes->data(), bytes->size(),
                                         password.empty() ? nullptr : password.c_str());
        read_objects_as_viewers_do(*document.qpdf);
        return document;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return io::fail(io::ErrorKind::Encrypted,
                            open_options().password.empty() ? k_password_needed : k_wrong_password);
        return io::fail(io::ErrorKind::InvalidDocument, e.what());
    } catch (const std::exception& e) {
        return io::fail(io::ErrorKind::InvalidDocument, e.what());
    }
}

// The last occurrence of needle lying wholly within the final `window` bytes of data.
std::size_t last_within(const std::string& data, std::string_view needle, std::size_t window)
{
    std::size_t pos = data.rfind(needle);
    if (pos == std::string::npos)
        return pos;
    std::size_t start = data.size() > window ? data.size() - window : 0;
    return pos >= start ? pos : std::string::npos;
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Removes the spaces at `from` when one or more are followed by a line end.
void drop_spaces_before_line_end(std::string& data, std::size_t from)
{
    std::size_t end = from;
    while (end < data.size() && data[end] == ' ')
        ++end;
    if (end > from && end < data.size() && is_line_end(data[end]))
        data.erase(from, end - from);
}

// The output file's stream. Every few megabytes it asks the kernel to start writing what came
// before to the disk, so the disk works while the rest is produced and the final fsync has
// little left to wait for (a 300 MB save otherwise waits for all of it at the end).
struct EarlyWriteback {
    int fd;
    off_t written = 0;
    off_t started = 0;
    static constexpr off_t k_step = off_t(8) << 20;
};

ssize_t early_writeback_write(void* cookie, const char* data, size_t size)
{
    auto& out = *static_cast<EarlyWriteback*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(out.fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;  // errno tells why; the stream's error indicator is set
        }
        done += size_t(n);
    }
    out.written += off_t(size);
    if (out.written - out.started >= EarlyWriteback::k_step) {
        ::sync_file_range(out.fd, out.started, out.written - out.started, SYNC_FILE_RANGE_WRITE);
        out.started = out.written;
    }
    return ssize_t(size);
}

// The descriptor belongs to the AtomicFile; closing the stream leaves it open.
int early_writeback_close(void*)
{
    return 0;
}

// A key of zeros: QPDF then loads an encrypted file whatever its password, deciphering nothing
// correctly, which is what the commands need (dictionaries and numbers are never enciphered).
const char* const k_no_key = "0000000000000000000000000000000000000000000000000000000000000000";

// Why a load failed: an error, or nothing when the cross-reference start is unusable and the
// byte repairs come next. A damaged file (a bad table entry, a number out of range, anything
// QPDF refuses past the table's start) may still be read through QPDF's reconstruction of the
// table, as viewers read it; its error stands when that fails too.
struct LoadFailure {
    std::optional<io::Error> error;
    bool damaged = false;
};

// Files up to this size are read whole before QPDF parses them: QPDF then never reads the file
// again, so a file rewritten while a command runs cannot send its reading astray (QPDF rebuilding
// its table over bytes that change under it can loop for as long as they do), and reading from
// memory spares a system call for every seek. Larger files are read as QPDF needs them; their
// save still finds a file that changed (k_input_changed).
constexpr off_t k_read_whole_limit = off_t(256) << 20;

// Loads the opened file through QPDF. With `any_password` a file that asks for a password loads
// with its strings and streams still enciphered.
std::expected<Document, LoadFailure> load_file(const io::OpenedFile& file, const std::string& path, bool any_password)
{
    auto system_failure = [&path](int error_number) {
        return std::unexpected(
            LoadFailure{io::Error{io::ErrorKind::FileSystem, "open " + path + ": " + std::strerror(error_number)}});
    };
    try {
        std::shared_ptr<std::string> bytes;
        FILE* stream = nullptr;
        if (file.size <= k_read_whole_limit) {
            auto read = io::read_all(file);
            if (!read)
                return std::unexpected(LoadFailure{std::move(read.error()).prefixed("open " + path + ": ")});
            bytes = std::make_shared<std::string>(std::move(*read));
        } else {
            int copy = ::dup(file.fd.get());
            if (copy < 0)
                return system_failure(errno);
            stream = ::fdopen(copy, "rb");
            if (!stream) {
                int error_number = errno;
                ::close(copy);
                return system_failure(error_number);
            }
        }
        Document document{new_qpdf(false), bytes};
        document.source_mode = file.mode;
        document.locked = any_password;
        const std::string& password = open_options().password;
        if (any_password)
            document.qpdf->setPasswordIsHexKey(true);
        const char* key = any_password ? k_no_key : password.empty() ? nullptr : password.c_str();
        if (bytes)
            document.qpdf->processMemoryFile(path.c_str(), bytes->data(), bytes->size(), key);
        else
            document.qpdf->processFile(path.c_str(), stream, true, key);
        read_objects_as_viewers_do(*document.qpdf);
        return document;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password && !any_password) {
            if (!open_options().password.empty())
                return std::unexpected(LoadFailure{io::Error{io::ErrorKind::Encrypted, k_wrong_password}});
            return load_file(file, path, true);
        }
        if (e.getErrorCode() == qpdf_e_password || e.getErrorCode() == qpdf_e_system)
            return std::unexpected(LoadFailure{io::Error{io::ErrorKind::InvalidDocument, e.what()}});
        if (!is_xref_start_failure(e))
            return std::unexpected(LoadFailure{io::Error{io::ErrorKind::InvalidDocument, e.what()}, true});
        return std::unexpected(LoadFailure());  // the repairs come next
    } catch (const QPDFSystemError& e) {
        return std::unexpected(LoadFailure{io::Error{io::ErrorKind::InvalidDocument, e.what()}});
    } catch (const std::exception& e) {
        return std::unexpected(LoadFailure{io::Error{io::ErrorKind::InvalidDocument, e.what()}, true});
    }
}

}  // namespace

std::string repair_xref_spacing(std::string data)
{
    // a. Spaces after "startxref".
    if (std::size_t pos = last_within(data, "startxref", 512); pos != std::string::npos)
        drop_spaces_before_line_end(data, pos + 9);

    // b. Spaces before the line end that precedes "%%EOF".
    if (std::size_t pos = last_within(data, "%%EOF", 100); pos != std::string::npos && pos > 0 &&
                                                             is_line_end(data[pos - 1])) {
        std::size_t line_end = pos - 1;
        std::size_t start = line_end;
        while (start > 0 && data[start - 1] == ' ')
            --start;
        data.erase(start, line_end - start);
    }

    // c. Spaces after the "xref" keyword at the offset that "startxref" gives.
    if (std::size_t eof = last_within(data, "%%EOF", 512); eof != std::string::npos) {
        std::size_t window_start = eof > 40 ? eof - 40 : 0;
        std::size_t sx = data.rfind("startxref", eof);
        // "wholly within the 40 bytes before %%EOF"
        while (sx != std::string::npos && sx + 9 > eof)
            sx = sx == 0 ? std::string::npos : data.rfind("startxref", sx - 1);
        if (sx != std::string::npos && sx >= window_start) {
            std::size_t p = sx + 9;
            while (p < data.size() && !(data[p] >= '0' && data[p] <= '9'))
                ++p;
            std::uint64_t offset = 0;
            bool any = false, overflow = false;
            while (p < data.size() && data[p] >= '0' && data[p] <= '9') {
                any = true;
                std::uint64_t digit = static_cast<std::uint64_t>(data[p] - '0');
                if (offset > (UINT64_MAX - digit) / 10) {
                    overflow = true;
                    break;
                }
                offset = offset * 10 + digit;
                ++p;
            }
            if (any && !overflow && offset < data.size() && data.size() - offset >= 4 &&
                data.compare(offset, 4, "xref") == 0)
                drop_spaces_before_line_end(data, offset + 4);
        }
    }
    return data;
}

namespace {

io::Result<Document> load_any(const io::OpenedFile& file, const std::string& path)
{
    auto first = load_file(file, path, false);
    if (first)
        return std::move(*first);
    LoadFailure failure = std::move(first.error());
    if (failure.error && !failure.damaged)
        return io::fail(std::move(*failure.error));

    auto original = io::read_all(file);
    if (!original)
        return io::fail(std::move(original.error()));
    if (!failure.damaged) {
        auto repaired = std::make_shared<std::string>(repair_xref_spacing(*original));
        auto second = load_memory(repaired, path, false, file.mode);
        if (second)
            return second;
    }
    // Last resort: QPDF's own reconstruction of the cross-reference table.
    auto rebuilt = load_memory(std::make_shared<std::string>(std::move(*original)), path, true, file.mode);
    if (rebuilt || !failure.error || rebuilt.error().kind == io::ErrorKind::Encrypted)
        return rebuilt;
    return io::fail(std::move(*failure.error));
}

}  // namespace

FontCache& Document::fonts()
{
    if (!font_cache)
        font_cache = std::make_shared<FontCache>();
    return *font_cache;
}

io::Result<Document> open_document(const std::string& path)
{
    auto file = io::open_regular_file(path);
    if (!file)
        return io::fail(io::ErrorKind::FileSystem, "open " + path + ": " + file.error().reason());
    auto loaded = load_any(*file, path);
    if (loaded) {
        loaded->source_path = path;
        loaded->source_identity = file->identity;
    }
    return loaded;
}

io::Result<Document> open_to_write(const std::string& path)
{
    auto opened = open_document(path);
    if (!opened)
        return io::fail(std::move(opened.error()).prefixed("Cannot open PDF: "));
    if (auto refusal = refuse_locked(*opened); !refusal)
        return io::fail(std::move(refusal.error()));
    return opened;
}

io::Status refuse_locked(const Document& document)
{
    if (document.locked)
        return io::fail(io::ErrorKind::Encrypted, k_password_needed);
    return {};
}

bool is_encrypted(Document& document)
{
    try {
        return document.qpdf->isEncrypted();
    } catch (const std::exception&) {
        return document.locked;
    }
}

namespace {

// Walks the page tree depth first, left to right, handing each page to `visit` until it answers
// false. Cycles in the tree are cut; a page listed twice is visited twice. Only the nodes up to
// the last page visited are read, so looking up an early page of a huge file stays cheap.
bool walk_pages(QPDFObjectHandle node, const std::function<bool(QPDFObjectHandle)>& visit, std::set<QPDFObjGen>& path,
                int depth)
{
    if (depth > 512 || !node.isDictionary())
        return true;
    QPDFObjectHandle kids = node.getKey("/Kids");
    bool is_pages = kids.isArray() && !(node.getKey("/Type").isNameAndEquals("/Page"));
    if (!is_pages)
        return visit(node);
    QPDFObjGen og = node.getObjGen();
    if (og.isIndirect()) {
        if (path.count(og))
            return true;  // a cycle in the page tree
        path.insert(og);
    }
    bool more = true;
    for (int i = 0; more && i < kids.getArrayNItems(); ++i)
        more = walk_pages(kids.getArrayItem(i), visit, path, depth + 1);
    if (og.isIndirect())
        path.erase(og);
    return more;
}

void walk_document_pages(Document& document, const std::function<bool(QPDFObjectHandle)>& visit)
{
    try {
        QPDFObjectHandle root = document.qpdf->getRoot();
        std::set<QPDFObjGen> path;
        walk_pages(root.getKey("/Pages"), visit, path, 0);
    } catch (const std::exception&) {
    }
}

// The document's pages, walked once.
const std::vector<QPDFObjectHandle>& pages_of(Document& document)
{
    if (!document.pages) {
        auto pages = std::make_shared<std::vector<QPDFObjectHandle>>();
        walk_document_pages(document, [&](QPDFObjectHandle page) {
            pages->push_back(page);
            return true;
        });
        document.pages = std::move(pages);
    }
    return *document.pages;
}

}  // namespace

std::vector<QPDFObjectHandle> page_list(Document& document)
{
    return pages_of(document);
}

io::Result<QPDFObjectHandle> find_page(Document& document, unsigned page_index)
{
    // Once the whole tree has been walked its list serves; until then the walk stops at the
    // page, so that reading the first page of a long document does not read every page.
    std::optional<QPDFObjectHandle> found;
    if (document.pages) {
        if (page_index < document.pages->size())
            found = (*document.pages)[page_index];
    } else {
        unsigned index = 0;
        walk_document_pages(document, [&](QPDFObjectHandle page) {
            if (index++ == page_index)
                found = page;
            return !found;
        });
    }
    if (found)
        return *found;
    return io::fail(io::ErrorKind::BadArgument,
                    "Page " + std::to_string(static_cast<unsigned long>(page_index) + 1) + " not found");
}

namespace {

// Loads the written output from its descriptor as the next reader will: a file that does not
// load with the same password, or has lost pages, is never put in place.
io::Status read_back(int fd, const std::string& path, std::size_t pages)
{
    auto unreadable = [](const std::string& why) {
        return io::fail(io::ErrorKind::Internal, "The written file could not be read back (" + why + "); nothing was written");
    };
    // The written file is still this command's own (not yet in place), so it is read through a
    // mapping: no copy, and no system call for each of the reader's seeks.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return io::fail(io::ErrorKind::FileSystem, io::os_error_text(errno));
    if (info.st_size <= 0)
        return unreadable("the file is empty");
    auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return io::fail(io::ErrorKind::FileSystem, io::os_error_text(errno));
    std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [size](void* p) { ::munmap(p, size); });
    try {
        Document written{new_qpdf(false), nullptr};
        const std::string& password = open_options().password;
        written.qpdf->processMemoryFile(path.c_str(), static_cast<const char*>(mapped), size,
                                        password.empty() ? nullptr : password.c_str());
        if (page_list(written).size() != pages)
            return unreadable("pages are missing");
    } catch (const std::exception& e) {
        return unreadable(e.what());
    }
    return {};
}

}  // namespace

io::Status save_document(Document& document, const std::string& path)
{
    // Streams cut short by the decode budget, or content whose reading stopped at the command's
    // memory, must not be written as if they were whole.
    if (auto spent = spent_budget())
        return io::fail(std::move(*spent));
    // Strings and streams still enciphered would be enciphered again: a file no one can open.
    if (auto refusal = refuse_locked(document); !refusal)
        return refusal;
    auto target = io::AtomicFile::begin(path, io::derived_mode(document.source_mode));
    if (!target)
        return io::fail(std::move(target.error()));
    auto system_failure
        = [](int error_number) { return io::fail(io::ErrorKind::FileSystem, io::os_error_text(error_number)); };
    EarlyWriteback output{target->fd()};
    FILE* file = ::fopencookie(&output, "wb", {nullptr, early_writeback_write, nullptr, early_writeback_close});
    if (!file)
        return system_failure(errno);
    std::setvbuf(file, nullptr, _IOFBF, 8192);
    errno = 0;
    try {
        QPDFWriter writer(*document.qpdf);
        writer.setOutputFile(target->target().c_str(), file, false);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // Kept by default: the same method, permissions and passwords as the input.
        writer.setPreserveEncryption(!open_options().remove_encryption);
        writer.write();
    } catch (const QPDFSystemError& e) {
        std::fclose(file);
        return system_failure(e.getErrno());
    } catch (const std::exception& e) {
        // The writer met an object or stream it cannot write.
        std::fclose(file);
        return io::fail(io::ErrorKind::InvalidDocument, e.what());
    }
    // QPDF's final flush ignores a failed write (disk full, file too large); it shows only in
    // the stream's error indicator, and the file would otherwise be put in place.
    if (std::ferror(file) || std::fflush(file) != 0) {
        int err = errno != 0 ? errno : EIO;
        std::fclose(file);
        return system_failure(err);
    }
    std::fclose(file);
    if (auto readable = read_back(target->fd(), path, page_list(document).size()); !readable)
        return readable;
    if (document.source_identity && io::identity_of(document.source_path) != document.source_identity)
        return io::fail(io::ErrorKind::FileSystem, k_input_changed);
    return target->commit();
}

}  // namespace pdf
