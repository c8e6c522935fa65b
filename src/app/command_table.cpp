/*
 * Maps command names to handlers and runs them under one common frame. A dispatch looks up the
 * name, puts the password and encryption choice in force, starts the decode and memory limits,
 * runs the handler and then checks whether a budget was spent. Three dispatch methods share that
 * order and differ in the form of the answer: a JSON value, JSON text or raw bytes. answer_call
 * picks between the last two for its caller, and build_command_table registers the handlers, which
 * read their arguments through ArgReader and shape results as JSON.
 */
#include "app/command_table.h"

#include "app/apply_document.h"
#include "app/args.h"
#include "app/file_commands.h"
#include "app/limit_settings.h"
#include "app/settings.h"
#include "app/whole_block_redaction.h"
#include "inspect/commands.h"
#include "metadata/hidden_information.h"
#include "metadata/strip.h"
#include "pdf/decode_budget.h"
#include "pdf/memory_budget.h"
#include "pdf/object.h"
#include "pdf/open_options.h"
#include "redact/codes.h"
#include "redact/pipeline.h"

namespace app {

// False when the name is already taken; emplace then leaves the first handler in place. An entry
// has one of its two handlers set, and the dispatch methods tell the kind by which one is not
// empty.
bool CommandTable::add(const std::string& name, Handler handler)
{
    return m_handlers.emplace(name, Entry{std::move(handler), {}}).second;
}

bool CommandTable::add_bytes(const std::string& name, BytesHandler handler)
{
    return m_handlers.emplace(name, Entry{{}, std::move(handler)}).second;
}

namespace {

// Compact, on one line. Text can come out of a PDF with bytes that are not valid UTF-8; the
// replace handler swaps them for the replacement character where the default would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Starts the limits of the command about to run. A stored limit that is not valid fails the
// command, except the two that read and mend the settings.
io::Status start_limits(const std::string& name)
{
    // Must run before the handler, since within_budget judges the command afterwards by what was
    // spent.
    auto started = start_command_limits();
    if (!started && name != "get_setting" && name != "set_setting")
        return started;
    // Reached only by get_setting and set_setting when a stored limit is bad. They run under the
    // default limits, so the user can still read the value and store a good one.
    if (!started) {
        pdf::start_decode_budget(pdf::k_default_decode_limit);
        pdf::start_memory_budget(pdf::k_default_memory_limit);
    }
    return {};
}

// The password and the encryption choice travel in any command's arguments; every document the
// command opens or writes follows them.
pdf::OpenOptions open_options_of(const ArgsJson& args)
{
    pdf::OpenOptions options;
    // Arguments that are no object give the default options here; complaining about them is left
    // to the handler.
    if (!args.is_object())
        return options;
    // A password of another type is ignored rather than refused, and so is a removeEncryption that
    // is not a boolean.
    if (auto it = args.find("password"); it != args.end() && it->is_string())
        options.password = it->get<std::string>();
    if (auto it = args.find("removeEncryption"); it != args.end() && it->is_boolean())
        options.remove_encryption = it->get<bool>();
    return options;
}

// A command whose streams went beyond the budget fails, whatever it answered.
template <typename Result>
Result within_budget(Result result)
{
    // Checked after the handler has returned, so a spent budget replaces a successful answer as
    // well as an error.
    if (auto spent = pdf::spent_budget())
        return io::fail(std::move(*spent));
    return result;
}

std::unexpected<io::Error> unknown_command(const std::string& name)
{
    return io::fail(io::ErrorKind::BadArgument, "Command " + name + " not found");
}

// Handlers report failures as values; this only keeps a stray throw from ending the app.
std::unexpected<io::Error> thrown(const std::exception& e) { return io::fail(io::ErrorKind::Internal, e.what()); }

}  // namespace

// Writes the array digit by digit, without building a JSON value for each byte.
std::string bytes_as_json(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // The largest size possible: three digits and a comma for each byte, plus the two brackets, so
    // the string does not grow on the way.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        unsigned v = bytes[i];
        int n = 0;
        // 205 gives 2, then 20 % 10 = 0, then 5. The zero in the middle is kept because the second
        // test looks at the whole value, not at the digit; 7 passes neither test and gives one
        // digit.
        if (v >= 100)
            digits[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10)
            digits[n++] = static_cast<char>('0' + v / 10 % 10);
        digits[n++] = static_cast<char>('0' + v % 10);
        out.append(digits, static_cast<std::size_t>(n));
    }
    out += ']';
    return out;
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_handlers)
        names.push_back(name);
    return names;
}

