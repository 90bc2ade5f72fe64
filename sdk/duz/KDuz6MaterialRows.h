// The property rows of the materials' "Properties60" blocks met so far in
// one read of a binary version 6 file, by row index, each with its bytes
// and what was read from them: a row with the same bytes at the same index
// reads as that one did, without its texts or value being read again (the
// materials of a file mostly hold the same rows, the defaults). Bytes mean
// values only within one file: a reader clears the rows for each read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace duzsdk {

struct KDuz6MaterialRows {
    // A built-in's value as a row holds it.
    struct Value {
        double numbers[3] = {0.0, 0.0, 0.0};
        bool flag = false;
        std::string text;
    };
    // What a row says, apart from where it stands among the block's rows.
    struct Row {
        std::string bytes;
        // The name is that of the built-in of the row's index.
        bool builtIn = false;
        // Which flat copy the name is; -1 for none.
        int copy = -1;
        // The type says the row holds no value ("Action", "event").
        bool noValue = false;
        // The flags of the row's letters ("A", "U" and "+").
        unsigned letters = 0;
        // The built-in's value, read when the row could be taken (a
        // built-in's name with a value and no letters).
        Value value;
    };

    // The row read before at that index with those bytes; null for none.
    const Row* Find(int index, std::string_view rowBytes) const
    {
        if (rowBytes.empty() || index < 0 || index >= static_cast<int>(rows.size()))
            return nullptr;
        const Row& row = rows[static_cast<size_t>(index)];
        return row.bytes == rowBytes ? &row : nullptr;
    }

    // Keeps what was read from the row of that index and bytes, in place of
    // what the index held; the row as kept, or `read` itself for a row too
    // long or too far down a block to keep.
    const Row& Keep(int index, std::string_view rowBytes, const Row& read)
    {
        if (rowBytes.empty() || index < 0 || index >= kMaxRows || rowBytes.size() > kMaxRowBytes)
            return read;
        if (index >= static_cast<int>(rows.size()))
            rows.resize(static_cast<size_t>(index) + 1);
        Row& kept = rows[static_cast<size_t>(index)];
        kept = read;
        kept.bytes.assign(rowBytes);
        return kept;
    }

    void Clear()
    {
        rows.clear();
        blockBytes.clear();
    }

    static constexpr int kMaxRows = 64;
    static constexpr size_t kMaxRowBytes = 512;
    std::vector<Row> rows;
    // The bytes of the rows of the block being read, views into the file's
    // block: storage kept between blocks, meaningful only within one.
    std::vector<std::string_view> blockBytes;
};

}  // namespace duzsdk
