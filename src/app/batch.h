// Find and redact without the window, over a folder or one file of it. Every hit of a term, a
// pattern or an expression becomes text marks on its page (its boxes, carrying its text, as the
// window's find marks them), and all marks of a file go through one redact_document. The output
// tree mirrors the input tree: IN/a/b.pdf is written to OUT/a/b.pdf, atomically, never over an
// input. A file that fails is reported and the run goes on with the next.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_args.h"
#include "inspect/text_search.h"
#include "io/result.h"

namespace app {

// One query of the run with the name it is counted under: "term:NAME", "pattern:email",
// "regex:EXPR".
struct BatchQuery {
    std::string label;
    inspect::Finder finder;
};

// The compiled run: the queries in the order given (terms, patterns, expressions), what else
// to remove, and the passwords to try.
struct BatchPlan {
    std::vector<BatchQuery> queries;
    bool strip_metadata = false;
    bool remove_hidden = false;
    std::vector<std::string> passwords;
    bool compress = true;  // rewritten streams deflated
};

// The plan of the options; an error (ErrorKind::BadArgument) names the query that does not compile.
io::Result<BatchPlan> plan_batch(const BatchOptions& options);

// What became of one file: its report line's content.
struct FileOutcome {
    std::string file;                                      // relative to the input folder, '/'-separated
    std::optional<std::uint32_t> pages;                    // unknown when it could not be read
    std::vector<std::pair<std::string, std::size_t>> hits;  // label and count, only those found
    std::string removed;                                   // redact_document's summary, or "copied"
    std::optional<std::string> error;
};

// The report line of an outcome: one JSON object and a line feed.
std::string report_line(const FileOutcome& outcome);

// The folders of a run, made absolute and checked: the input an existing folder, the output not
// the input nor inside it (made when missing). Errors are for the user, as they stand.
struct BatchFolders {
    std::string in_dir;
    std::string out_dir;
};
io::Result<BatchFolders> check_folders(const std::string& in_dir, const std::string& out_dir);

// The PDF files under the folder (names ending in ".pdf", any case; regular files, through links
// to files but not into linked folders), relative to it, sorted. Unreadable subfolders are skipped.
io::Result<std::vector<std::string>> list_pdfs(const std::string& in_dir);

// The path of `file` relative to the input folder, or a usage error when it lies outside it.
io::Result<std::string> relative_to(const std::string& in_dir, const std::string& file);

// Finds, marks and redacts IN/relative into OUT/relative, trying no password, then each of the
// plan's in turn. Never throws.
FileOutcome redact_file(const BatchPlan& plan, const BatchFolders& folders, const std::string& relative);

// The run over the files, in order: each outcome goes to `report` as soon as it is known, and
// `progress` is told (done, total, file) before each file. True when every file succeeded.
bool run_batch(const BatchPlan& plan, const BatchFolders& folders, const std::vector<std::string>& files,
               const std::function<void(const FileOutcome&)>& report,
               const std::function<void(std::size_t, std::size_t, const std::string&)>& progress);

}  // namespace app
