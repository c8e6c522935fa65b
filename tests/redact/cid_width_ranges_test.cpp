// CID width tables from hostile /W arrays: many ranges that each cover every 16-bit code used to
// cost their summed lengths (a few hundred kilobytes of /W took minutes). The table must stay
// exactly what applying the entries in order gives: later entries win.
#include "redact/text_state.h"

#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

using namespace redact;

namespace {

// The entries applied in order, as the definition reads (codes above 16 bits are never looked up).
std::map<std::uint32_t, float> plain_widths(const std::vector<double>& numbers, const std::vector<int>& shape)
{
    // shape: 0 = "first last width", k > 0 = "first [k widths]", -1 = a name in the array.
    std::map<std::uint32_t, float> widths;
    auto code = [](double v) -> std::uint32_t {
        float f = static_cast<float>(v);
        if (!(f > 0.0f))
            return 0;
        if (f > 4294967040.0f)
            return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(f);
    };
    std::size_t n = 0;
    for (int s : shape) {
        if (s < 0)
            continue;
        if (s == 0) {
            std::uint32_t first = code(numbers[n]), last = code(numbers[n + 1]);
            for (std::uint64_t c = first; c <= last && c <= k_max_cid_code; ++c)
                widths[static_cast<std::uint32_t>(c)] = static_cast<float>(numbers[n + 2]);
            n += 3;
        } else {
            std::uint32_t first = code(numbers[n++]);
            for (int k = 0; k < s; ++k, ++n)
                if (std::uint64_t(first) + k <= k_max_cid_code)
                    widths[first + k] = static_cast<float>(numbers[n]);
        }
    }
    return widths;
}

QPDFObjectHandle font_with_w(const std::string& w)
{
    return QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /W [" + w + "] >>");
}

}  // namespace

TEST(CidWidthRanges, ManyFullRangesAreAppliedOnce)
{
    std::ostringstream w;
    for (int i = 0; i < 20000; ++i)
        w << "0 65535 " << i << ' ';
    w << "7 [1 2 /x 4] 4000000000 4294967295 9 65530 4294967295 3";
    CidWidthTable table = build_cid_widths(font_with_w(w.str()));
    EXPECT_EQ(table.widths.size(), 65536u);
    EXPECT_EQ(glyph_width(table, 0), 19999.0f);
    EXPECT_EQ(glyph_width(table, 7), 1.0f);
    EXPECT_EQ(glyph_width(table, 8), 2.0f);
    EXPECT_EQ(glyph_width(table, 9), 19999.0f);  // the name used up code 9 without a width
    EXPECT_EQ(glyph_width(table, 10), 4.0f);
    EXPECT_EQ(glyph_width(table, 65529), 19999.0f);
    EXPECT_EQ(glyph_width(table, 65535), 3.0f);
}

TEST(CidWidthRanges, RandomWArraysMatchApplyingEntriesInOrder)
{
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        std::vector<double> numbers;
        std::vector<int> shape;
        std::ostringstream w;
        auto some_code = [&]() -> double {
            switch (random() % 10) {
            case 0: return 65534 + double(random() % 4);  // around the 16-bit end
            case 1: return -3;
            case 2: return random() % 4 ? 70.0 : 4294967295.0;
            default: return double(random() % 60);
            }
        };
        int entries = int(random() % 40);
        for (int e = 0; e < entries; ++e) {
            switch (random() % 4) {
            case 0: {
                w << "/skip ";
                shape.push_back(-1);
                break;
            }
            case 1: {
                int k = 1 + int(random() % 5);
                double first = some_code();
                numbers.push_back(first);
                w << (long long)first << " [";
                for (int i = 0; i < k; ++i) {
                    double width = double(random() % 1000);
                    numbers.push_back(width);
                    w << (long long)width << ' ';
                }
                w << "] ";
                shape.push_back(k);
                break;
            }
            default: {
                double first = some_code(), last = some_code(), width = double(random() % 1000);
                numbers.insert(numbers.end(), {first, last, width});
                w << (long long)first << ' ' << (long long)last << ' ' << (long long)width << ' ';
                shape.push_back(0);
                break;
            }
            }
        }
        CidWidthTable table = build_cid_widths(font_with_w(w.str()));
        std::map<std::uint32_t, float> got(table.widths.begin(), table.widths.end());
        EXPECT_EQ(got, plain_widths(numbers, shape)) << "seed " << seed << ": /W [" << w.str() << "]";
    }
}
