// Writing a scene, reading it back and writing what was read: what the
// second file holds must equal what the first held. The clock is held still
// for both writes, so time stamps and file ids are equal too, and files or
// their fields (DumpFields) compare exactly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/io/KDuz.h"

namespace duztest {

// Registry indices of the formats a second trip is tried in: version 6
// binary and ASCII, version 5 binary and ASCII.
struct TripFormat {
    int index;
    const char* name;
};
inline constexpr TripFormat kTripFormats[] = {{0, "duz6 binary"}, {1, "duz6 ascii"}, {3, "duz5 binary"}, {4, "duz5 ascii"}};

// Every field of a DUZ file held in memory, one line each: the names of the
// blocks it lies in, its own name and its values (binary doubles to their
// last bit), in the order a reader is handed them. Empty when the bytes do
// not open as a DUZ file.
inline std::vector<std::string> DumpFields(const std::string& bytes) {
    struct Walker {
        duzsdk::KDuz duz;
        std::vector<std::string> lines;

        void Value(std::string& line) {
            char text[64];
            switch (duz.IsBinary() ? duz.FieldReadGetNextValueType() : 'S') {
                case 'D': std::snprintf(text, sizeof(text), "%.17g", duz.FieldReadDouble()); break;
                case 'F': std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(duz.FieldReadFloat())); break;
                case 'I': std::snprintf(text, sizeof(text), "%d", duz.FieldReadInt()); break;
                case 'L': std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(duz.FieldReadInt64())); break;
                case 'C': std::snprintf(text, sizeof(text), "'%c'", duz.FieldReadChar()); break;
                case 'R': {
                    int length = 0;
                    duz.FieldReadRaw(&length);
                    std::snprintf(text, sizeof(text), "raw %d bytes", length);
                    break;
                }
                default:
                    line += '"';
                    line += duz.FieldReadString();
                    line += '"';
                    return;
            }
            line += text;
        }

        void Block(const std::string& path) {
            for (int f = 0; f < duz.FieldGetCount(); ++f) {
                const std::string name = duz.FieldGetName(f);
                for (int k = 0; duz.FieldReadBeginByIndex(f, k); ++k) {
                    std::string line = path + name + ":";
                    for (int v = duz.FieldReadGetValueCount(); v > 0; --v) {
                        line += ' ';
                        Value(line);
                    }
                    lines.push_back(line);
                    if (duz.FieldReadBlockBegin()) {
                        Block(line + " / ");
                        duz.FieldReadBlockEnd();
                    }
                    duz.FieldReadEnd();
                }
            }
        }
    } walker;
    if (!walker.duz.ProjectOpenMemory(bytes.data(), bytes.size())) return {};
    walker.Block("");
    walker.duz.ProjectClose();
    return walker.lines;
}

// The lines of a dump that hold `part`, as one text.
inline std::string LinesWith(const std::vector<std::string>& lines, const std::string& part) {
    std::string text;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) text += line + "\n";
    return text;
}

class SecondTripTestBase : public WriterTestBase {
protected:
    struct Trip {
        duzsdk::KDuzScene* firstRead = nullptr;   // the scene read from the first file
        duzsdk::KDuzScene* secondRead = nullptr;  // the scene read from the second file
        std::string first;
        std::string second;
    };

    // Writes `source` and reads it back twice over, in one format, into the
    // same file name (a file may hold names relative to its own place).
    Trip TwoTrips(duzsdk::KDuzScene* source, int format) {
        duzplatform::ScopedFixedLocalDateTime still(FixedDate(2007, 3, 5));
        Trip trip;
        const std::string path = PathOf("trip.duz");
        if (!Export(source, path, format)) {
            ADD_FAILURE() << "first write failed: " << lastExportError;
            return trip;
        }
        trip.first = ReadFileBytes(path);
        trip.firstRead = Import(path);
        if (trip.firstRead == nullptr) {
            ADD_FAILURE() << "first read failed: " << lastImportError;
            return trip;
        }
        if (!Export(trip.firstRead, path, format)) {
            ADD_FAILURE() << "second write failed: " << lastExportError;
            return trip;
        }
        trip.second = ReadFileBytes(path);
        trip.secondRead = Import(path);
        if (trip.secondRead == nullptr) ADD_FAILURE() << "second read failed: " << lastImportError;
        return trip;
    }
};

}  // namespace duztest
