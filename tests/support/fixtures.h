// Helpers for tests: small PDFs built in code with QPDF, temporary folders, and running the
// executable's headless mode.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

struct TestPage {
    // Content streams of the page, in order (empty: no /Contents).
    std::vector<std::string> contents;
    // The page's /Resources as PDF syntax, e.g. "<< /Font << /F1 5 0 R >> >>"; references
    // may point at objects made by `extra`. Empty: no /Resources.
    std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    std::string media_box = "[0 0 612 792]";
    // Extra page dictionary entries as PDF syntax, e.g. "/Rotate 90".
    std::string extra_entries;
};

// Builds a document with the given pages (in memory). `customize` may change it before saving.
void build_pdf(const std::string& path, const std::vector<TestPage>& pages,
               const std::function<void(QPDF&)>& customize = {});

// A one-page document with one content stream.
void build_simple_pdf(const std::string& path, const std::string& content);

// Loads a file for inspection in a test (warnings silenced).
std::unique_ptr<QPDF> load(const std::string& path);

// The decoded data of a stream as text.
std::string stream_text(QPDFObjectHandle stream);

// The page's content streams, decoded and joined with line feeds.
std::string page_content_text(QPDF& qpdf, int page_index);

// Deflate data without the zlib header (what some producers store under /FlateDecode).
std::string raw_deflate(const std::string& data);

// A new indirect object from PDF syntax (references allowed).
inline QPDFObjectHandle indirect(QPDF& qpdf, const std::string& syntax)
{
    return qpdf.makeIndirectObject(QPDFObjectHandle::parse(&qpdf, syntax));
}

// How an object is written in PDF syntax ("12 0 R" for an indirect one), to refer to it in syntax
// given to indirect().
inline std::string ref(QPDFObjectHandle object) { return object.unparse(); }

// An empty document in memory (no pages, warnings silenced), as the commands hold one.
pdf::Document empty_document();

// A page under the root /Pages node; `dict` is its dictionary in PDF syntax.
QPDFObjectHandle add_page(QPDF& qpdf, const std::string& dict);

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built executable with the arguments (no shell involved); stdin gets `input`.
RunResult run_exe(const std::vector<std::string>& args, const std::string& input = "");

// Shorthand for `invoke NAME JSON`.
RunResult invoke(const std::string& name, const std::string& json);

// The error text of a command expected to fail (exit code 1), without the final line feed.
std::string error_of(const RunResult& run);

// The summary of a command expected to succeed: the JSON string it printed.
std::string summary_of(const RunResult& run);

// An independent reader accepts the file: qpdf finds no damage, and poppler renders every page
// without a word on its error stream.
void expect_clean_read(const std::string& path);

// A redaction area as the commands take it: {"x", "y", "width", "height"}.
nlohmann::json area_json(double x, double y, double width, double height);

// The arguments of redact_areas for page 1 with drawn areas (opacity 1); `rects` is an array of
// area_json values.
nlohmann::json redact_areas_args(const std::string& input, const std::string& output, nlohmann::json rects);

// A PDF written byte by byte from numbered object bodies (object i + 1 is bodies[i]; object 1 must
// be the catalog, object 2 is named as the information dictionary), for documents QPDF would not
// make: cycles, nesting beyond any limit, malformed content.
std::string raw_pdf(const std::vector<std::string>& bodies);

// The body of a stream object with the given dictionary entries (its /Length added) and data.
std::string stream_object(const std::string& entries, const std::string& data);

// Runs a system tool (argv[0] looked up in PATH) and captures its output.
RunResult run_tool(const std::vector<std::string>& argv);

}  // namespace testing_support
