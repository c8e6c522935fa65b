#include "app/apply_document.h"

#include <filesystem>
#include <map>

#include <sys/stat.h>

#include "io/atomic_file.h"
#include "metadata/hidden_information.h"
#include "metadata/strip.h"
#include "pdf/document.h"
#include "pdf/object.h"
#include "pdf/open_options.h"
#include "redact/images.h"

namespace app {

namespace {

std::string page_label(unsigned page_index) { return "Page " + std::to_string(page_index + 1ul) + ": "; }

// A text cell: quoted, quotes doubled, and a leading character that makes a spreadsheet read a
// formula turned into plain text by an apostrophe.
std::string text_cell(const std::string& text)
{
    // Doubling the quotes keeps an inner one from ending the cell: say "hi" becomes "say ""hi""",
    // and =1+1 becomes "'=1+1". Empty text still gives a pair of quotes.
    std::string out = "\"";
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                          text[0] == '\r'))
        out += '\'';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// Where a path leads: its links followed (a link to a file not made yet too), dot segments gone.
std::filesystem::path resolved(const std::string& path)
{
    std::error_code error;
    std::filesystem::path at(path);
    // weakly_canonical does not follow a link whose target is missing, so links are followed by
    // hand first. The limit of 40 hops ends a loop of links.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(at, error); ++hops) {
        std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error)
            break;
        // A relative target counts from the link's own folder: out/log.csv leading to ../a.pdf
        // gives out/../a.pdf, which is normalized below.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    std::filesystem::path canonical = std::filesystem::weakly_canonical(at, error);
    return error ? at.lexically_normal() : canonical;
}

// Whether two paths lead to one file, whether or not it exists yet.
bool same_file(const std::string& a, const std::string& b) { return resolved(a) == resolved(b); }

}  // namespace

const char* kind_name(redact::MarkKind kind) { return kind == redact::MarkKind::Area ? "area" : "text"; }

// Only the last extension is dropped: out/a.b.pdf gives out/a.b_redaction_log.csv, in the same
// folder.
std::string default_log_path(const std::string& output_path)
{
    std::filesystem::path path(output_path);
    return path.replace_filename(path.stem().string() + "_redaction_log.csv").string();
}

// `with_text` adds the last column to the header and to each row alike. It should be the flag the
// records were made with, since add_records() fills `removed_text` only then;
// redact_document_report() passes `log_removed_text` to both.
std::string redaction_log_csv(const std::vector<RedactionRecord>& records, bool with_text)
{
    std::string csv = "page,kind,code,x,y,width,height,characters removed";
    csv += with_text ? ",removed text\r\n" : "\r\n";
    for (const auto& r : records) {
        csv += std::to_string(r.page) + ',' + kind_name(r.kind) + ',' + text_cell(r.code.value_or("")) + ',' +
               pdf::format_real(r.x) + ',' + pdf::format_real(r.y) + ',' + pdf::format_real(r.width) + ',' +
               pdf::format_real(r.height) + ',' + std::to_string(r.characters_removed);
        if (with_text)
            csv += ',' + text_cell(r.removed_text);
        csv += "\r\n";
    }
    return csv;
}

io::Result<std::string> redact_document(const std::string& file_path, const std::string& output_path,
                                        const DocumentRedaction& redaction)
{
    auto report = redact_document_report(file_path, output_path, redaction);
    if (!report)
        return io::fail(std::move(report.error()));
    return std::move(report->summary);
}

