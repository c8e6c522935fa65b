#include "pdf/filters.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "encoders.h"
#include "fixtures.h"

namespace {

using testing_support::raw_deflate;

TEST(Ascii85, Decoding)
{
    struct Case {
        std::string input;
        std::optional<std::string> expected;  // nullopt: a failure
        const char* edge;
    };
    const Case cases[] = {
        {"87cURD]i,\"Ebo80~>", std::string("Hello World!"), "groups of five"},
        {"9jqo^~>", std::string("Man "), "one complete group then the end marker"},
        {"9jqo~>", std::string("Man"), "a trailing group of four digits gives three bytes"},
        {"9j~>", std::string("M"), "a trailing group of two digits gives one byte"},
        {"9~>", std::string(""), "one digit gives nothing"},
        {"z~>", std::string(4, '\0'), "z writes four zero bytes"},
        {"9jzqo^~>", std::nullopt, "z inside a group fails"},
        {"9jqo^~ >", std::nullopt, "white space between ~ and > fails"},
        {"9j\nqo^~>", std::string("Man "), "a line break inside a group is skipped"},
        {"9j\x0bqo^~>", std::nullopt, "0x0B is not white space here"},
        {"9jqo^v~>", std::nullopt, "a character outside the alphabet fails"},
        {"9jqo^9jq", std::string("Man "), "no end marker: complete groups count, the rest is dropped"},
        {"", std::string(""), "empty input"},
    };
    for (const auto& c : cases) {
        auto out = pdf::ascii85_decode(c.input);
        EXPECT_EQ(out, c.expected) << c.edge;
    }
    // Five "u" digits exceed 32 bits: the arithmetic wraps instead of failing.
    EXPECT_TRUE(pdf::ascii85_decode("uuuuu~>"));
}

TEST(AsciiHex, Decoding)
{
    struct Case {
        std::string input;
        std::string expected;
        const char* edge;
    };
    const Case cases[] = {
        {"48 65 6c 6C 6f>", "Hello", "spaces between pairs and a closing >"},
        {"4865\r\n6C>", "Hel", "line ends removed"},
        {"48656>", "He", "an odd last digit pairs with > and is lost"},
        {"48\t41>", "H", "a tab spoils the pairs after it"},
        {"4", "", "a final single character is dropped"},
        {"zz41", "A", "a pair that is not hexadecimal is dropped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdf::ascii_hex_decode(c.input), c.expected) << c.edge;
}


TEST(Flate, ZlibRawAndDamagedData)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "BT /F1 12 Tf (" + std::to_string(i) + ") Tj ET\n";
    std::string zlib = pdf::deflate(text);
    EXPECT_EQ(pdf::flate_decode(zlib), text);
    EXPECT_EQ(pdf::flate_decode(raw_deflate(text)), text);  // no zlib header: the raw fallback

    // Cut off part-way: the bytes decoded before the break are kept.
    auto prefix = pdf::flate_decode(zlib.substr(0, zlib.size() / 2));
    ASSERT_TRUE(prefix);
    EXPECT_FALSE(prefix->empty());
    EXPECT_EQ(text.compare(0, prefix->size(), *prefix), 0);

    EXPECT_FALSE(pdf::flate_decode("definitely not deflate data"));
}

TEST(FilterChain, AppliesFiltersInOrder)
{
    std::string text = "q 1 0 0 1 0 0 cm Q";
    std::string flate = pdf::deflate(text);
    // ASCIIHex of the Flate data, as [/ASCIIHexDecode /FlateDecode] would hold it.
    std::string hex = testing_support::ascii_hex(flate);
    std::vector<std::string> chain{"ASCIIHexDecode", "FlateDecode"};
    EXPECT_EQ(pdf::decode_filter_chain(hex, chain), text);
    std::vector<std::string> lzw{"LZWDecode", "ASCIIHexDecode"};
    EXPECT_FALSE(pdf::decode_filter_chain(hex, lzw));
    std::vector<std::string> unknown{"ASCIIHexDecode", "Frobnicate"};
    EXPECT_FALSE(pdf::decode_filter_chain(hex, unknown));
}

}  // namespace
