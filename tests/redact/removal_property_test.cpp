// Randomised pages through redact_areas: whatever the fonts, spacing, scaling, rise, leading,
// rotations, skewed matrices and nested forms, no glyph that the rule removes is left, and every
// other glyph is left with the same code at the same place. Checked with the program's own
// interpreter and once more with poppler's text extraction.
#include <cmath>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixtures.h"
#include "pdf/document.h"
#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"
#include "redact/glyph_removal.h"
#include "redact/pipeline.h"

namespace {

using testing_support::TempDir;

// Codes 1 to 26 become a to z and 27 to 40 become A to N. Above 52 the letters would run past Z.
constexpr int k_cid_count = 40;

// Builds random fonts and content streams as PDF source text. All choices come from one engine, so
// the order of calls decides the page, and adding or moving a draw changes what every seed
// produces. Since the standard leaves the distributions' algorithms open, a seed repeats its page
// only with the same standard library. Set upright before asking for content, because the content
// methods read it as they go.
class PageGenerator {
public:
    explicit PageGenerator(unsigned seed) : m_random(seed) {}

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double p) { return uniform(0, 1) < p; }
    // Axis-aligned pages only where poppler's boxes are compared: they are axis-aligned too.
    bool upright = true;

    // PDF numbers have no exponent form, so the output is forced to fixed notation: 0.00001 is
    // written as 0.000.
    std::string number(double value)
    {
        std::ostringstream out;
        out.setf(std::ios::fixed);
        out.precision(3);
        out << value;
        return out.str();
    }

    std::string simple_font()
    {
        // One width for each code from 32 to 126, 95 in all, to agree with /FirstChar and
        // /LastChar. As widths differ between letters, a wrong advance after a removal shifts the
        // glyphs that follow and shows up in the corner comparison.
        std::string widths;
        for (int c = 32; c <= 126; ++c)
            widths += std::to_string(integer(250, 900)) + " ";
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Random /FirstChar 32 /LastChar 126 /Widths [" + widths +
               "] /FontDescriptor << /Type /FontDescriptor /Ascent " + std::to_string(integer(650, 900)) +
               " /Descent " + std::to_string(-integer(100, 300)) + " >> >>";
    }

    // A Type0 font with Identity-H codes 1..k_cid_count, each its own width; the ToUnicode map
    // gives code n the letter 'a' + n - 1 (then capitals).
    QPDFObjectHandle cid_font(QPDF& qpdf)
    {
        std::string widths;
        for (int c = 1; c <= k_cid_count; ++c)
            widths += std::to_string(integer(300, 1000)) + " ";
        // The /W array starts at CID 1 and lists consecutive widths, so entry n belongs to code n
        // under Identity-H.
        QPDFObjectHandle descendant = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /RandomCID /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [" +
            widths + "]] /FontDescriptor << /Type /FontDescriptor /Ascent 800 /Descent -200 >> >>");
        // The count before beginbfchar must equal the number of lines that follow. A single bfchar
        // block may hold at most 100 entries, which bounds k_cid_count too.
        std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
                           std::to_string(k_cid_count) + " beginbfchar\n";
        for (int c = 1; c <= k_cid_count; ++c) {
            char line[32];
            // Code 26 is 'z', code 27 starts again at 'A', and code 40 is 'N'.
            int letter = c <= 26 ? 'a' + c - 1 : 'A' + c - 27;
            std::snprintf(line, sizeof line, "<%04X> <%04X>\n", c, letter);
            cmap += line;
        }
        cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
        QPDFObjectHandle font =
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /RandomCID /Encoding /Identity-H >>");
        font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({qpdf.makeIndirectObject(descendant)}));
        font.replaceKey("/ToUnicode", qpdf.newStream(cmap));
        return qpdf.makeIndirectObject(font);
    }

    // The result includes its delimiters. A CID word is a hex string with four digits for each
    // two-byte code, so codes 1 and 27 give <0001001B>. A simple word uses only lower-case
    // letters, so nothing in it needs escaping.
    std::string word(bool cid)
    {
        int length = integer(2, 7);
        std::string out;
        for (int i = 0; i < length; ++i) {
            if (cid) {
                char code[8];
                std::snprintf(code, sizeof code, "%04X", integer(1, k_cid_count));
                out += code;
            } else {
                out += char(integer('a', 'z'));
            }
        }
        return cid ? "<" + out + ">" : "(" + out + ")";
    }

