/*
 * Checks how ArgReader turns the JSON arguments of a command into page indexes, numbers,
 * rectangles, texts and paths, and how floats are written back as JSON. Most tests run a table of
 * small JSON texts through parse, hand the result to a reader made with a command name, and look
 * at the value or the error it returns. The error texts name the command and the key, so they are
 * compared in full or by their opening words. The tests share no state and can run in any order.
 */
#include "app/args.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using app::ArgReader;

ArgsJson parse(const std::string& text) { return ArgsJson::parse(text); }

TEST(PageIndexArgument, AcceptsOnlyWholeNumbersInRange)
{
    struct Case {
        const char* json;
        // No valid index is negative, so -1 is free to mark the failing cases.
        int expected;  // -1: an "invalid args" error
    };
    const Case cases[] = {
        {R"({"pageIndex": 0})", 0},
        {R"({"pageIndex": 65535})", 65535},
        {R"({"pageIndex": 1.0})", -1},   // a fraction, even a whole one
        {R"({"pageIndex": -1})", -1},    // negative
        {R"({"pageIndex": 70000})", -1}, // beyond 16 bits
        {R"({"pageIndex": "1"})", -1},   // a string
        {R"({"pageIndex": null})", -1},
        {R"({"pageIndex": 1, "pageIndex": 3})", 3},  // the later duplicate wins
    };
    for (const auto& c : cases) {
        ArgsJson args = parse(c.json);
        auto value = ArgReader("get_page_info", args).page_index("pageIndex");
        if (c.expected < 0) {
            // Must stop the test on failure, since the next line reads the error, which exists
            // only when there is no value.
            ASSERT_FALSE(value) << c.json;
            // rfind with position 0 looks at the start of the text alone, so this asks whether the
            // message begins this way. The rest, which depends on the bad value, is left open.
            EXPECT_EQ(value.error().text.rfind("invalid args `pageIndex` for command `get_page_info`: ", 0), 0u)
                << value.error();
        } else {
            ASSERT_TRUE(value) << c.json << ": " << value.error();
            EXPECT_EQ(*value, c.expected);
        }
    }
}

TEST(Arguments, MissingKeyNamesCommandAndKey)
{
    ArgsJson args = parse(R"({"filePath": "a.pdf"})");
    auto value = ArgReader("redact_areas", args).rects("rects");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().text, "command redact_areas missing required key rects");

    // A list has no keys, so it gives the same error as an object without the key, not one about
    // its type.
    ArgsJson not_object = parse("[1, 2]");
    EXPECT_EQ(ArgReader("delete_file", not_object).text("path").error().text,
              "command delete_file missing required key path");
}

TEST(NumberArgument, ConvertsToNearestFloat)
{
    struct Case {
        const char* json;
        float expected;
    };
    const Case cases[] = {
        {R"({"x": 12})", 12.0f},
        {R"({"x": 12.5})", 12.5f},
        {R"({"x": 0.1})", 0.1f},
        {R"({"x": -3})", -3.0f},
        {R"({"x": 16777217})", 16777216.0f},  // rounded to the nearest float
        {R"({"x": 1e39})", INFINITY},         // overflow becomes an infinity, not an error
        {R"({"x": -1e39})", -INFINITY},
    };
    for (const auto& c : cases) {
        ArgsJson args = parse(c.json);
        auto value = ArgReader("dump_text_ops", args).number("x");
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(*value, c.expected) << c.json;
    }
    // Digits in a string are not converted, even where they would make a valid number.
    ArgsJson text = parse(R"({"x": "12"})");
    EXPECT_FALSE(ArgReader("dump_text_ops", text).number("x"));
}

TEST(RectsArgument, ObjectAndArrayForms)
{
    struct Case {
        const char* json;
        bool ok;
        redact::RedactRect expected;
    };
    // A rectangle comes either as an object with named keys or as a list in the order x, y, width,
    // height and an optional text. An absent text and an empty one are kept apart in the result.
    const Case cases[] = {
        // unknown keys are ignored, textToBlank absent
        {R"([{"x": 10, "y": 20, "width": 30, "height": 40, "colour": "red"}])", true, {10, 20, 30, 40, std::nullopt}},
        // null text is the same as no text
        {R"([{"x": 1, "y": 2, "width": 3, "height": 4, "textToBlank": null}])", true, {1, 2, 3, 4, std::nullopt}},
        // an empty text is present
        {R"([{"x": 1, "y": 2, "width": 3, "height": 4, "textToBlank": ""}])", true, {1, 2, 3, 4, std::string()}},
        {R"([[1, 2, 3, 4]])", true, {1, 2, 3, 4, std::nullopt}},
        {R"([[1, 2, 3, 4, "abc"]])", true, {1, 2, 3, 4, std::string("abc")}},
        {R"([[1, 2, 3, 4, null]])", true, {1, 2, 3, 4, std::nullopt}},
        {R"([[1, 2, 3, 4, "a", 6]])", false, {}},   // more than five elements
        {R"([[1, 2, 3]])", false, {}},
        {R"([{"y": 2, "width": 3, "height": 4}])", false, {}},  // no x
        {R"([{"x": "1", "y": 2, "width": 3, "height": 4}])", false, {}},
        {R"([{"x": 1, "y": 2, "width": 3, "height": 4, "textToBlank": 5}])", false, {}},
        {R"({"x": 1})", false, {}},  // not a list
    };
    for (const auto& c : cases) {
        ArgsJson args = ArgsJson::object();
        // Each case gives the value of the key, not the whole arguments, so that the last one can
        // put an object where a list is expected.
        args["rects"] = parse(c.json);
        auto value = ArgReader("redact_areas", args).rects("rects");
        ASSERT_EQ(bool(value), c.ok) << c.json;
        if (c.ok) {
            ASSERT_EQ(value->size(), 1u);
            EXPECT_EQ(value->front(), c.expected) << c.json;
        } else {
            EXPECT_EQ(value.error().text.rfind("invalid args `rects` for command `redact_areas`: ", 0), 0u)
                << value.error();
        }
    }
    ArgsJson empty = parse(R"({"rects": []})");
    auto none = ArgReader("redact_areas", empty).rects("rects");
    ASSERT_TRUE(none);  // an empty list is a valid list; the handler decides
    EXPECT_TRUE(none->empty());
}

