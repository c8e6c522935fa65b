// The headless mode: `orvane-pdf-redactor invoke NAME [JSON|-]`, `batch ...` (batch.h), `--help`,
// `--version`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace app {

// Exit codes of the headless mode.
enum class ExitCode : int { Ok = 0, CommandFailed = 1, Usage = 2 };

extern const char* const k_usage;

// Runs the headless mode for the arguments after the program name. Results go to out, error
// texts and usage to err; stdin is read for "-".
int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace app