// Answers with a JSON value whatever the kind of command; the bytes of a bytes command become an
// array of numbers.
CommandResult CommandTable::dispatch(const std::string& name, const ArgsJson& args) const
{
    auto it = m_handlers.find(name);
    if (it == m_handlers.end())
        return unknown_command(name);
    try {
        // Has to stay in scope until the handler has returned, as the documents it opens and
        // writes follow these options.
        pdf::ScopedOpenOptions options(open_options_of(args));
        if (auto started = start_limits(name); !started)
            return io::fail(std::move(started.error()));
        if (it->second.json)
            return within_budget(it->second.json(args));
        auto bytes = within_budget(it->second.bytes(args));
        if (!bytes)
            return io::fail(std::move(bytes.error()));
        return Json(*bytes);
    } catch (const std::exception& e) {
        return thrown(e);
    }
}

// Same steps as dispatch, but the answer is serialised text.
TextResult CommandTable::dispatch_text(const std::string& name, const ArgsJson& args) const
{
    auto it = m_handlers.find(name);
    if (it == m_handlers.end())
        return unknown_command(name);
    try {
        pdf::ScopedOpenOptions options(open_options_of(args));
        if (auto started = start_limits(name); !started)
            return io::fail(std::move(started.error()));
        // Bytes go straight to text through bytes_as_json, skipping the array of JSON values that
        // dispatch builds for them.
        if (it->second.bytes) {
            auto bytes = within_budget(it->second.bytes(args));
            if (!bytes)
                return io::fail(std::move(bytes.error()));
            return bytes_as_json(*bytes);
        }
        auto value = within_budget(it->second.json(args));
        if (!value)
            return io::fail(std::move(value.error()));
        return dump(*value);
    } catch (const std::exception& e) {
        return thrown(e);
    }
}

// nullopt means that this is no bytes command, either because the name is unknown or because its
// handler answers in JSON. Failures of a bytes command come back as an error inside the result, so
// a caller must test both levels.
std::optional<BytesResult> CommandTable::dispatch_bytes(const std::string& name, const ArgsJson& args) const
{
    auto it = m_handlers.find(name);
    if (it == m_handlers.end() || !it->second.bytes)
        return std::nullopt;
    try {
        pdf::ScopedOpenOptions options(open_options_of(args));
        if (auto started = start_limits(name); !started)
            return BytesResult(io::fail(std::move(started.error())));
        return within_budget(it->second.bytes(args));
    } catch (const std::exception& e) {
        return BytesResult(thrown(e));
    }
}

WireAnswer answer_call(const CommandTable& table, const std::string& name, const std::string& args_json)
{
    ArgsJson args = ArgsJson::parse(args_json, nullptr, false);
    // Text that does not parse is treated as an empty object, so the command itself reports what
    // it misses. run_cli, by contrast, refuses such text before it dispatches.
    if (args.is_discarded())
        args = ArgsJson::object();
    // The outer test asks whether this is a bytes command, the inner one whether it succeeded. An
    // unknown name falls through to dispatch_text, which words the error.
    if (auto bytes = table.dispatch_bytes(name, args)) {
        if (*bytes)
            return {true, {}, std::move(**bytes)};
        // The error text is sent as a JSON string, quoted and escaped, so a failed answer is valid
        // JSON too.
        return {false, dump(Json(bytes->error().text)), std::nullopt};
    }
    auto result = table.dispatch_text(name, args);
    if (result)
        return {true, std::move(*result), std::nullopt};
    return {false, dump(Json(result.error().text)), std::nullopt};
}

