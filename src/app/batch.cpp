#include "app/batch.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/apply_document.h"
#include "app/limit_settings.h"
#include "app/settings.h"
#include "inspect/commands.h"
#include "io/atomic_file.h"
#include "io/regular_file.h"
#include "pdf/memory_budget.h"
#include "pdf/document.h"
#include "pdf/open_options.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The window's text marks let the page show through their boxes; the batch marks as it does.
constexpr float k_text_mark_opacity = 127.0F / 255.0F;

std::unexpected<io::Error> bad_argument(std::string text)
{
    return io::fail(io::ErrorKind::BadArgument, std::move(text));
}

// Runs one step of a file under the limits a command runs under: the stored limits started
// afresh, and a step whose streams went beyond the decode budget failed whatever it answered.
template <typename Step>
auto under_limits(const Step& step) -> decltype(step())
{
    if (auto started = start_command_limits(); !started)
        return io::fail(std::move(started.error()));
    auto result = step();
    if (auto spent = pdf::spent_budget())
        return io::fail(std::move(*spent));
    return result;
}

bool names_pdf(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return extension == ".pdf";
}

// True when `inner` is `outer` or lies under it (both absolute and normal).
bool within(const fs::path& inner, const fs::path& outer)
{
    auto [stop, rest] = std::ranges::mismatch(outer, inner);
    // A trailing empty element ("a/b/") matches anything.
    return stop == outer.end() || (std::next(stop) == outer.end() && stop->empty());
}

// The path with its links resolved as far as it exists, then normalised.
fs::path resolved(const std::string& path, std::error_code& error)
{
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return {};
    return fs::weakly_canonical(absolute, error).lexically_normal();
}

std::string trimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    auto last = text.find_last_not_of(" \t\n\r\f\v");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

io::Status copy_file(const std::string& from, const std::string& to)
{
    auto file = io::open_regular_file(from);
    if (!file)
        return io::fail(io::ErrorKind::FileSystem, "Cannot read " + from + ": " + file.error().text());
    auto data = io::read_all(*file);
    if (!data)
        return io::fail(std::move(data.error()));
    return io::write_file_atomically(to, *data, io::derived_mode(file->mode));
}

// Finds every query's hits in the file, opening it with no password and then with each of the
// plan's in turn. Answers the hits and the index of the password that opened it (0: none).
io::Result<std::pair<inspect::DocumentFinds, std::size_t>> find_opening(const BatchPlan& plan,
                                                                       const std::string& path)
{
    std::vector<inspect::Finder> finders;
    finders.reserve(plan.queries.size());
    for (const auto& query : plan.queries)
        finders.push_back(query.finder);
    for (std::size_t i = 0; i <= plan.passwords.size(); ++i) {
        pdf::ScopedOpenOptions options({i == 0 ? std::string() : plan.passwords[i - 1], false});
        auto found = under_limits([&] { return inspect::find_all(path, finders); });
        if (found)
            return std::pair{std::move(*found), i};
        if (found.error().kind != io::ErrorKind::Encrypted)
            return io::fail(std::move(found.error()));
    }
    return io::fail(io::ErrorKind::Encrypted,
                    plan.passwords.empty() ? pdf::k_password_needed
                                           : "This PDF needs a password and none of the passwords given opens it.");
}

void redact_into(const BatchPlan& plan, const std::string& in_path, const std::string& out_path, FileOutcome& outcome)
{
    auto found = find_opening(plan, in_path);
    if (!found) {
        outcome.error = found.error().text;
        return;
    }
    const auto& [finds, password] = *found;
    outcome.pages = finds.page_count;

    // Each hit's boxes, carrying the text of their line, on its page; pages ascending.
    std::map<std::uint32_t, std::vector<redact::RedactRect>> marks;
    std::vector<std::string> marked_texts;
    for (std::size_t q = 0; q < plan.queries.size(); ++q) {
        std::size_t count = 0;
        for (const auto& page : finds.per_finder[q]) {
            auto& rects = marks[page.page];
            for (const auto& hit : page.hits) {
                ++count;
                for (const auto& part : hit.parts)
                    for (const auto& r : part.rects)
                        rects.push_back(redact::normalized({static_cast<float>(r[0]), static_cast<float>(r[1]),
                                                            static_cast<float>(r[2]), static_cast<float>(r[3]),
                                                            part.text}));
                std::string text = trimmed(hit.text);
                if (!text.empty() && std::ranges::find(marked_texts, text) == marked_texts.end())
                    marked_texts.push_back(std::move(text));
            }
        }
        if (count > 0)
            outcome.hits.emplace_back(plan.queries[q].label, count);
    }

    if (marks.empty() && !plan.strip_metadata && !plan.remove_hidden) {
        if (auto copied = copy_file(in_path, out_path); !copied) {
            outcome.error = copied.error().text;
            return;
        }
        outcome.removed = "copied";
        return;
    }
    DocumentRedaction redaction;
    for (auto& [page, rects] : marks)
        redaction.pages.push_back({page - 1, std::move(rects), k_text_mark_opacity});
    redaction.strip_metadata = plan.strip_metadata;
    redaction.remove_hidden_information = plan.remove_hidden;
    redaction.marked_texts = std::move(marked_texts);
    redaction.compress = plan.compress;
    pdf::ScopedOpenOptions options({password == 0 ? std::string() : plan.passwords[password - 1], false});
    auto summary = under_limits([&] { return redact_document(in_path, out_path, redaction); });
    if (!summary) {
        outcome.error = summary.error().text;
        return;
    }
    outcome.removed = std::move(*summary);
}

}  // namespace

