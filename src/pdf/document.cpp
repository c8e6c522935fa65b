#include "pdf/document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdf {

const char* const k_encrypted_refusal =
    "This PDF is encrypted and cannot be redacted (AES encryption not supported).\n\n"
    "To remove the protection: open in Chrome \u2192 Print \u2192 Save as PDF, then try again.";

std::string os_error_text(int error_number)
{
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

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

bool is_xref_start_failure(const QPDFExc& e)
{
    return e.getErrorCode() == qpdf_e_damaged_pdf && e.getMessageDetail().find("xref not found") != std::string::npos;
}

std::expected<std::string, std::string> read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(os_error_text(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(os_error_text(errno));
    return bytes;
}

std::expected<Document, std::string> load_memory(std::shared_ptr<std::string> bytes, const std::string& path,
                                                 bool recovery)
{
    try {
        Document document{new_qpdf(recovery), bytes};
        document.qpdf->processMemoryFile(path.c_str(), bytes->data(), bytes->size());
        return document;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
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

int early_writeback_close(void* cookie)
{
    auto* out = static_cast<EarlyWriteback*>(cookie);
    int result = ::close(out->fd);
    delete out;
    return result;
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

std::expected<Document, std::string> open_document(const std::string& path)
{
    try {
        Document document{new_qpdf(false), nullptr};
        document.qpdf->processFile(path.c_str());
        return document;
    } catch (const QPDFExc& e) {
        if (!is_xref_start_failure(e))
            return std::unexpected(std::string(e.what()));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }

    auto original = read_whole_file(path);
    if (!original)
        return std::unexpected(original.error());
    auto repaired = std::make_shared<std::string>(repair_xref_spacing(*original));
    auto second = load_memory(repaired, path, false);
    if (second)
        return second;
    // Last resort: QPDF's own reconstruction of the cross-reference table.
    return load_memory(std::make_shared<std::string>(std::move(*original)), path, true);
}

std::optional<std::string> refuse_encrypted(Document& document)
{
    try {
        if (document.qpdf->getTrailer().hasKey("/Encrypt"))
            return std::string(k_encrypted_refusal);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

void collect_pages(QPDFObjectHandle node, std::vector<QPDFObjectHandle>& pages, std::set<QPDFObjGen>& path,
                   int depth)
{
    if (depth > 512 || !node.isDictionary())
        return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    bool is_pages = kids.isArray() && !(node.getKey("/Type").isNameAndEquals("/Page"));
    if (!is_pages) {
        pages.push_back(node);
        return;
    }
    QPDFObjGen og = node.getObjGen();
    if (og.isIndirect()) {
        if (path.count(og))
            return;  // a cycle in the page tree
        path.insert(og);
    }
    for (int i = 0; i < kids.getArrayNItems(); ++i)
        collect_pages(kids.getArrayItem(i), pages, path, depth + 1);
    if (og.isIndirect())
        path.erase(og);
}

}  // namespace

std::vector<QPDFObjectHandle> page_list(Document& document)
{
    std::vector<QPDFObjectHandle> pages;
    try {
        QPDFObjectHandle root = document.qpdf->getRoot();
        std::set<QPDFObjGen> path;
        collect_pages(root.getKey("/Pages"), pages, path, 0);
    } catch (const std::exception&) {
    }
    return pages;
}

std::expected<QPDFObjectHandle, std::string> find_page(Document& document, unsigned page_index)
{
    auto pages = page_list(document);
    if (page_index < pages.size())
        return pages[page_index];
    return std::unexpected("Page " + std::to_string(static_cast<unsigned long>(page_index) + 1) + " not found");
}

std::optional<std::string> save_document(Document& document, const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    // Through a symbolic link the file it leads to is replaced; the link stays a link.
    std::error_code link_error;
    if (fs::is_symlink(target, link_error)) {
        fs::path resolved = fs::canonical(target, link_error);
        if (!link_error)
            target = resolved;
    }
    // A file that the user may not write in place is not replaced either, even where the folder
    // would allow renaming a new file over it (a read-only file in a shared folder). The probe
    // neither creates nor truncates anything.
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            return os_error_text(errno);
        ::close(probe);
    }
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return os_error_text(errno);
    std::string temp(name.data());

    auto fail = [&](std::string text) -> std::optional<std::string> {
        ::unlink(temp.c_str());
        return text;
    };

    // The new file gets the target's owner and permissions, or the usual ones for a new file
    // (only root may give a file away; for others the owner is theirs already).
    mode_t mode;
    if (exists) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Not permitted: the file keeps the saving user as its owner.
        }
        mode = existing.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    auto* output = new EarlyWriteback{fd};
    FILE* file = ::fopencookie(output, "wb", {nullptr, early_writeback_write, nullptr, early_writeback_close});
    if (!file) {
        int err = errno;
        ::close(fd);
        delete output;
        return fail(os_error_text(err));
    }
    std::setvbuf(file, nullptr, _IOFBF, 8192);
    errno = 0;
    try {
        QPDFWriter writer(*document.qpdf);
        writer.setOutputFile(temp.c_str(), file, false);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const QPDFSystemError& e) {
        std::fclose(file);
        return fail(os_error_text(e.getErrno()));
    } catch (const std::exception& e) {
        std::fclose(file);
        return fail(e.what());
    }
    // QPDF's final flush ignores a failed write (disk full, file too large); it shows only in
    // the stream's error indicator, and the file would otherwise be renamed over the target.
    if (std::ferror(file)) {
        int err = errno != 0 ? errno : EIO;
        std::fclose(file);
        return fail(os_error_text(err));
    }
    if (std::fflush(file) != 0 || ::fsync(fd) != 0) {
        int err = errno;
        std::fclose(file);
        return fail(os_error_text(err));
    }
    if (std::fclose(file) != 0)
        return fail(os_error_text(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(os_error_text(errno));
    return std::nullopt;
}

}  // namespace pdf