    // Words with spaces, as one string (simple fonts) or several (CID fonts).
    std::string line_string(bool cid)
    {
        // A CID line is a single word, as none of its codes stands for a space. Code 32 can occur,
        // as the letter F, but word spacing applies only to the single-byte code 32 and must not
        // widen it here.
        if (cid)
            return word(true);
        std::string text;
        for (int i = integer(1, 4); i > 0; --i) {
            std::string w = word(false);
            // Strips the parentheses that word() adds, so that the joined words share one outer
            // pair: (ab) and (cd) become (ab cd).
            text += (text.empty() ? "" : " ") + w.substr(1, w.size() - 2);
        }
        return "(" + text + ")";
    }

    // One text block at a random place and with a random text state.
    std::string text_block()
    {
        std::ostringstream out;
        // Chosen once for the whole block, because the strings must be written in the encoding of
        // the font that Tf selects.
        bool cid = chance(0.35);
        out << "BT /" << (cid ? "F2 " : "F1 ") << number(uniform(4, 18)) << " Tf\n";
        // Text state outlives ET. A setting made here stays in force for later blocks until it is
        // changed or a Q restores the state, so blocks that are not wrapped also test inherited
        // values.
        if (chance(0.5))
            out << number(uniform(-0.5, 2)) << " Tc\n";
        if (chance(0.5))
            out << number(uniform(0, 4)) << " Tw\n";
        if (chance(0.4))
            out << number(uniform(50, 150)) << " Tz\n";
        if (chance(0.3))
            out << number(uniform(-3, 3)) << " Ts\n";
        // Mode 3 paints nothing, yet the text can still be extracted, so invisible glyphs have to
        // follow the removal rule like the rest.
        if (chance(0.2))
            out << "3 Tr\n";
        // Written every time because the ' and " operators below move down by the leading before
        // they show their string.
        out << number(uniform(10, 20)) << " TL\n";
        double x = uniform(40, 400), y = uniform(150, 700);
        if (chance(0.4)) {
            // cairo's way: size 1 under a scaled text matrix.
            double scale = uniform(6, 14);
            // This second Tf replaces the size set above, and the text matrix supplies the scale
            // instead. It scales the spacing as well: with Tz at 100, a Tc of 2 under a scale of
            // 10 opens a gap of 20 units.
            out << "/" << (cid ? "F2" : "F1") << " 1 Tf ";
            out << number(scale) << " 0 0 " << number(scale) << " " << number(x) << " " << number(y) << " Tm\n";
        } else if (!upright && chance(0.5)) {
            double angle = uniform(0, 6.283);
            double skew = uniform(-0.3, 0.3);
            // The determinant is 1 - skew * sin(angle), which is at least 0.7, so the matrix can
            // be inverted at any angle drawn.
            out << number(std::cos(angle)) << " " << number(std::sin(angle)) << " " << number(-std::sin(angle) + skew)
                << " " << number(std::cos(angle)) << " " << number(x) << " " << number(y) << " Tm\n";
        } else {
            out << number(x) << " " << number(y) << " Td\n";
        }
        for (int i = integer(1, 4); i > 0; --i) {
            // The four cases use the four operators that show text. TJ subtracts its number in
            // thousandths of the font size, so 300 at size 10 moves 3 units back. The " operator
            // sets word and character spacing before its string, and both stay set afterwards.
            switch (integer(0, 3)) {
            case 0:
                out << line_string(cid) << " Tj\n";
                break;
            case 1:
                out << "[" << line_string(cid) << " " << integer(-300, 300) << " " << line_string(cid) << "] TJ\n";
                break;
            case 2:
                out << line_string(cid) << " '\n";
                break;
            default:
                out << number(uniform(0, 3)) << " " << number(uniform(0, 1)) << " " << line_string(cid) << " \"\n";
                break;
            }
        }
        out << "ET\n";
        return out.str();
    }

