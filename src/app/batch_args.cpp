/*
 * Turns the words of a batch run into options in two steps, which the caller runs in order.
 * parse_batch_args looks at the words alone and stops at the first one it cannot take;
 * load_batch_options then reads the files that request names and cuts them into lines with
 * text_lines. Failures travel as io::Result values whose text names the option or the file. Terms,
 * expressions and passwords share the same line cutting and differ in which blanks survive it.
 */
#include "app/batch_args.h"

#include <istream>
#include <iterator>
#include <sstream>

#include "io/regular_file.h"

namespace app {

// Has no heading of its own: run_cli prints "Batch:" before it and run_batch_cli "Usage:".
const char* const k_batch_usage =
    "  orvane-pdf-redactor batch [OPTIONS] IN_DIR OUT_DIR\n"
    "  orvane-pdf-redactor batch [OPTIONS] --one IN_DIR/REL/FILE.pdf IN_DIR OUT_DIR\n"
    "                                          find and redact every PDF under IN_DIR (or the one\n"
    "                                          file), writing OUT_DIR/REL/FILE.pdf; one JSON line\n"
    "                                          per file on the report\n"
    "    --terms FILE          terms to find, one per line\n"
    "    --patterns LIST       built-in patterns, comma-separated: email,phone,iban,card,date\n"
    "    --regex FILE          regular expressions (RE2 syntax), one per line\n"
    "    --match-case          terms and expressions match case\n"
    "    --whole-word          terms match whole words only\n"
    "    --strip-metadata      also strip the metadata\n"
    "    --remove-hidden       also remove hidden information\n"
    "    --passwords FILE|-    passwords to try, one per line, from a file or standard input\n"
    "    --report FILE         append the report to FILE (default: standard output)\n"
    "  batch exits 0 when every file was redacted, 1 when one failed, 2 on a usage error.\n";

namespace {

// Gives a std::unexpected rather than a full result, so one helper serves both the io::Status of
// the value lambda and the io::Result of the parser.
std::unexpected<io::Error> usage_error(std::string text)
{
    return io::fail(io::ErrorKind::BadArgument, std::move(text));
}

// Empty items vanish, so "email,,iban," gives email and iban. Blanks around an item are kept as
// part of it.
std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\f\v") == std::string::npos; }

// For "  ab " first is 2 and last is 3, so substr(2, 2) gives "ab". The npos test must come before
// substr, which throws when it starts past the end of the text.
std::string trimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\f\v");
    auto last = text.find_last_not_of(" \t\f\v");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

io::Result<std::string> read_text_file(const std::string& what, const std::string& path)
{
    auto file = io::open_regular_file(path);
    if (!file)
        return io::fail(io::ErrorKind::FileSystem, "Cannot read the " + what + " file " + path + ": " + file.error().text());
    auto data = io::read_all(*file);
    if (!data)
        return io::fail(std::move(data.error()).prefixed("Cannot read the " + what + " file " + path + ": "));
    return std::move(*data);
}

}  // namespace

io::Result<BatchRequest> parse_batch_args(const std::vector<std::string>& args)
{
    BatchRequest request;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Takes the next word as the value, whatever it looks like, and moves i past it so the
        // loop does not read it again. It fails when no word follows or the option already has a
        // value.
        auto value = [&](std::optional<std::string>& into) -> io::Status {
            if (i + 1 >= args.size())
                return usage_error(word + " needs a value");
            if (into)
                return usage_error(word + " is given twice");
            into = args[++i];
            return {};
        };
        // Starts as success and stays so for flags and positional words; a failure can come from
        // value() alone, and one check after the chain covers all options that use it.
        io::Status taken;
        if (word == "--terms")
            taken = value(request.terms_file);
        else if (word == "--regex")
            taken = value(request.regex_file);
        else if (word == "--passwords")
            taken = value(request.passwords);
        else if (word == "--report")
            taken = value(request.report);
        else if (word == "--one")
            taken = value(request.one);
        else if (word == "--patterns") {
            // Repeating --patterns is allowed, unlike the options that go through value(): the ids
            // of each list are added to those before.
            if (i + 1 >= args.size())
                return usage_error(word + " needs a value");
            for (auto& id : split_list(args[++i]))
                request.patterns.push_back(std::move(id));
        } else if (word == "--match-case")
            request.match_case = true;
        else if (word == "--whole-word")
            request.whole_word = true;
        else if (word == "--strip-metadata")
            request.strip_metadata = true;
        else if (word == "--remove-hidden")
            request.remove_hidden = true;
        else if (word == "--password" || word.starts_with("--password="))
            return usage_error("Passwords are not taken on the command line: use --passwords FILE or --passwords -");
        else if (word.size() > 1 && word[0] == '-')
            return usage_error("Unknown option " + word);
        else
            positional.push_back(word);
        if (!taken)
            return std::unexpected(taken.error());
    }
    // A lone "-" is not taken for an option and counts here as a positional word.
    if (positional.size() != 2)
        return usage_error("Expected IN_DIR and OUT_DIR after the options");
    request.in_dir = positional[0];
    request.out_dir = positional[1];
    // --match-case and --whole-word only shape a search, so they do not count as work. A list such
    // as "," leaves patterns empty and does not count either.
    if (!request.terms_file && !request.regex_file && request.patterns.empty() && !request.strip_metadata &&
        !request.remove_hidden)
        return usage_error(
            "Nothing to do: give --terms, --patterns, --regex, --strip-metadata or --remove-hidden");
    return request;
}

std::vector<std::string> text_lines(const std::string& text, bool keep_blank)
{
    std::vector<std::string> out;
    std::string_view rest(text);
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string line(rest.substr(0, end));
        // On the last line without a line feed, end is npos: substr has taken all that was left,
        // and rest is emptied here, which ends the loop. "a\r\nb" gives "a\r" with end 2, then
        // "b".
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // With keep_blank a line of two spaces stays, as it may be a password; without it the line
        // is dropped.
        if (keep_blank ? !line.empty() : !blank(line))
            out.push_back(std::move(line));
    }
    return out;
}

io::Result<BatchOptions> load_batch_options(const BatchRequest& request, std::istream& in)
{
    BatchOptions options;
    options.patterns = request.patterns;
    options.match_case = request.match_case;
    options.whole_word = request.whole_word;
    options.strip_metadata = request.strip_metadata;
    options.remove_hidden = request.remove_hidden;
    if (request.terms_file) {
        auto text = read_text_file("terms", *request.terms_file);
        if (!text)
            return std::unexpected(text.error());
        // text_lines has already dropped blank lines, so trimming cannot leave an empty term.
        for (const auto& line : text_lines(*text))
            options.terms.push_back(trimmed(line));
    }
    if (request.regex_file) {
        auto text = read_text_file("expressions", *request.regex_file);
        if (!text)
            return std::unexpected(text.error());
        // Expressions keep their outer blanks, which can be part of what they match.
        options.regexes = text_lines(*text);
    }
    if (request.passwords) {
        std::string text;
        if (*request.passwords == "-") {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            auto read = read_text_file("passwords", *request.passwords);
            if (!read)
                return std::unexpected(read.error());
            text = std::move(*read);
        }
        options.passwords = text_lines(text, true);
    }
    return options;
}

}  // namespace app
