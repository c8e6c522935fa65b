// The command line of `orvane-pdf-redactor batch`: what to find, what else to remove, where the
// passwords and the report come from, and the folders. Parsing is pure (words in, a request or a
// usage error out); reading the files the request names is a second step.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "io/result.h"

namespace app {

extern const char* const k_batch_usage;

// The words after "batch", as given.
struct BatchRequest {
    std::optional<std::string> terms_file;  // one term per line
    std::vector<std::string> patterns;      // built-in pattern ids
    std::optional<std::string> regex_file;  // one expression per line
    bool match_case = false;
    bool whole_word = false;
    bool strip_metadata = false;
    bool remove_hidden = false;
    std::optional<std::string> passwords;  // a file, or "-" for standard input
    std::optional<std::string> report;     // absent: standard output
    std::optional<std::string> one;        // a single file inside in_dir
    std::string in_dir;
    std::string out_dir;
};

// What to look for and remove, with the files' contents read in.
struct BatchOptions {
    std::vector<std::string> terms;
    std::vector<std::string> patterns;
    std::vector<std::string> regexes;
    bool match_case = false;
    bool whole_word = false;
    bool strip_metadata = false;
    bool remove_hidden = false;
    std::vector<std::string> passwords;  // tried in order after no password
};

// The request of the words after "batch"; an error (ErrorKind::BadArgument) names the word at fault.
io::Result<BatchRequest> parse_batch_args(const std::vector<std::string>& args);

// The lines of a text that are not blank (with `keep_blank`: not empty), without their line ends
// (a final "\r" dropped too) and without a UTF-8 byte order mark at the start.
std::vector<std::string> text_lines(const std::string& text, bool keep_blank = false);

// Reads the files the request names ("-" for the passwords reads `in`). Terms lose their outer
// blanks; a password line keeps them, only empty lines are dropped. The error is the file's and the system's description.
io::Result<BatchOptions> load_batch_options(const BatchRequest& request, std::istream& in);

}  // namespace app