    std::string graphics_wrapped(const std::string& inner)
    {
        // Blocks left unwrapped share their graphics state with what comes after them, while the
        // wrapped ones end with a Q that undoes their changes.
        if (!chance(0.4))
            return inner;
        if (upright) {
            // Quarter turns keep the glyph boxes axis-aligned. The last cm applies first: it
            // brings (300, 400) to the origin, then comes the turn, then the move to the random
            // place. With the second turn and a move to (300, 400), the point (310, 400) lands on
            // (300, 410).
            const char* turns[] = {"1 0 0 1 ", "0 1 -1 0 ", "-1 0 0 -1 ", "0 -1 1 0 "};
            return "q " + std::string(turns[integer(0, 3)]) + number(uniform(250, 350)) + " " +
                   number(uniform(300, 450)) + " cm\n1 0 0 1 -300 -400 cm\n" + inner + "Q\n";
        }
        // The ranges keep the determinant at 0.7 * 0.7 - 0.3 * 0.3 = 0.4 or more, so no page is
        // squashed flat.
        return "q " + number(uniform(0.7, 1.2)) + " " + number(uniform(-0.3, 0.3)) + " " +
               number(uniform(-0.3, 0.3)) + " " + number(uniform(0.7, 1.2)) + " " + number(uniform(-50, 50)) + " " +
               number(uniform(-50, 50)) + " cm\n" + inner + "Q\n";
    }

    // Zero blocks give an empty string, which lets an outer form consist of nothing but its /Fb
    // Do.
    std::string content(int blocks)
    {
        std::string out;
        for (int i = 0; i < blocks; ++i)
            out += graphics_wrapped(text_block());
        return out;
    }

    std::mt19937 m_random;
};

QPDFObjectHandle make_form(QPDF& qpdf, const std::string& content, QPDFObjectHandle resources, const std::string& matrix)
{
    QPDFObjectHandle form = qpdf.newStream(content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::parse("[-1000 -1000 2000 2000]"));
    dict.replaceKey("/Matrix", QPDFObjectHandle::parse(matrix));
    dict.replaceKey("/Resources", resources);
    return form;
}

// A page with text of its own and, sometimes, a form drawn once or twice that draws another.
void build_random_page(PageGenerator& gen, const std::string& path)
{
    testing_support::TestPage page;
    std::string content = gen.content(gen.integer(1, 4));
    bool forms = gen.chance(0.6);
    if (forms) {
        content += "q 1 0 0 1 " + gen.number(gen.uniform(-40, 40)) + " " + gen.number(gen.uniform(-100, 0)) +
                   " cm /Fa Do Q\n";
        // With the same stream drawn at two places, a mark over one drawing must leave the glyphs
        // of the other in place, although both come from the same operators.
        if (gen.chance(0.5))
            content += "q 1 0 0 1 " + gen.number(gen.uniform(-40, 40)) + " " + gen.number(gen.uniform(0, 100)) +
                       " cm /Fa Do Q\n";
    }
    page.contents = {content};
    // The callback below puts in the page's resources itself, because the fonts and forms it
    // refers to have to be created in the QPDF being built.
    page.resources.clear();
    std::string font = gen.simple_font();
    std::string inner_content = gen.content(gen.integer(1, 2));
    // /Fb Do comes after the outer form's own blocks, so the inner form starts with whatever
    // unwrapped state they left behind.
    std::string outer_content = gen.content(gen.integer(0, 2)) + "/Fb Do\n";
    std::string inner_matrix = gen.upright ? "[1 0 0 1 " + gen.number(gen.uniform(-30, 30)) + " 20]"
                                           : "[0.9 0.2 -0.1 1.1 " + gen.number(gen.uniform(-30, 30)) + " 20]";
    testing_support::build_pdf(path, {page}, [&](QPDF& qpdf) {
        // The page and both forms use this one dictionary, so F1 and F2 mean the same fonts at
        // every level.
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", qpdf.makeIndirectObject(QPDFObjectHandle::parse(font)));
        fonts.replaceKey("/F2", gen.cid_font(qpdf));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        if (forms) {
            QPDFObjectHandle inner_resources = QPDFObjectHandle::newDictionary();
            inner_resources.replaceKey("/Font", fonts);
            QPDFObjectHandle inner = make_form(qpdf, inner_content, inner_resources, inner_matrix);
            QPDFObjectHandle outer_resources = QPDFObjectHandle::newDictionary();
            outer_resources.replaceKey("/Font", fonts);
            outer_resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fb", inner}}));
            QPDFObjectHandle outer = make_form(qpdf, outer_content, outer_resources, "[1 0 0 1 0 0]");
            resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fa", outer}}));
        }
        QPDFObjectHandle first = qpdf.getAllPages().at(0);
        first.replaceKey("/Resources", resources);
    });
}

