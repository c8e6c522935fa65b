// The next-origin map of scan_text_origins against its plain definition (every origin compared
// with every other), on random pages built to hit the edges: many origins on one line, Y values
// just inside and outside the one-unit band, equal X values, -0 and +0, huge, infinite and NaN
// coordinates, and the largest finite float, which stands for "unknown".
#include "redact/text_state.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace redact;

namespace {

// The definition: the smallest X′ among all records with |Y′ − Y| < 1 and X′ > X + 0.1.
std::unordered_map<std::size_t, float> plain_next_origins(const std::vector<TextOrigin>& origins)
{
    constexpr float unknown = std::numeric_limits<float>::max();
    std::unordered_map<std::size_t, float> next;
    for (const auto& record : origins) {
        float best = unknown;
        for (const auto& other : origins)
            if (std::fabs(other.y - record.y) < 1.0f && other.x > record.x + 0.1f && other.x < best)
                best = other.x;
        if (best < unknown)
            next.emplace(record.index, best);
    }
    return next;
}

// "1 0 0 1 x y Tm (a) Tj": a text operation whose origin is exactly (x, y).
void place(pdf::OperationList& ops, float x, float y)
{
    using pdf::Object;
    ops.emplace_back("Tm", std::vector<Object>{Object::integer(1), Object::integer(0), Object::integer(0),
                                               Object::integer(1), Object::real(x), Object::real(y)});
    ops.emplace_back("Tj", std::vector<Object>{Object::literal("a")});
}

float pick(std::mt19937& random, std::initializer_list<float> values)
{
    std::uniform_int_distribution<std::size_t> which(0, values.size() - 1);
    return *(values.begin() + which(random));
}

void expect_same(const OriginScan& scan, const std::unordered_map<std::size_t, float>& expected, unsigned seed)
{
    ASSERT_EQ(scan.next_origin.size(), expected.size()) << "seed " << seed;
    for (const auto& [index, x] : expected) {
        auto found = scan.next_origin.find(index);
        ASSERT_NE(found, scan.next_origin.end()) << "seed " << seed << ", operation " << index;
        // Bit for bit: -0 and +0 are different answers.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(found->second), std::bit_cast<std::uint32_t>(x))
            << "seed " << seed << ", operation " << index << ": " << found->second << " instead of " << x;
    }
}

}  // namespace

TEST(OriginScan, NextOriginsMatchThePlainDefinitionOnRandomPages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float unknown = std::numeric_limits<float>::max();
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> count(0, 120);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        pdf::OperationList ops;
        ops.emplace_back("BT");
        int n = count(random);
        for (int i = 0; i < n; ++i) {
            float line = pick(random, {100, 100, 100, 112, 700.5f});
            float y = line;
            switch (random() % 8) {
            case 0: y = line + pick(random, {0.999f, 1.0f, 1.0001f, -0.999f, -1.0f, -1.0001f, 0.5f, -0.5f}); break;
            case 1: y = pick(random, {nan, inf, -inf, 1e30f, -1e30f, unknown, -unknown, 0.0f, -0.0f}); break;
            case 2: y = line + unit(random) * 4 - 2; break;
            default: break;
            }
            float x = pick(random, {50, 60, 60.1f, 60.05f, 72, 100});
            switch (random() % 6) {
            case 0: x = pick(random, {nan, inf, -inf, unknown, -unknown, 0.0f, -0.0f, -0.05f, 1e30f}); break;
            case 1: x = unit(random) * 600; break;
            default: break;
            }
            place(ops, x, y);
        }
        ops.emplace_back("ET");
        OriginScan scan = scan_text_origins(ops);
        expect_same(scan, plain_next_origins(scan.origins), seed);
    }
}

// One line of many operations is where comparing every pair hurts; the answers stay those of
// the definition.
TEST(OriginScan, OneLongLineMatchesThePlainDefinition)
{
    pdf::OperationList ops;
    ops.emplace_back("BT");
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
    for (int i = 0; i < 3000; ++i)
        place(ops, float((i * 7919) % 3000) * 0.25f, 500 + jitter(random));
    ops.emplace_back("ET");
    OriginScan scan = scan_text_origins(ops);
    expect_same(scan, plain_next_origins(scan.origins), 0);
}
