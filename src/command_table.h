// The command table: every command the page (through the window's bridge) and the headless
// mode can call, by name, with one JSON object of arguments. Handlers are synchronous and keep
// nothing between calls; no exception ever leaves dispatch.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <cstdint>
#include <vector>

#include "json.h"

namespace app {

using CommandResult = std::expected<Json, std::string>;
using Handler = std::function<CommandResult(const ArgsJson& args)>;
// A handler whose result is already JSON text: large results (a file's bytes) skip the
// JSON value tree, which would take many times the memory of the text.
using TextResult = std::expected<std::string, std::string>;
using TextHandler = std::function<TextResult(const ArgsJson& args)>;

class CommandTable {
public:
    // Both fail (return false) on a duplicate name.
    bool add(const std::string& name, Handler handler);
    bool add_text(const std::string& name, TextHandler handler);
    bool contains(const std::string& name) const { return m_handlers.count(name) != 0; }
    std::vector<std::string> names() const;

    // Runs one command. An unknown name answers "Command {} not found".
    CommandResult dispatch(const std::string& name, const ArgsJson& args) const;
    // The same, with the result as JSON text (what the bridge and the headless mode send).
    TextResult dispatch_text(const std::string& name, const ArgsJson& args) const;

private:
    struct Entry {
        Handler json;
        TextHandler text;
    };
    std::map<std::string, Entry> m_handlers;
};

// A byte string as a JSON array of integers, e.g. [37,80,68].
std::string bytes_as_json(const std::vector<std::uint8_t>& bytes);

// The thirteen commands of the application.
CommandTable build_command_table();

// The answer to a call as JSON text: the result on success, the error text as a JSON string
// otherwise; `ok` tells which.
struct WireAnswer {
    bool ok;
    std::string json;
};
WireAnswer answer_call(const CommandTable& table, const std::string& name, const std::string& args_json);

}  // namespace app