namespace {

// Refuses what would fail only after the output is written: an entry without marks, a log that
// cannot be written or would overwrite the input or the output.
io::Status check_request(const std::string& file_path, const std::string& output_path,
                         const DocumentRedaction& redaction)
{
    for (const auto& page : redaction.pages)
        if (page.rects.empty())
            return io::fail(io::ErrorKind::BadArgument, page_label(page.page_index) + "No redaction areas specified");
    if (redaction.log_path) {
        // Compared before the probe below, so that no write is begun on a path that leads to the
        // input or the output.
        if (same_file(*redaction.log_path, output_path) || same_file(*redaction.log_path, file_path))
            return io::fail(io::ErrorKind::BadArgument, "The redaction log cannot be the input or the output file");
        // Only whether begin() succeeds matters here: nothing is written to the probe, and it is
        // dropped at the end of this block.
        auto probe = io::AtomicFile::begin(*redaction.log_path, 0600);
        if (!probe)
            return io::fail(std::move(probe.error()).prefixed("Cannot write the redaction log: "));
    }
    return {};
}

// The log's line for each mark of one entry.
void add_records(DocumentReport& report, const PageMarks& page, redact::PageReport& done, bool removed_text)
{
    // `mark.mark` is the index of the mark in the entry's `rects`, so the log shows the rectangle
    // as requested. The removed text is moved out of `done`, which must not be asked for it
    // afterwards.
    for (auto& mark : done.marks) {
        const redact::RedactRect& rect = page.rects[mark.mark];
        RedactionRecord record;
        record.page = page.page_index + 1;
        record.kind = done.kind;
        // `codes` may be shorter than `rects`; a mark past its end is logged with an empty code.
        if (mark.mark < page.options.codes.size())
            record.code = page.options.codes[mark.mark];
        record.x = rect.x;
        record.y = rect.y;
        record.width = rect.width;
        record.height = rect.height;
        record.characters_removed = mark.glyphs_removed;
        if (removed_text)
            record.removed_text = std::move(mark.text_removed);
        report.records.push_back(std::move(record));
    }
}

// Every entry's marks, then the codes on their pages, then what the document as a whole is
// asked; the summary's parts in that order.
io::Status redact_loaded(pdf::Document& document, const DocumentRedaction& redaction, DocumentReport& report)
{
    pdf::StreamForm form = redaction.compress ? pdf::StreamForm::Flate : pdf::StreamForm::Plain;
    // Rewritten content is deflated once, as it finally stands.
    pdf::DeferredDeflate deflated_at_end;
    std::string& summary = report.summary;
    auto add = [&summary](const std::string& part) { summary += (summary.empty() ? "" : " || ") + part; };
    // Codes go on their pages once every entry is done: a page listed twice is read again by its
    // second entry, which must see the page's own content only.
    std::map<unsigned, pdf::OperationList> codes;
    // The pages' photos are repainted while later pages are done; all are painted before the
    // document's own steps.
    redact::ImageRedactionQueue images;
    auto unpainted = [&images]() -> io::Status {
        if (const auto& failure = images.failure())
            return io::fail(io::ErrorKind::Unsupported,
                            page_label(failure->second) + redact::unpainted_image_error(failure->first, failure->second));
        return {};
    };
    for (const auto& page : redaction.pages) {
        redact::PageOptions options = page.options;
        options.image_queue = &images;
        auto done = redact::redact_page_marks(document, page.page_index, page.rects, page.rect_opacity, options, form);
        if (auto failed = unpainted(); !failed)
            return failed;
        if (!done)
            return io::fail(std::move(done.error()).prefixed(page_label(page.page_index)));
        add(page_label(page.page_index) + done->summary);
        pdf::OperationList& page_codes = codes[page.page_index];
        page_codes.insert(page_codes.end(), std::make_move_iterator(done->codes.begin()),
                          std::make_move_iterator(done->codes.end()));
        add_records(report, page, *done, redaction.log_removed_text);
    }
    images.finish_all();
    if (auto failed = unpainted(); !failed)
        return failed;
    for (const auto& [page_index, ops] : codes) {
        if (ops.empty())
            continue;
        auto page = pdf::find_page(document, page_index);
        if (!page)
            return io::fail(std::move(page.error()));
        if (auto stamped = redact::stamp_codes(document, *page, ops, form); !stamped)
            return io::fail(std::move(stamped.error()).prefixed(page_label(page_index)));
    }
    if (redaction.strip_metadata) {
        metadata::strip_pdf_metadata(document);
        add("Metadata stripped");
    }
    if (redaction.remove_hidden_information) {
        auto counts = metadata::remove_hidden_information(document, redaction.marked_texts);
        if (!counts)
            return io::fail(std::move(counts.error()));
        add("Hidden information: " + metadata::hidden_information_summary(*counts));
    }
    deflated_at_end.deflate();
    if (pdf::is_encrypted(document))
        add(pdf::open_options().remove_encryption ? "Encryption removed" : "Encryption kept");
    return {};
}

}  // namespace

io::Result<DocumentReport> redact_document_report(const std::string& file_path, const std::string& output_path,
                                                  const DocumentRedaction& redaction)
{
    if (auto checked = check_request(file_path, output_path, redaction); !checked)
        return io::fail(std::move(checked.error()));
    auto opened = pdf::open_to_write(file_path);
    if (!opened)
        return io::fail(std::move(opened.error()));
    pdf::Document document = std::move(*opened);
    DocumentReport report;
    // A failure in any step returns before save_document(), so a half-redacted document is not
    // saved.
    if (auto done = redact_loaded(document, redaction, report); !done)
        return io::fail(std::move(done.error()));
    if (auto saved = pdf::save_document(document, output_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF: "));

    if (redaction.log_path) {
        struct stat written {};
        // The log takes the permission bits of the PDF just written: a mode of 0100644 masked with
        // 0777 gives 0644. If the output cannot be examined, the log is readable by its owner
        // only.
        mode_t mode = ::stat(output_path.c_str(), &written) == 0 ? written.st_mode & 0777 : 0600;
        // By now the output exists, so a failure here returns an error although the PDF was saved;
        // the message says so, and the caller gets no report.
        if (auto logged = io::write_file_atomically(*redaction.log_path,
                                                    redaction_log_csv(report.records, redaction.log_removed_text), mode);
            !logged)
            return io::fail(std::move(logged.error()).prefixed("The redacted PDF was written, but not its log: "));
    }
    return report;
}

}  // namespace app
