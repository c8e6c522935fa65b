// The conversion of command arguments from JSON: every key type the command table reads, on
// any JSON the bridge may receive. Errors are texts, never crashes.
#include <cstdint>
#include <string>

#include "app/args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ArgsJson args = ArgsJson::parse(text, nullptr, false);
    if (args.is_discarded())
        return 0;
    app::ArgReader reader("redact_areas", args);
    for (const char* key : {"filePath", "pageIndex", "page", "rects", "rectOpacity", "x"}) {
        (void)reader.text(key);
        (void)reader.page_index(key);
        (void)reader.page_number(key);
        (void)reader.number(key);
        (void)reader.rects(key);
    }
    (void)app::rect_from_json(args);
    if (args.is_array())
        for (const auto& item : args)
            (void)app::rect_from_json(item);
    return 0;
}
