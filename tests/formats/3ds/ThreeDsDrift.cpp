/*
 * Compares two 3DS byte strings chunk by chunk, descending into container chunks, and requires
 * equal ids, lengths and bytes except for the floats that FloatOffsets marks as rewritten on each
 * write. Those floats are measured as a share of the largest finite magnitude in their chunk.
 * Rotation-track values are instead turned into accumulated orientations by Orientations and
 * compared by the angle between them. The first structural difference ends the walk and is kept in
 * drift.mismatch, while both float measures keep their maxima across all chunks.
 */
#include "ThreeDsDrift.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace exporttest {

namespace {

// Bytes are folded in from at+3 down to at, so the byte at `at` lands lowest; 01 00 00 00 reads as
// 1. There is no bounds check, so callers keep at+4 within the string.
uint32_t ReadLe32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}
uint16_t ReadLe16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}
// Reinterprets the 32 bits as an IEEE float and widens it to double.
double ReadFloat(const std::string& bytes, size_t at) {
    const uint32_t bits = ReadLe32(bytes, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Where the floats of a chunk start that are made again on every write
// (points, mesh matrix, keys); `values` gets those of the keys' values.
std::vector<size_t> FloatOffsets(uint16_t id, const std::string& bytes, size_t data, size_t end,
                                 std::vector<size_t>& values) {
    std::vector<size_t> floats;
    auto run = [&](size_t from, size_t count) {
        for (size_t i = 0; i < count && from + 4 * i + 4 <= end; ++i) floats.push_back(from + 4 * i);
    };
    // 0x4110 data is a 16-bit count and then three floats per point; a count of 2 gives six
    // offsets from data+2. `run` drops any float that would cross `end`.
    if (id == 0x4110 && data + 2 <= end) run(data + 2, ReadLe16(bytes, data) * 3u);
    if (id == 0x4160) run(data, 12);
    // A track: a 14-byte header ending in the key count, then per key its
    // frame, flags, a float per flag bit and the value's floats.
    static const struct {
        uint16_t id;
        size_t floats;
    } kTracks[] = {{0xB020, 3}, {0xB021, 4}, {0xB022, 3}, {0xB023, 1}, {0xB024, 1}, {0xB025, 3}, {0xB027, 1}, {0xB028, 1}};
    for (const auto& track : kTracks) {
        if (track.id != id || data + 14 > end) continue;
        size_t at = data + 14;
        // The key count is the header's last four bytes. The loop also stops once a key's 6-byte
        // frame and flags would pass `end`.
        for (uint32_t k = ReadLe32(bytes, data + 10); k > 0 && at + 6 <= end; --k) {
            // Each of the low five flag bits adds one float before the value. With flags 0x0005 a
            // 0xB020 key holds 2+3 floats, so `at` advances 6+20 bytes.
            const size_t spline = static_cast<size_t>(std::popcount(ReadLe16(bytes, at + 4) & 0x1fu));
            at += 6;
            run(at, spline + track.floats);
            // Only the value floats after the flag floats go to `values`.
            for (size_t v = spline; v < spline + track.floats && at + 4 * v + 4 <= end; ++v) values.push_back(at + 4 * v);
            at += 4 * (spline + track.floats);
        }
    }
    return floats;
}

// The orientation after each key of a rotation track (angle, then axis, at
// the offsets given), accumulated as a reader does.
std::vector<std::array<double, 4>> Orientations(const std::string& bytes, const std::vector<size_t>& values) {
    std::vector<std::array<double, 4>> out;
    // Starts from the identity quaternion, stored as (x, y, z, w).
    std::array<double, 4> q = {0, 0, 0, 1};
    // Each key gives four value floats (angle and axis); a trailing incomplete group is ignored.
    for (size_t k = 0; k + 4 <= values.size(); k += 4) {
        const double angle = ReadFloat(bytes, values[k]);
        const double axis[3] = {ReadFloat(bytes, values[k + 1]), ReadFloat(bytes, values[k + 2]),
                                ReadFloat(bytes, values[k + 3])};
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        std::array<double, 4> t = {0, 0, 0, 1};
        // A zero, infinite or NaN axis length or angle leaves `t` as identity, so that key adds no
        // turn.
        if (length > 0.0 && std::isfinite(length) && std::isfinite(angle)) {
            const double sine = std::sin(angle / 2) / length;
            t = {axis[0] * sine, axis[1] * sine, axis[2] * sine, std::cos(angle / 2)};
        }
        // q = t·q (Hamilton product), so each key's rotation is applied on top of the orientation
        // reached so far.
        q = {t[3] * q[0] + t[0] * q[3] + t[1] * q[2] - t[2] * q[1], t[3] * q[1] - t[0] * q[2] + t[1] * q[3] + t[2] * q[0],
             t[3] * q[2] + t[0] * q[1] - t[1] * q[0] + t[2] * q[3], t[3] * q[3] - t[0] * q[0] - t[1] * q[1] - t[2] * q[2]};
        out.push_back(q);
    }
    return out;
}

void CompareChunks(const std::string& a, const std::string& b, size_t at, size_t end, ThreeDsDrift& drift) {
    static const uint16_t kContainers[] = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0xB000, 0xB001,
                                           0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB007};
    // A tail shorter than a 6-byte chunk header is not compared.
    while (drift.mismatch.empty() && at + 6 <= end) {
        const uint16_t id = ReadLe16(a, at);
        const uint32_t length = ReadLe32(a, at + 2);
        const bool container = std::find(std::begin(kContainers), std::end(kContainers), id) != std::end(kContainers);
        // A container's length is checked after its chunks, so the report
        // names the innermost chunk that differs.
        if (ReadLe16(b, at) != id || length < 6 || at + length > end || (!container && ReadLe32(b, at + 2) != length)) {
            drift.mismatch = "chunk " + std::to_string(id) + " at " + std::to_string(at) + " differs in id or length";
            return;
        }
        size_t data = at + 6;
        if (container) {
            if (id == 0x4000) {
                // The object's name comes before its chunks.
                while (data < at + length && a[data] != '\0') ++data;
                ++data;
                if (a.compare(at + 6, data - at - 6, b, at + 6, data - at - 6) != 0) {
                    drift.mismatch = "object name at " + std::to_string(at) + " differs";
                    return;
                }
            }
            CompareChunks(a, b, data, at + length, drift);
            // The container's own length is checked only once its children matched.
            if (drift.mismatch.empty() && ReadLe32(b, at + 2) != length)
                drift.mismatch = "chunk " + std::to_string(id) + " at " + std::to_string(at) + " differs in length";
        } else {
            std::vector<size_t> values;
            const std::vector<size_t> floats = FloatOffsets(id, a, data, at + length, values);
            if (id == 0xB021) {
                // Offsets found in `a` are reused for `b`, since every non-float byte, flags
                // included, must already match.
                const auto first = Orientations(a, values), second = Orientations(b, values);
                for (size_t k = 0; k < first.size() && k < second.size(); ++k) {
                    double dot = 0;
                    for (int c = 0; c < 4; ++c) dot += first[k][static_cast<size_t>(c)] * second[k][static_cast<size_t>(c)];
                    // 2·acos|dot| is the angle between two orientations. fabs treats q and -q as
                    // the same, and min keeps rounding above 1 from making acos NaN.
                    drift.largestTurn = std::max(drift.largestTurn, 2 * std::acos(std::min(1.0, std::fabs(dot))));
                }
            }
            double scale = 0.0;
            for (const size_t i : floats) {
                const double v = std::fabs(ReadFloat(a, i));
                if (std::isfinite(v)) scale = std::max(scale, v);
            }
            size_t next = 0;
            for (size_t i = data; i < at + length && drift.mismatch.empty(); ++i) {
                if (next < floats.size() && floats[next] == i) {
                    // Rotation keys are measured by the orientations they reach.
                    const double x = ReadFloat(a, i), y = ReadFloat(b, i);
                    if (id != 0xB021 && x != y) {
                        // A non-finite difference or a chunk whose floats are all zero counts as a
                        // full share of 1.
                        const double share = std::isfinite(x - y) && scale > 0.0 ? std::fabs(x - y) / scale : 1.0;
                        drift.largestShare = std::max(drift.largestShare, share);
                    }
                    ++next;
                    // Together with the loop's ++i, this skips the float's four bytes.
                    i += 3;
                } else if (a[i] != b[i]) {
                    drift.mismatch = "byte at " + std::to_string(i) + " in chunk " + std::to_string(id) + " differs";
                }
            }
        }
        at += length;
    }
}

}  // namespace

ThreeDsDrift CompareThreeDs(const std::string& a, const std::string& b) {
    ThreeDsDrift drift;
    CompareChunks(a, b, 0, std::min(a.size(), b.size()), drift);
    // A size difference is reported only when the shared prefix matched.
    if (drift.mismatch.empty() && a.size() != b.size()) drift.mismatch = "the files differ in size";
    return drift;
}

}  // namespace exporttest
