// The ASCII encoding's double text is what printf("%.15g") gives, and the
// shortest texts, fixed or not, what std::to_chars gives, on their short
// ways (whole numbers, short decimals) and off them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "sdk/io/KDuzNumberText.h"

using namespace duzsdk;

namespace {

// to_chars in general format with precision 15 follows the same rules as printf("%.15g"); the text
// runs up to the end pointer it returns.
std::string Expected(double value)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr);
}

// The buffer is sized by the library's own kDuzDoubleTextSize, and the text runs up to what
// KDuzDoubleText returns.
std::string Got(double value)
{
    char text[kDuzDoubleTextSize];
    return std::string(text, KDuzDoubleText(text, value));
}

std::string ExpectedFixed(double value)
{
    // 400 characters hold any fixed text: the largest double has 309 integer digits and 5e-324
    // needs 323 zeros after the point.
    char text[400];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
}

std::string GotFixed(double value)
{
    char text[400];
    return std::string(text, KDuzShortestFixedText(text, sizeof text, value));
}

std::string ExpectedShortest(double value)
{
    char text[400];
    // With no format, to_chars gives the shortest text that reads back to the same double,
    // choosing fixed or scientific.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string GotShortest(double value)
{
    char text[400];
    return std::string(text, KDuzShortestText(text, sizeof text, value));
}

}  // namespace

TEST(KDuzNumberText, EdgesOfTheShortWays)
{
    // Values sit on each side of the switches: %.15g prints 999999999999999 in full but 1e15 as
    // "1e+15", and 1e-4 as "0.0001" but 1e-5 as "1e-05"; 0.30000000000000004 prints as "0.3" at 15
    // digits, and infinity and NaN must match too.
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 7.0, 1e14, 999999999999999.0, 1e15, -1e15, 1e16, 123456789012345.6,
        0.1, 0.2, 0.3, -0.25, 0.142857142857143, 1.0 / 7.0, 2.0 / 3.0, 1e-4, 1.0001e-4, 9.9999e-5, 1e-5,
        0.000123456789, 123456.789, 99999.99999999, 999999.9999999995, 0.30000000000000004, 1e-9, 1.5e-9,
        1125899906842623.5, 112589990684262.4, 1e-3, 1.2e-3, 1.2e-4, 1.23e-4, 1e-6, 1e4, 1e5, -1e5, 1.1e5, 1.2e6,
        12e6, 123e7, 1e13, 1.5e13, 100.0, 0.001, 0.0012, 0.00012, 112589990684262.0, 9.9999999999999982, 5e-324, 2.2250738585072014e-308,
        1.7976931348623157e308, 1e300, -1e-300, 4503599627370496.5, 9007199254740993.0,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (const double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Got(value), Expected(value));
        EXPECT_EQ(GotFixed(value), ExpectedFixed(value));
        EXPECT_EQ(GotShortest(value), ExpectedShortest(value));
    }
}

TEST(KDuzNumberText, ManyValuesOfEveryKind)
{
    // A fixed seed, so a failing value comes back on every run.
    std::mt19937_64 random(46);
    for (int i = 0; i < 50000; ++i) {
        // Any bits; a short decimal at any scale; a whole number.
        const uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        // Up to eight digits scaled by a power of ten from 10^-20 to 10^9.
        const double decimal = static_cast<double>(random() % 100000000) * std::pow(10.0, static_cast<int>(random() % 30) - 20);
        // A whole number in [-1e15, 1e15), where 15 significant digits are just enough.
        const double whole = static_cast<double>(static_cast<int64_t>(random() % 2000000000000000) - 1000000000000000);
        // A sum of short decimals, as coordinates are made.
        const double sum = static_cast<double>(random() % 1000) * 0.1 + static_cast<double>(random() % 100) * 0.01;
        for (const double value : {any, decimal, -decimal, whole, sum}) {
            // ASSERT stops at the first mismatch, and hexfloat shows the exact value that failed.
            ASSERT_EQ(Got(value), Expected(value)) << std::hexfloat << value;
            ASSERT_EQ(GotFixed(value), ExpectedFixed(value)) << std::hexfloat << value;
            ASSERT_EQ(GotShortest(value), ExpectedShortest(value)) << std::hexfloat << value;
        }
    }
}
