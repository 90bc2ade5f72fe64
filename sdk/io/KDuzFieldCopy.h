// The bytes one field wrote, kept to be written again where the same field
// would write the same bytes. A writer that writes a field of the same
// name, texts and values many times over (a property row of every object
// of a class) encodes it once and copies it after.
#pragma once

#include <cstdint>
#include <string>

namespace duzsdk {

// Where a copy starts: before a field's FieldWriteBegin (the copy holds its
// opening, the head in binary), or inside an open field before more values.
// Taken by KDuz::FieldCopyMark.
struct KDuzFieldMark {
    bool opening = false;
    int64_t bufferStart = -1;   // the write buffer's file position, -1 when none
    size_t bufferUsed = 0;
    int level = 0;
    int depth = 0;
    int counter = 0;            // values counted in the field so far (1 + values once open)
    int column = 0;             // ASCII column
    uint32_t values = 0;        // the open record's counts (binary)
    uint32_t valueBytes = 0;
};

// Made by KDuz::FieldCopyTake, written by KDuz::FieldWriteCopy: only where
// the field file stands as it stood at the mark (same encoding, depth,
// values counted so far and column), so the bytes are the ones the field
// calls would write there.
struct KDuzFieldCopy {
    std::string bytes;
    bool valid = false;
    bool opening = false;
    bool binary = false;
    bool bigEndian = false;
    int depth = 0;
    int startCounter = 0;
    int startColumn = 0;
    int endCounter = 0;
    int endColumn = 0;
    uint32_t values = 0;        // values the bytes hold, and their length as counted (binary)
    uint32_t valueBytes = 0;

    void Clear() { valid = false; }
};

}  // namespace duzsdk
