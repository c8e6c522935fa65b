#include "app/cli.h"

#include <iostream>
#include <iterator>

#include "app/command_table.h"
#include "app/json.h"

namespace app {

const char* const k_usage =
    "Orvane PDF Redactor " ORVANE_VERSION "\n"
    "\n"
    "Usage:\n"
    "  orvane-pdf-redactor [FILE.pdf]          open the window (optionally with a document)\n"
    "  orvane-pdf-redactor invoke NAME [JSON|-]\n"
    "                                          run one command with JSON arguments given\n"
    "                                          inline or on standard input (-)\n"
    "  orvane-pdf-redactor --version | --help\n"
    "\n"
    "invoke prints the result as JSON and exits 0; a command's error text goes to standard\n"
    "error with exit code 1; a usage error exits 2.\n"
    "\n"
    "Commands:\n";

int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    auto usage = [&](std::ostream& stream) {
        stream << k_usage;
        for (const auto& name : build_command_table().names())
            stream << "  " << name << "\n";
    };
    if (args.empty()) {
        usage(err);
        return static_cast<int>(ExitCode::Usage);
    }
    if (args[0] == "--help" || args[0] == "-h") {
        usage(out);
        return static_cast<int>(ExitCode::Ok);
    }
    if (args[0] == "--version") {
        out << "orvane-pdf-redactor " ORVANE_VERSION "\n";
        return static_cast<int>(ExitCode::Ok);
    }
    if (args[0] != "invoke" || args.size() < 2 || args.size() > 3) {
        err << "orvane-pdf-redactor: expected: invoke NAME [JSON|-]\n";
        usage(err);
        return static_cast<int>(ExitCode::Usage);
    }
    const std::string& name = args[1];
    std::string text = args.size() == 3 ? args[2] : "{}";
    if (text == "-")
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ArgsJson arguments = ArgsJson::parse(text, nullptr, false);
    if (arguments.is_discarded()) {
        err << "orvane-pdf-redactor: the arguments are not valid JSON\n";
        return static_cast<int>(ExitCode::Usage);
    }
    auto table = build_command_table();
    auto result = table.dispatch_text(name, arguments);
    if (!result) {
        err << result.error().text << "\n";
        return static_cast<int>(ExitCode::CommandFailed);
    }
    out << *result << "\n";
    return static_cast<int>(ExitCode::Ok);
}

}  // namespace app
