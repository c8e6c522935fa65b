// Placeholders until the inspection commands land; each file that implements one removes it here.
#include "inspect/commands.h"

namespace inspect {

namespace {
// Keeps the wording the same for every command here: "scan_page" gives "scan_page is not available
// in this build yet".
std::string not_yet(const char* name) { return std::string(name) + " is not available in this build yet"; }
}  // namespace

std::expected<std::vector<std::array<float, 4>>, std::string> get_ctrl_a_marks(const std::string&, std::uint32_t)
{
    return std::unexpected(not_yet("get_ctrl_a_marks"));
}
std::expected<PageSize, std::string> get_page_info(const std::string&, unsigned)
{
    // The error converts to an expected of any value type, so one string helper serves both page
    // sizes and text results.
    return std::unexpected(not_yet("get_page_info"));
}
std::expected<std::string, std::string> scan_page(const std::string&, unsigned)
{
    // Fails before the path or page index is looked at, so a missing file gets this message too.
    return std::unexpected(not_yet("scan_page"));
}
std::expected<std::string, std::string> dump_page_text(const std::string&, unsigned)
{
    // An error, not an empty string, lets callers tell an unavailable command from a page without
    // text.
    return std::unexpected(not_yet("dump_page_text"));
}
std::expected<std::string, std::string> dump_text_ops(const std::string&, unsigned, float, float)
{
    return std::unexpected(not_yet("dump_text_ops"));
}
std::expected<std::string, std::string> redact_area(const std::string&, const std::string&, unsigned, float, float,
                                                    float, float)
{
    return std::unexpected(not_yet("redact_area"));
}

}  // namespace inspect