// The glyphs of a file's first page, in drawing order.
std::vector<pdf::Glyph> glyphs_of(const std::string& path)
{
    auto document = pdf::open_document(path);
    EXPECT_TRUE(document.has_value());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded
    // above and the function leaves here before the document is dereferenced.
    if (!document)
        return {};
    auto page = pdf::find_page(*document, 0);
    pdf::FontCache fonts;
    return pdf::interpret_page(pdf::page_operations(*page), *page, fonts).glyphs;
}

std::string describe(const pdf::Glyph& g)
{
    std::ostringstream out;
    out << "code " << g.code << " '" << g.text << "' at (" << g.box.corners[0].x << ", " << g.box.corners[0].y
        << ") stream " << g.stream << " op " << g.op;
    return out.str();
}

std::vector<redact::RedactRect> random_marks(PageGenerator& gen, const std::vector<pdf::Glyph>& glyphs)
{
    std::vector<redact::RedactRect> marks;
    for (int i = gen.integer(1, 4); i > 0; --i) {
        redact::RedactRect mark;
        // The test for an empty list comes first because integer(0, -1) would be an invalid range.
        if (!glyphs.empty() && gen.chance(0.8)) {
            // Around some glyph, so that marks hit text and cut through lines.
            auto box = glyphs[std::size_t(gen.integer(0, int(glyphs.size()) - 1))].box.bounds();
            // The offsets make hits, near misses and partial cuts all possible. For a glyph whose
            // left edge is at 100 the mark starts between 70 and 110 and is 5 to 120 wide.
            mark.x = float(box[0] + gen.uniform(-30, 10));
            mark.y = float(box[1] + gen.uniform(-5, 3));
            mark.width = float(gen.uniform(5, 120));
            mark.height = float(gen.uniform(3, 30));
        } else {
            mark = {float(gen.uniform(0, 500)), float(gen.uniform(0, 700)), float(gen.uniform(10, 200)),
                    float(gen.uniform(5, 60)), std::nullopt};
        }
        if (gen.chance(0.3))
            mark.text_to_blank = "";  // a select-all mark: its rectangle alone decides
        marks.push_back(mark);
    }
    return marks;
}

struct Word {
    std::string text;
    double x0, y0, x1, y1;  // user space, y up
};

