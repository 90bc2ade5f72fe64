// The text writers' buffered stream: what reaches the file is what was
// written, in order, wherever a text, a number or an integer meets the end
// of a block (short texts are copied in place, longer ones in pieces), and
// a stream without a file fails its flush.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "sdk/formats/KDuzTextOut.h"

using namespace duzsdk;

namespace {

std::string FileText(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    return text;
}

std::string NumberText(double value) {
    char text[400];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

TEST(KDuzTextOut, WhatIsWrittenReachesTheFileInOrder) {
    // Texts of every length up to past the largest block, empty ones, single
    // characters, numbers and integers of every length, in an order that
    // meets each block's end at a different point.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    KDuzTextOut out(file);
    std::string expected;
    const std::string letters(3 << 19, 'x');
    long long integer = 1;
    for (size_t length = 0, step = 1; length < letters.size(); length += step, step = step * 2 + 1) {
        for (int repeat = 0; repeat < (length < 4096 ? 40 : 2); ++repeat) {
            out.Text(letters.data(), length);
            expected.append(letters, 0, length);
            out.Char('|');
            expected += '|';
            out.Integer(integer);
            expected += std::to_string(integer);
            out.Integer(-integer);
            expected += std::to_string(-integer);
            integer = integer < 1000000000000000000LL / 7 ? integer * 7 : 1;
            const double value = static_cast<double>(integer) / 3.0e5;
            out.Number(value);
            expected += NumberText(value);
            out.Text("", 0);
            out.Text(std::string("v "));
            expected += "v ";
        }
    }
    ASSERT_TRUE(out.Flush());
    EXPECT_FALSE(out.Failed());
    EXPECT_EQ(FileText(file).size(), expected.size());
    EXPECT_TRUE(FileText(file) == expected);
    std::fclose(file);
}

TEST(KDuzTextOut, WithoutAFileTheFlushFails) {
    KDuzTextOut out;
    out.Text("abc", 3);
    out.Integer(12);
    EXPECT_FALSE(out.Flush());
    EXPECT_TRUE(out.Failed());
    // Nothing written: nothing to fail.
    KDuzTextOut idle;
    EXPECT_TRUE(idle.Flush());
}