namespace {

// `TRY(var, expr)`: binds the value of an expected, or returns its error from the handler.
// NOLINTBEGIN(bugprone-macro-parentheses): `var` names the variable the macro declares.
#define TRY(var, expr)                                  \
    auto var##_result = (expr);                         \
    if (!var##_result)                                  \
        return std::unexpected(var##_result.error());   \
    auto var = std::move(*var##_result)
// NOLINTEND(bugprone-macro-parentheses)

// The answer of a command that gives nothing back: null, or the step's error.
CommandResult null_or_error(io::Status status)
{
    if (!status)
        return io::fail(std::move(status.error()));
    return Json(nullptr);
}

}  // namespace

// Each handler reads its arguments with TRY, which returns from the lambda on the first error. TRY
// expands to several statements and declares a variable, so it cannot be the body of an if or a
// loop without braces. ArgReader is given the command's name along with its arguments.
CommandTable build_command_table()
{
    CommandTable table;

    // The one command registered with add_bytes; answer_call hands its result on as raw bytes
    // instead of JSON text.
    table.add_bytes("read_file_bytes", [](const ArgsJson& a) -> BytesResult {
        ArgReader args("read_file_bytes", a);
        TRY(path, args.path("filePath"));
        return read_file_bytes(path);
    });
    table.add("get_page_info", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("get_page_info", a);
        TRY(path, args.path("filePath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(size, inspect::get_page_info(path, index));
        return Json{{"width", size.width}, {"height", size.height}};
    });
    table.add("scan_page", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("scan_page", a);
        TRY(path, args.path("filePath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(report, inspect::scan_page(path, index));
        return Json(report);
    });
    table.add("get_setting", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("get_setting", a);
        TRY(name, args.text("name"));
        // A setting that was never stored answers null, which is not an error.
        auto value = get_setting(name);
        return value ? Json(*value) : Json(nullptr);
    });
    table.add("set_setting", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("set_setting", a);
        TRY(name, args.text("name"));
        TRY(value, args.text("value"));
        // Comes before the store: start_limits fails nearly every command while a stored limit is
        // not valid, so a value refused here must not reach the settings.
        if (auto valid = check_limit_setting(name, value); !valid)
            return io::fail(std::move(valid.error()));
        return null_or_error(set_setting(name, value));
    });
    // The characters a reason code may hold: the box font's, for the window to check a code as
    // it is entered.
    table.add("get_code_characters", [](const ArgsJson&) -> CommandResult { return Json(redact::code_characters()); });
    table.add("dump_page_text", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("dump_page_text", a);
        TRY(path, args.path("filePath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(report, inspect::dump_page_text(path, index));
        return Json(report);
    });
    table.add("dump_text_ops", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("dump_text_ops", a);
        TRY(path, args.path("filePath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(x_min, args.number("xMin"));
        TRY(x_max, args.number("xMax"));
        TRY(report, inspect::dump_text_ops(path, index, x_min, x_max));
        return Json(report);
    });
    table.add("redact_area", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("redact_area", a);
        TRY(path, args.path("filePath"));
        TRY(output, args.path("outputPath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(x, args.coordinate("x"));
        TRY(y, args.coordinate("y"));
        TRY(width, args.coordinate("width"));
        TRY(height, args.coordinate("height"));
        // From here on only the normalised rectangle is used, not the numbers as they were given.
        auto area = redact::normalized({x, y, width, height, std::nullopt});
        TRY(summary, redact_whole_blocks(path, output, index, area.x, area.y, area.width, area.height));
        return Json(summary);
    });
    table.add("redact_areas", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("redact_areas", a);
        TRY(path, args.path("filePath"));
        TRY(output, args.path("outputPath"));
        TRY(index, args.page_index("pageIndex"));
        TRY(rects, args.rects("rects"));
        TRY(opacity, args.opacity("rectOpacity"));
        TRY(kind, args.optional_kind("kind"));
        TRY(colour, args.optional_colour("boxColor"));
        // Codes sit inside the same "rects" argument as the rectangles and are read from it in a
        // second pass.
        TRY(codes, args.rect_codes("rects"));
        TRY(summary, redact::redact_areas(path, output, index, rects, opacity, {kind, colour, std::move(codes)}));
        return Json(summary);
    });
    table.add("redact_document", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("redact_document", a);
        TRY(path, args.path("filePath"));
        TRY(output, args.path("outputPath"));
        TRY(pages, args.objects("pages"));
        // The colour for the whole document, read before the pages so that each page can fall back
        // on it.
        TRY(colour, args.optional_colour("boxColor"));
        DocumentRedaction redaction;
        // One page that does not read fails the whole command, and nothing has been written by
        // then.
        for (const ArgsJson* item : pages) {
            ArgReader page("redact_document", *item);
            TRY(index, page.page_index("pageIndex"));
            TRY(rects, page.rects("rects"));
            TRY(opacity, page.opacity("rectOpacity"));
            TRY(kind, page.optional_kind("kind"));
            // A page's own boxColor wins; without one the document's colour applies, and with
            // neither the colour stays unset.
            TRY(page_colour, page.optional_colour("boxColor"));
            TRY(codes, page.rect_codes("rects"));
            redaction.pages.push_back(
                {index, std::move(rects), opacity, {kind, page_colour ? page_colour : colour, std::move(codes)}});
        }
        TRY(strip, args.optional_flag("stripMetadata"));
        TRY(hidden, args.optional_flag("removeHiddenInformation"));
        TRY(marked, args.optional_texts("markedTexts"));
        TRY(log_path, args.optional_string("logPath"));
        TRY(write_log, args.optional_flag("writeLog"));
        TRY(log_text, args.optional_flag("logRemovedText"));
        TRY(want_records, args.optional_flag("returnRecords"));
        redaction.strip_metadata = strip;
        redaction.remove_hidden_information = hidden;
        redaction.marked_texts = std::move(marked);
        // A file name passed to the system ends at its first NUL, so such a path would name
        // another file than the one given.
        if (log_path && log_path->find('\0') != std::string::npos)
            return io::fail(io::ErrorKind::BadArgument,
                            "invalid args `logPath` for command `redact_document`: a path cannot hold a NUL character");
        // A logPath that is not empty wins, whatever writeLog says. An empty or absent one gives
        // the default path beside writeLog, and no log without it.
        if (log_path && !log_path->empty())
            redaction.log_path = *log_path;
        else if (write_log)
            redaction.log_path = default_log_path(output);
        redaction.log_removed_text = log_text;
        // Marked texts and log options alone are not work. An empty page list is accepted when
        // metadata or hidden information is to be removed.
        if (redaction.pages.empty() && !strip && !hidden)
            return io::fail(io::ErrorKind::BadArgument, "Nothing to do: no pages to redact, no metadata to strip, no hidden information to remove");
        // Rewritten content is deflated unless the setting CompressOutput is "0".
        redaction.compress = get_setting("CompressOutput") != std::optional<std::string>("0");
        // All arguments have been read and checked by now, so a bad one is reported before the
        // document is touched.
        TRY(report, redact_document_report(path, output, redaction));
        // The summary alone, as callers have always read it, unless records or a log were asked.
        if (!redaction.log_path && !want_records)
            return Json(report.summary);
        // Coordinates as the log writes them (32-bit floats in their shortest form).
        auto number = [](float v) { return std::stod(pdf::format_real(v)); };
        Json records = Json::array();
        for (const auto& r : report.records) {
            Json record{{"page", r.page},   {"kind", kind_name(r.kind)}, {"code", r.code ? Json(*r.code) : Json()},
                        {"x", number(r.x)}, {"y", number(r.y)},          {"width", number(r.width)},
                        {"height", number(r.height)}, {"charactersRemoved", r.characters_removed}};
            // The removed text is sensitive, so the records carry it only when logRemovedText is
            // set; asking for returnRecords is not enough.
            if (redaction.log_removed_text)
                record["removedText"] = r.removed_text;
            records.push_back(std::move(record));
        }
        // This longer answer is an object, whereas the early return above gives a plain string.
        // logPath is null when only the records were asked for.
        return Json{{"summary", report.summary},
                    {"records", std::move(records)},
                    {"logPath", redaction.log_path ? Json(*redaction.log_path) : Json()}};
    });
    // Takes a single path and no outputPath, unlike remove_hidden_information, and answers null.
    table.add("strip_pdf_metadata", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("strip_pdf_metadata", a);
        TRY(path, args.path("filePath"));
        return null_or_error(metadata::strip_pdf_metadata(path));
    });
    table.add("remove_hidden_information", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("remove_hidden_information", a);
        TRY(path, args.path("filePath"));
        TRY(output, args.path("outputPath"));
        TRY(marked, args.optional_texts("markedTexts"));
        TRY(summary, metadata::remove_hidden_information(path, output, marked));
        return Json(summary);
    });
    table.add("save_test_fixture", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("save_test_fixture", a);
        TRY(json, args.text("json"));
        TRY(path, args.path("path"));
        return null_or_error(save_test_fixture(json, path));
    });
    table.add("delete_file", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("delete_file", a);
        TRY(path, args.path("path"));
        return null_or_error(delete_file(path));
    });
    table.add("get_ctrl_a_marks", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("get_ctrl_a_marks", a);
        TRY(path, args.path("filePath"));
        TRY(page, args.page_number("page"));
        TRY(runs, inspect::get_ctrl_a_marks(path, page));
        // An array of arrays: four numbers in braces make a JSON array, while pairs that start
        // with a string make an object.
        Json out = Json::array();
        for (const auto& run : runs)
            out.push_back(Json{run[0], run[1], run[2], run[3]});
        return out;
    });
    table.add("get_page_glyphs", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("get_page_glyphs", a);
        TRY(path, args.path("filePath"));
        TRY(first, args.page_number("firstPage"));
        TRY(last, args.page_number("lastPage"));
        TRY(glyphs, inspect::get_page_glyphs(path, first, last));
        Json pages = Json::array();
        for (const auto& page : glyphs.pages) {
            Json list = Json::array();
            for (const auto& g : page.glyphs) {
                // A glyph is a flat array to keep long pages small: begin, end, the numbers of its
                // quad, then 1 or 0 for visible. Readers go by position, so a new value belongs at
                // the end. Json::array is spelled out so that the braces cannot be taken for an
                // object.
                Json entry = Json::array({g.begin, g.end});
                for (double v : g.quad)
                    entry.push_back(v);
                entry.push_back(g.visible ? 1 : 0);
                list.push_back(std::move(entry));
            }
            pages.push_back(Json{{"page", page.page}, {"text", page.text}, {"glyphs", std::move(list)}});
        }
        return Json{{"pageCount", glyphs.page_count}, {"pages", std::move(pages)}};
    });
    table.add("find_text", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("find_text", a);
        TRY(path, args.path("filePath"));
        TRY(first, args.page_number("firstPage"));
        TRY(last, args.page_number("lastPage"));
        TRY(kind, args.text("kind"));
        TRY(text, args.text("query"));
        TRY(match_case, args.optional_flag("matchCase"));
        TRY(whole_word, args.optional_flag("wholeWord"));
        // The kind starts as Text; the chain below changes it for "pattern" and "regex" and
        // refuses any word but these and "text", before the file is searched.
        inspect::FindQuery query{inspect::FindQuery::Kind::Text, text, match_case, whole_word};
        if (kind == "pattern")
            query.kind = inspect::FindQuery::Kind::Pattern;
        else if (kind == "regex")
            query.kind = inspect::FindQuery::Kind::Regex;
        else if (kind != "text")
            return io::fail(io::ErrorKind::BadArgument,
                            "invalid args `kind` for command `find_text`: expected text, pattern or regex");
        TRY(found, inspect::find_text(path, first, last, query));
        // Nests as pages, hits, parts and rectangles. A hit can have several parts, each with its
        // own text and its own list of rectangles. The begin of a hit is sent under the name
        // "start".
        Json pages = Json::array();
        for (const auto& page : found.pages) {
            Json hits = Json::array();
            for (const auto& hit : page.hits) {
                Json parts = Json::array();
                for (const auto& part : hit.parts) {
                    Json rects = Json::array();
                    for (const auto& r : part.rects)
                        rects.push_back(Json{r[0], r[1], r[2], r[3]});
                    parts.push_back(Json{{"text", part.text}, {"rects", std::move(rects)}});
                }
                hits.push_back(
                    Json{{"text", hit.text}, {"start", hit.begin}, {"end", hit.end}, {"parts", std::move(parts)}});
            }
            pages.push_back(Json{{"page", page.page}, {"hits", std::move(hits)}});
        }
        return Json{{"pageCount", found.page_count}, {"pages", std::move(pages)}};
    });
    table.add("get_kept_text", [](const ArgsJson& a) -> CommandResult {
        ArgReader args("get_kept_text", a);
        TRY(path, args.path("filePath"));
        TRY(entries, args.objects("pages"));
        // Rebuilds the nested argument, pages holding runs, as the structures get_kept_text takes.
        // Nothing is read from the document until the whole list has been accepted.
        std::vector<inspect::PageRuns> pages;
        for (const ArgsJson* entry : entries) {
            // Nested objects get a reader of their own under the same command name, as they do in
            // redact_document.
            ArgReader page("get_kept_text", *entry);
            TRY(number, page.page_number("page"));
            TRY(runs, page.objects("runs"));
            inspect::PageRuns listed{number, {}};
            for (const ArgsJson* item : runs) {
                ArgReader run("get_kept_text", *item);
                TRY(text, run.text("text"));
                TRY(x, run.coordinate("x"));
                TRY(y, run.coordinate("y"));
                TRY(width, run.coordinate("width"));
                TRY(height, run.coordinate("height"));
                // May be left out, unlike the text and the four coordinates of a run.
                TRY(inside, run.optional_flag("inside"));
                listed.runs.push_back({text, {x, y, width, height}, inside});
            }
            pages.push_back(std::move(listed));
        }
        TRY(kept, inspect::get_kept_text(path, pages));
        Json list = Json::array();
        // Passes on the unmatched value of each page beside its text, so the caller sees both
        // together.
        for (const auto& page : kept.pages)
            list.push_back(Json{{"page", page.page}, {"text", page.text}, {"unmatched", page.unmatched}});
        return Json{{"pageCount", kept.page_count}, {"pages", std::move(list)}};
    });
    return table;
}

#undef TRY

}  // namespace app
