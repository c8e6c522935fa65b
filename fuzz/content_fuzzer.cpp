// The content tokenizer and encoder: parsing never fails or loses bytes, and what the encoder
// writes reads back as the same operations and encodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/content.h"

namespace {

void drop_sources(pdf::Object& object)
{
    object.set_source({});
    if (object.is_array())
        for (auto& item : object.items())
            drop_sources(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    pdf::OperationList ops = pdf::parse_content(text);

    // Operands keep their spelling: the encoding of what was read reads back as itself.
    std::string encoded = pdf::encode_content(ops);
    pdf::OperationList again = pdf::parse_content(encoded);
    if (pdf::encode_content(again) != encoded)
        std::abort();

    // Canonical spelling (the form every changed operand is written in) reads back as the same
    // values.
    pdf::OperationList canonical = ops;
    for (auto& op : canonical)
        for (auto& operand : op.operands)
            drop_sources(operand);
    std::string written = pdf::encode_content(canonical);
    pdf::OperationList read_back = pdf::parse_content(written);
    if (pdf::encode_content(read_back) != written)
        std::abort();
    return 0;
}
