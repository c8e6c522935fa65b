#include "app/apply_document.h"

#include "metadata/hidden_information.h"
#include "metadata/strip.h"
#include "pdf/document.h"
#include "pdf/open_options.h"
#include "redact/pipeline.h"

namespace app {

namespace {

std::string page_label(unsigned page_index) { return "Page " + std::to_string(page_index + 1ul) + ": "; }

}  // namespace

io::Result<std::string> redact_document(const std::string& file_path, const std::string& output_path,
                                        const DocumentRedaction& redaction)
{
    for (const auto& page : redaction.pages)
        if (page.rects.empty())
            return io::fail(io::ErrorKind::BadArgument, page_label(page.page_index) + "No redaction areas specified");

    auto opened = pdf::open_to_write(file_path);
    if (!opened)
        return io::fail(std::move(opened.error()));
    pdf::Document document = std::move(*opened);

    pdf::StreamForm form = redaction.compress ? pdf::StreamForm::Flate : pdf::StreamForm::Plain;
    std::string summary;
    auto add = [&summary](const std::string& part) { summary += (summary.empty() ? "" : " || ") + part; };
    for (const auto& page : redaction.pages) {
        auto done = redact::redact_page(document, page.page_index, page.rects, page.rect_opacity, form);
        if (!done)
            return io::fail(std::move(done.error()).prefixed(page_label(page.page_index)));
        add(page_label(page.page_index) + *done);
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

    if (pdf::is_encrypted(document))
        add(pdf::open_options().remove_encryption ? "Encryption removed" : "Encryption kept");
    if (auto saved = pdf::save_document(document, output_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF: "));
    return summary;
}

}  // namespace app
