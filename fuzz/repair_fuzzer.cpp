// The byte repairs applied before the second load of a damaged file: they only ever remove
// spaces, and never read outside the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdf/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string output = pdf::repair_xref_spacing(input);
    if (output.size() > input.size())
        std::abort();
    // The output is the input with some spaces taken out.
    std::size_t i = 0;
    for (char c : output) {
        while (i < input.size() && input[i] != c) {
            if (input[i] != ' ')
                std::abort();
            ++i;
        }
        if (i == input.size())
            std::abort();
        ++i;
    }
    for (; i < input.size(); ++i)
        if (input[i] != ' ')
            std::abort();
    return 0;
}
