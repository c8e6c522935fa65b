// The redact_document command: the whole apply on one loaded document. Every listed page is
// redacted as redact_areas redacts it, the metadata stripped and the hidden information removed
// when asked, and the document saved once. Only the streams a step reads are decoded, and
// streams no step changes are written back as they came.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/result.h"
#include "redact/pipeline.h"
#include "redact/rect.h"

namespace app {

// One redact_areas call's worth: the marks of one page and the opacity of their boxes, with
// what may say more than the opacity: their kind, the boxes' colour and the marks' reason codes.
struct PageMarks {
    unsigned page_index = 0;  // 0-based
    std::vector<redact::RedactRect> rects;
    float rect_opacity = 1;
    redact::PageOptions options{};
};

struct DocumentRedaction {
    std::vector<PageMarks> pages;  // applied in this order; a page may be listed more than once
    bool strip_metadata = false;
    bool remove_hidden_information = false;
    std::vector<std::string> marked_texts;  // for the removal of hidden information
    bool compress = true;                   // rewritten streams deflated (FlateDecode)
    // The redaction log (CSV), written after the output; nothing: no log.
    std::optional<std::string> log_path;
    bool log_removed_text = false;          // the log (and the records) carry the text removed
};

// One mark as applied: where it was, what it was for and what it took.
struct RedactionRecord {
    unsigned page = 0;  // 1-based
    redact::MarkKind kind = redact::MarkKind::Area;
    std::optional<std::string> code;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::size_t characters_removed = 0;
    std::string removed_text;  // empty unless asked for
};

struct DocumentReport {
    std::string summary;
    std::vector<RedactionRecord> records;  // per mark, in the order of the pages and their marks
};

// "Page 1: <summary> || Page 3: <summary> || Metadata stripped || Hidden information: <summary>":
// the redact_areas summary of each entry of `pages` with its 1-based page number, in order, then
// one part for each removal asked for. Errors: the first failing step's text, a page's prefixed
// with "Page N: "; "Cannot open PDF: {}", "Cannot save PDF: {}". Nothing is written on an error.
io::Result<std::string> redact_document(const std::string& file_path, const std::string& output_path,
                                        const DocumentRedaction& redaction);

// The same, with the record of every mark. Reason codes are drawn in their boxes once every entry
// is applied and checked. With a log path, the log is written after the output, atomically and
// with the output's permission bits; a log path that cannot be written fails before anything is.
io::Result<DocumentReport> redact_document_report(const std::string& file_path, const std::string& output_path,
                                                  const DocumentRedaction& redaction);

// "NAME_redaction_log.csv" beside the output, NAME the output's file name without its extension.
std::string default_log_path(const std::string& output_path);

// The log: a header row and one row per record (RFC 4180, CRLF line ends). Text cells that a
// spreadsheet would read as a formula (starting with =, +, -, @, a tab or a carriage return) get
// a leading apostrophe.
std::string redaction_log_csv(const std::vector<RedactionRecord>& records, bool with_text);

const char* kind_name(redact::MarkKind kind);  // "area" or "text"

}  // namespace app