// poppler's words with their boxes in user space (pdftotext -bbox measures from the top).
std::vector<Word> poppler_words(const std::string& path)
{
    auto run = testing_support::run_tool({"pdftotext", "-bbox", path, "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<Word> words;
    std::size_t at = 0;
    // Each round resumes at the closing tag of the previous word, and the loop ends when no
    // further opening tag is found.
    while ((at = run.out.find("<word ", at)) != std::string::npos) {
        Word w{};
        double y_min = 0, y_max = 0;
        std::sscanf(run.out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x0, &y_min,
                    &w.x1, &y_max);
        // Flipping the axis swaps the edges: yMax, the lower edge on the page, gives y0. A word
        // from yMin 92 to yMax 104 becomes y0 688 and y1 700.
        w.y0 = 792 - y_max;
        w.y1 = 792 - y_min;
        std::size_t start = run.out.find('>', at) + 1;
        std::size_t end = run.out.find("</word>", start);
        // The text is taken as it stands in the markup. The generated fonts yield only letters, so
        // there are no entities to decode.
        w.text = run.out.substr(start, end - start);
        words.push_back(w);
        at = end;
    }
    return words;
}

double covered(const Word& w, const std::vector<redact::RedactRect>& marks)
{
    // The corners run round the box from the lower left, so that consecutive points share an edge.
    pdf::Quad quad{{pdf::Point{w.x0, w.y0}, pdf::Point{w.x1, w.y0}, pdf::Point{w.x1, w.y1}, pdf::Point{w.x0, w.y1}}};
    return redact::covered_fraction(quad, marks);
}

class RemovalProperty : public ::testing::TestWithParam<unsigned> {};

// glyphs_to_remove supplies the expected answer from the input's glyphs, so this checks that
// redact_areas carries the rule out, not whether the rule itself is right. The output is then
// interpreted afresh and compared with the glyphs that should be left.
TEST_P(RemovalProperty, RemovesExactlyWhatTheRuleTakes)
{
    const unsigned seed = GetParam();
    PageGenerator gen(seed);
    // Even seeds give axis-aligned pages and go on to the poppler checks, while odd seeds add
    // rotation and skew and stop before them. This has to be set before the page is built.
    gen.upright = seed % 2 == 0;
    TempDir dir;
    std::string in = dir.file("in.pdf");
    std::string out = dir.file("out.pdf");
    build_random_page(gen, in);

    std::vector<pdf::Glyph> before = glyphs_of(in);
    ASSERT_FALSE(before.empty());
    auto marks = random_marks(gen, before);
    // The result runs parallel to before: removed[i] speaks for before[i].
    std::vector<bool> removed = redact::glyphs_to_remove(before, marks);

    auto result = redact::redact_areas(in, out, 0, marks, gen.chance(0.5) ? 1.0f : 127.0f / 255.0f);
    ASSERT_TRUE(result.has_value()) << result.error();

    std::vector<pdf::Glyph> kept;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!removed[i])
            kept.push_back(before[i]);
    std::vector<pdf::Glyph> after = glyphs_of(out);
    // Fatal, because the loop below indexes both lists by the same i.
    ASSERT_EQ(after.size(), kept.size()) << "seed " << seed;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(after[i].code, kept[i].code) << "seed " << seed << " glyph " << i << ": " << describe(kept[i]);
        // All four corners are compared, so a change of size, rotation or skew is caught even when
        // the glyph's origin has not moved.
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_NEAR(after[i].box.corners[k].x, kept[i].box.corners[k].x, 0.01)
                << "seed " << seed << " glyph " << i << ": " << describe(kept[i]);
            ASSERT_NEAR(after[i].box.corners[k].y, kept[i].box.corners[k].y, 0.01)
                << "seed " << seed << " glyph " << i << ": " << describe(kept[i]);
        }
    }

    if (!gen.upright)
        return;
    // poppler, independently: no word it still reads lies wholly under a mark, and every word
    // clear of the marks is still read at its place. poppler joins glyphs into words by their
    // order in the content as well as by their gaps, so a word next to removed glyphs may come
    // back joined to its neighbour: it counts as read when a word at its place contains it.
    auto words_after = poppler_words(out);
    // The limit is below 1 because a word can be partly covered and still keep glyphs. A box 100
    // wide with 85 of it under a mark passes, one with 95 fails.
    for (const auto& w : words_after)
        EXPECT_LT(covered(w, marks), 0.9) << "seed " << seed << ": '" << w.text << "' still readable under a mark";
    for (const auto& w : poppler_words(in)) {
        // A word that a mark touches at all may rightly have lost letters, so only untouched words
        // must survive.
        if (covered(w, marks) > 0)
            continue;
        // The box found must enclose the old one to within half a unit on each side. A word from x
        // 100 to 112 is matched by one from 100.4 to 111.6, or by any wider one that contains its
        // text.
        bool found = std::any_of(words_after.begin(), words_after.end(), [&](const Word& a) {
            return a.text.find(w.text) != std::string::npos && a.x0 < w.x0 + 0.5 && a.x1 > w.x1 - 0.5 &&
                   a.y0 < w.y0 + 0.5 && a.y1 > w.y1 - 0.5;
        });
        EXPECT_TRUE(found) << "seed " << seed << ": '" << w.text << "' lost";
    }
}

// The upper bound is excluded, so the seeds are 1 to 60: 30 upright pages and 30 with free
// rotation and skew.
INSTANTIATE_TEST_SUITE_P(Seeds, RemovalProperty, ::testing::Range(1u, 61u));

}  // namespace