io::Result<BatchPlan> plan_batch(const BatchOptions& options)
{
    BatchPlan plan;
    auto add = [&](const std::string& label, const inspect::FindQuery& query) -> io::Status {
        // A term listed twice is found and counted once.
        if (std::ranges::any_of(plan.queries, [&](const BatchQuery& q) { return q.label == label; }))
            return {};
        auto finder = inspect::compile_query(query);
        if (!finder)
            return bad_argument(label + ": " + finder.error().text);
        plan.queries.push_back({label, std::move(*finder)});
        return {};
    };
    using Kind = inspect::FindQuery::Kind;
    for (const auto& term : options.terms)
        if (auto added = add("term:" + term, {Kind::Text, term, options.match_case, options.whole_word}); !added)
            return std::unexpected(added.error());
    for (const auto& id : options.patterns)
        if (auto added = add("pattern:" + id, {Kind::Pattern, id, options.match_case, false}); !added)
            return std::unexpected(added.error());
    for (const auto& expression : options.regexes)
        if (auto added = add("regex:" + expression, {Kind::Regex, expression, options.match_case, false}); !added)
            return std::unexpected(added.error());
    plan.strip_metadata = options.strip_metadata;
    plan.remove_hidden = options.remove_hidden;
    plan.passwords = options.passwords;
    // Rewritten content is deflated unless the setting CompressOutput is "0", as for the window.
    plan.compress = get_setting("CompressOutput") != std::optional<std::string>("0");
    return plan;
}

std::string report_line(const FileOutcome& outcome)
{
    nlohmann::ordered_json line;
    line["file"] = outcome.file;
    line["pages"] = outcome.pages ? nlohmann::ordered_json(*outcome.pages) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json hits = nlohmann::ordered_json::object();
    for (const auto& [label, count] : outcome.hits)
        hits[label] = count;
    line["hits"] = std::move(hits);
    line["removed"] = outcome.error ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.removed);
    line["error"] = outcome.error ? nlohmann::ordered_json(*outcome.error) : nlohmann::ordered_json(nullptr);
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

io::Result<BatchFolders> check_folders(const std::string& in_dir, const std::string& out_dir)
{
    std::error_code error;
    fs::path in = resolved(in_dir, error);
    if (error || !fs::is_directory(in, error))
        return bad_argument("The input folder " + in_dir + " is not a folder");
    fs::path out = resolved(out_dir, error);
    if (error)
        return bad_argument("The output folder " + out_dir + ": " + error.message());
    if (within(out, in))
        return bad_argument(out == in ? "The output folder is the input folder: choose another, outside it"
                                      : "The output folder " + out_dir + " lies inside the input folder " + in_dir +
                                            ": choose one outside it");
    fs::create_directories(out, error);
    if (error || !fs::is_directory(out, error))
        return bad_argument("Cannot make the output folder " + out_dir + ": " +
                            (error ? error.message() : std::string("it is not a folder")));
    return BatchFolders{in.string(), out.string()};
}

io::Result<std::vector<std::string>> list_pdfs(const std::string& in_dir)
{
    std::vector<std::string> files;
    std::error_code error;
    fs::recursive_directory_iterator it(in_dir, fs::directory_options::skip_permission_denied, error);
    if (error)
        return io::fail(io::ErrorKind::FileSystem, "Cannot list " + in_dir + ": " + error.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return io::fail(io::ErrorKind::FileSystem, "Cannot list " + in_dir + ": " + error.message());
        std::error_code status_error;
        if (names_pdf(it->path()) && it->is_regular_file(status_error))
            files.push_back(it->path().lexically_relative(in_dir).generic_string());
    }
    if (error)
        return io::fail(io::ErrorKind::FileSystem, "Cannot list " + in_dir + ": " + error.message());
    std::ranges::sort(files);
    return files;
}

io::Result<std::string> relative_to(const std::string& in_dir, const std::string& file)
{
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error || !absolute.has_filename())
        return bad_argument("The file " + file + " is not a file inside the input folder");
    // The folder's links resolved as the input folder's are; the file's own name kept, link or not.
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    fs::path root = resolved(in_dir, error);
    fs::path relative = (folder / absolute.filename()).lexically_normal().lexically_relative(root);
    if (error || relative.empty() || *relative.begin() == ".." || relative == ".")
        return bad_argument("The file " + file + " is not inside the input folder " + in_dir);
    return relative.generic_string();
}

FileOutcome redact_file(const BatchPlan& plan, const BatchFolders& folders, const std::string& relative)
{
    FileOutcome outcome;
    outcome.file = relative;
    try {
        std::string in_path = (fs::path(folders.in_dir) / relative).string();
        std::string out_path = (fs::path(folders.out_dir) / relative).string();
        auto in_identity = io::identity_of(in_path);
        auto out_identity = io::identity_of(out_path);
        if (in_identity && out_identity && in_identity->device == out_identity->device &&
            in_identity->inode == out_identity->inode) {
            outcome.error = "The output " + out_path + " is the input file itself: it is left as it is";
            return outcome;
        }
        std::error_code error;
        fs::create_directories(fs::path(out_path).parent_path(), error);
        if (error) {
            outcome.error = "Cannot make the folder of " + out_path + ": " + error.message();
            return outcome;
        }
        redact_into(plan, in_path, out_path, outcome);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

bool run_batch(const BatchPlan& plan, const BatchFolders& folders, const std::vector<std::string>& files,
               const std::function<void(const FileOutcome&)>& report,
               const std::function<void(std::size_t, std::size_t, const std::string&)>& progress)
{
    bool all_done = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress(i, files.size(), files[i]);
        FileOutcome outcome = redact_file(plan, folders, files[i]);
        all_done = all_done && !outcome.error;
        report(outcome);
    }
    return all_done;
}

}  // namespace app
