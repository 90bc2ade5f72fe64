// The DXF reader's window over its file: lines and their ends read the same
// wherever the window's edges fall, and a return to an earlier line finds it
// whether it is still in the window or not.
#include "sdk/formats/dxf/DxfLineReader.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

struct Line {
    std::string text;
    std::string end;   // "\n", "\r\n", "\r" or "" (the last line)
    int64_t offset = 0;
};

TEST(DxfLineReader, LinesAcrossWindowEdgesAndReturnsToThem) {
    // Lines of many lengths (none empty: a lone CR before an empty line
    // reads as a CR LF pair) and every kind of end, one far longer than the
    // window; together several windows long, so that ends (a CR LF pair
    // included) fall on window edges somewhere.
    std::vector<Line> lines;
    const char* ends[] = {"\n", "\r\n", "\r"};
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        Line line;
        line.text = std::string(1 + static_cast<size_t>((i * 7919) % 257), static_cast<char>('a' + i % 26));
        if (i == 3000) line.text = std::string(600000, 'L');
        line.end = i == 5999 ? "" : ends[(i / 3) % 3];
        line.offset = static_cast<int64_t>(text.size());
        text += line.text + line.end;
        lines.push_back(line);
    }
    const std::string path = (duztest::ProcessScratchFolder() / "dxf_lines.txt").string();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);

    DxfLineReader reader;
    reader.Start(file);
    std::string_view read;
    bool ended = false;
    // A line read before stays as it was read while the generation holds.
    std::string_view kept;
    size_t keptIndex = 0;
    uint64_t keptGeneration = reader.Generation();
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(reader.Tell(), lines[i].offset) << i;
        ASSERT_TRUE(reader.ReadLine(read, ended)) << i;
        ASSERT_EQ(read, lines[i].text) << i;
        ASSERT_EQ(ended, !lines[i].end.empty()) << i;
        if (reader.Generation() == keptGeneration && !kept.empty()) {
            ASSERT_EQ(kept, lines[keptIndex].text) << i;
        } else {
            kept = read;
            keptIndex = i;
            keptGeneration = reader.Generation();
        }
        // Now and then back to a line a few before, kept or not.
        if (i % 997 == 5) {
            const size_t back = i - 3;
            reader.KeepFrom(lines[i].offset);
            reader.Seek(lines[back].offset);
            for (size_t j = back; j <= i; ++j) {
                ASSERT_TRUE(reader.ReadLine(read, ended)) << j;
                ASSERT_EQ(read, lines[j].text) << j;
            }
        }
    }
    EXPECT_FALSE(reader.ReadLine(read, ended));
    EXPECT_FALSE(reader.Failed());

    // Far back, to the start, and on again from there.
    reader.Seek(lines[10].offset);
    ASSERT_TRUE(reader.ReadLine(read, ended));
    EXPECT_EQ(read, lines[10].text);
    // Lines are numbered by their LF ends.
    int64_t feeds = 1;
    for (size_t i = 0; i < 4000; ++i) feeds += lines[i].end.find('\n') != std::string::npos ? 1 : 0;
    EXPECT_EQ(reader.LineNumberAt(lines[4000].offset), feeds);
    // Counting leaves the reading where it was.
    ASSERT_TRUE(reader.ReadLine(read, ended));
    EXPECT_EQ(read, lines[11].text);

    reader.Stop();
    std::fclose(file);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace duzsdk
