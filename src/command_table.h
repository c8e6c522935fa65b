// The command table: every command the page (through the window's bridge) and the headless
// mode can call, by name, with one JSON object of arguments. Handlers are synchronous and keep
// nothing between calls; no exception ever leaves dispatch.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json.h"

namespace app {

using CommandResult = std::expected<Json, std::string>;
using Handler = std::function<CommandResult(const ArgsJson& args)>;

class CommandTable {
public:
    // Fails (returns false) on a duplicate name.
    bool add(const std::string& name, Handler handler);
    bool contains(const std::string& name) const { return m_handlers.count(name) != 0; }
    std::vector<std::string> names() const;

    // Runs one command. An unknown name answers "Command {} not found".
    CommandResult dispatch(const std::string& name, const ArgsJson& args) const;

private:
    std::map<std::string, Handler> m_handlers;
};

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