TEST(RectsArgument, NormalisedAndBounded)
{
    struct Case {
        const char* name;
        const char* json;
        bool ok;
        redact::RedactRect expected;
    };
    // A negative size is turned round so that it becomes positive: x 110 with width -100 gives x
    // 10 and width 100. The limit of 10000000 counts as inside, on both sides of zero, and one
    // more is refused.
    const Case cases[] = {
        {"drawn from the right", R"([[110, 20, -100, 10]])", true, {10, 20, 100, 10, std::nullopt}},
        {"drawn from the top", R"([{"x": 10, "y": 30, "width": 100, "height": -10}])", true, {10, 20, 100, 10, std::nullopt}},
        {"both, with a text", R"([[110, 30, -100, -10, "ab"]])", true, {10, 20, 100, 10, std::string("ab")}},
        {"the largest coordinate", R"([[-10000000, 0, 10000000, 1]])", true, {-1e7f, 0, 1e7f, 1, std::nullopt}},
        {"beyond the largest", R"([[0, 0, 10000001, 1]])", false, {}},
        {"an integer of 2^63", R"([[9223372036854775807, 0, 1, 1]])", false, {}},
        {"overflowing a float", R"([{"x": 0, "y": -1e39, "width": 1, "height": 1}])", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArgsJson args = ArgsJson::object();
        args["rects"] = parse(c.json);
        auto value = ArgReader("redact_areas", args).rects("rects");
        ASSERT_EQ(bool(value), c.ok) << (value ? "" : value.error().text);
        if (c.ok)
            EXPECT_EQ(value->at(0), c.expected);
        else
            EXPECT_TRUE(
                value.error().text.starts_with("invalid args `rects` for command `redact_areas`: invalid value: "))
                << value.error();
    }
    // A coordinate is bounded, unlike the plain number read in the test above, which lets an
    // overflow become an infinity.
    ArgsJson single = parse(R"({"x": 1e300})");
    EXPECT_EQ(ArgReader("redact_area", single).coordinate("x").error().text,
              "invalid args `x` for command `redact_area`: invalid value: floating point `1e+300`, expected a "
              "coordinate within ±10000000");
}

TEST(PathArgument, ANulCharacterIsRefused)
{
    // The raw string passes the escape on to the JSON parser, which makes a real NUL of it. A C
    // function given that path would stop there and act on "keep.pdf", a different file from the
    // one named.
    ArgsJson args = parse(R"({"a": "keep.pdf\u0000.tmp0", "b": "dir/out.pdf", "c": 5})");
    ArgReader reader("delete_file", args);
    EXPECT_EQ(reader.path("a").error().text,
              "invalid args `a` for command `delete_file`: a path cannot hold a NUL character");
    EXPECT_EQ(*reader.path("b"), "dir/out.pdf");
    EXPECT_FALSE(reader.path("c"));
}

TEST(ResultNumbers, ReadBackAsTheSameFloatAndKeepAPoint)
{
    struct Case {
        float value;
        const char* text;
    };
    // A whole float keeps its ".0". JSON has no way to write NaN or the infinities, so they become
    // null.
    const Case cases[] = {
        {612.0f, "612.0"}, {0.1f, "0.1"}, {-36.5f, "-36.5"}, {841.89f, "841.89"},
        {NAN, "null"}, {INFINITY, "null"}, {-INFINITY, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(c.value).dump(), c.text);
    // Values with no exact short decimal form, from very small to near the largest float. Widened
    // to a double first, 0.1f in the table above would print as 0.10000000149011612.
    for (float f : {1.0f / 3.0f, 595.2756f, 1e-7f, 3.4e38f}) {
        float back = Json::parse(Json(f).dump()).get<float>();
        EXPECT_EQ(back, f);
    }
}

}  // namespace
