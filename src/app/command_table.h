// The command table: every command the page (through the window's bridge) and the headless
// mode can call, by name, with one JSON object of arguments. Handlers are synchronous and keep
// nothing between calls; no exception ever leaves dispatch.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <cstdint>
#include <vector>

#include "io/result.h"
#include "app/json.h"

namespace app {

// A command's failure is an io::Error; its text is what the caller sees.
using CommandResult = io::Result<Json>;
using Handler = std::function<CommandResult(const ArgsJson& args)>;
using TextResult = io::Result<std::string>;
// A handler whose result is a byte string (a file's bytes). Its JSON text is an array of
// integers written straight from the bytes (a JSON value tree of them would take many times
// the memory); the window's bridge hands the bytes to the page as they are.
using BytesResult = io::Result<std::vector<std::uint8_t>>;
using BytesHandler = std::function<BytesResult(const ArgsJson& args)>;

class CommandTable {
public:
    // Both fail (return false) on a duplicate name.
    bool add(const std::string& name, Handler handler);
    bool add_bytes(const std::string& name, BytesHandler handler);
    bool contains(const std::string& name) const { return m_handlers.count(name) != 0; }
    std::vector<std::string> names() const;

    // Runs one command. An unknown name answers "Command {} not found" (ErrorKind::BadArgument); a
    // command whose streams went beyond the decode budget fails with pdf::decode_budget_error().
    CommandResult dispatch(const std::string& name, const ArgsJson& args) const;
    // The same, with the result as JSON text (what the bridge and the headless mode send).
    TextResult dispatch_text(const std::string& name, const ArgsJson& args) const;
    // Runs a command whose result is a byte string; nothing (and nothing run) for any other.
    std::optional<BytesResult> dispatch_bytes(const std::string& name, const ArgsJson& args) const;

private:
    struct Entry {
        Handler json;
        BytesHandler bytes;
    };
    std::map<std::string, Entry> m_handlers;
};

// A byte string as a JSON array of integers, e.g. [37,80,68].
std::string bytes_as_json(const std::vector<std::uint8_t>& bytes);

// The fourteen commands of the application.
CommandTable build_command_table();

// The answer to a call as the bridge sends it: the result as JSON text on success, the error
// text as a JSON string otherwise; `ok` tells which. A byte-string result stays bytes (`bytes`,
// with `json` empty): as a JavaScript array of numbers it takes WebKit seconds per megabyte to
// pass to the page, as base64 text a fraction of a second.
struct WireAnswer {
    bool ok;
    std::string json;
    std::optional<std::vector<std::uint8_t>> bytes;
};
WireAnswer answer_call(const CommandTable& table, const std::string& name, const std::string& args_json);

}  // namespace app
