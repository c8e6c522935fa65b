#include "redact/document_redaction.h"

#include "metadata/hidden_information.h"
#include "metadata/strip.h"
#include "pdf/document.h"
#include "redact/pipeline.h"

namespace redact {

namespace {

std::string page_label(unsigned page_index) { return "Page " + std::to_string(page_index + 1ul) + ": "; }

}  // namespace

std::expected<std::string, std::string> redact_document(const std::string& file_path, const std::string& output_path,
                                                        const DocumentRedaction& redaction)
{
    for (const auto& page : redaction.pages)
        if (page.rects.empty())
            return std::unexpected(page_label(page.page_index) + "No redaction areas specified");

    auto opened = pdf::open_document(file_path);
    if (!opened)
        return std::unexpected("Cannot open PDF: " + opened.error());
    pdf::Document document = std::move(*opened);
    if (auto refusal = pdf::refuse_encrypted(document))
        return std::unexpected(*refusal);

    pdf::StreamForm form = redaction.compress ? pdf::StreamForm::Flate : pdf::StreamForm::Plain;
    std::string summary;
    auto add = [&summary](const std::string& part) { summary += (summary.empty() ? "" : " || ") + part; };
    for (const auto& page : redaction.pages) {
        auto done = redact_page(document, page.page_index, page.rects, page.rect_opacity, form);
        if (!done)
            return std::unexpected(page_label(page.page_index) + done.error());
        add(page_label(page.page_index) + *done);
    }
    if (redaction.strip_metadata) {
        metadata::strip_pdf_metadata(document);
        add("Metadata stripped");
    }
    if (redaction.remove_hidden_information) {
        auto counts = metadata::remove_hidden_information(document, redaction.marked_texts);
        add("Hidden information: " + metadata::hidden_information_summary(counts));
    }

    if (auto error = pdf::save_document(document, output_path))
        return std::unexpected("Cannot save PDF: " + *error);
    return summary;
}

}  // namespace redact
