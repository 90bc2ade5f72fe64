// Seeded random scenes through OBJ, DXF and 3DS: write, read, write, read,
// write. The first read keeps what the format holds; from then on nothing
// may change, so for OBJ and DXF the second and third files are the same
// bytes (3DS: see its test).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "platform/Clock.h"
#include "sdk/formats/KDuzReader3ds.h"
#include "sdk/formats/KDuzReaderDxf.h"
#include "sdk/formats/KDuzReaderObj.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/RandomScene.h"

using namespace duzsdk;

namespace {

// How far two 3DS files of the same scene apart: the same chunks with the
// same lengths and every byte that is not a float of a point, a mesh
// matrix or a key the same (else `mismatch` says where); those floats apart
// by at most `largestShare` of the largest value of their chunk, and the
// orientations a rotation track reaches key by key by at most `largestTurn`.
struct ThreeDsDrift {
    std::string mismatch;
    double largestShare = 0.0;
    double largestTurn = 0.0;  // radians
};

uint32_t ReadLe32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}
uint16_t ReadLe16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}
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
        for (uint32_t k = ReadLe32(bytes, data + 10); k > 0 && at + 6 <= end; --k) {
            const size_t spline = static_cast<size_t>(std::popcount(ReadLe16(bytes, at + 4) & 0x1fu));
            at += 6;
            run(at, spline + track.floats);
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
    std::array<double, 4> q = {0, 0, 0, 1};
    for (size_t k = 0; k + 4 <= values.size(); k += 4) {
        const double angle = ReadFloat(bytes, values[k]);
        const double axis[3] = {ReadFloat(bytes, values[k + 1]), ReadFloat(bytes, values[k + 2]),
                                ReadFloat(bytes, values[k + 3])};
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        std::array<double, 4> t = {0, 0, 0, 1};
        if (length > 0.0 && std::isfinite(length) && std::isfinite(angle)) {
            const double sine = std::sin(angle / 2) / length;
            t = {axis[0] * sine, axis[1] * sine, axis[2] * sine, std::cos(angle / 2)};
        }
        q = {t[3] * q[0] + t[0] * q[3] + t[1] * q[2] - t[2] * q[1], t[3] * q[1] - t[0] * q[2] + t[1] * q[3] + t[2] * q[0],
             t[3] * q[2] + t[0] * q[1] - t[1] * q[0] + t[2] * q[3], t[3] * q[3] - t[0] * q[0] - t[1] * q[1] - t[2] * q[2]};
        out.push_back(q);
    }
    return out;
}

void CompareChunks(const std::string& a, const std::string& b, size_t at, size_t end, ThreeDsDrift& drift) {
    static const uint16_t kContainers[] = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0xB000, 0xB001,
                                           0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB007};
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
            if (drift.mismatch.empty() && ReadLe32(b, at + 2) != length)
                drift.mismatch = "chunk " + std::to_string(id) + " at " + std::to_string(at) + " differs in length";
        } else {
            std::vector<size_t> values;
            const std::vector<size_t> floats = FloatOffsets(id, a, data, at + length, values);
            if (id == 0xB021) {
                const auto first = Orientations(a, values), second = Orientations(b, values);
                for (size_t k = 0; k < first.size() && k < second.size(); ++k) {
                    double dot = 0;
                    for (int c = 0; c < 4; ++c) dot += first[k][static_cast<size_t>(c)] * second[k][static_cast<size_t>(c)];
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
                        const double share = std::isfinite(x - y) && scale > 0.0 ? std::fabs(x - y) / scale : 1.0;
                        drift.largestShare = std::max(drift.largestShare, share);
                    }
                    ++next;
                    i += 3;
                } else if (a[i] != b[i]) {
                    drift.mismatch = "byte at " + std::to_string(i) + " in chunk " + std::to_string(id) + " differs";
                }
            }
        }
        at += length;
    }
}

ThreeDsDrift CompareThreeDs(const std::string& a, const std::string& b) {
    ThreeDsDrift drift;
    CompareChunks(a, b, 0, std::min(a.size(), b.size()), drift);
    if (drift.mismatch.empty() && a.size() != b.size()) drift.mismatch = "the files differ in size";
    return drift;
}

class RandomFormatsRoundTripTest : public exporttest::ExportFolderTest {
protected:
    bool Export(KDuzScene* from, const std::filesystem::path& path, std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool exported = exporter->Initialize(path.string().c_str()) && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    template <typename Reader>
    KDuzScene* Import(const std::filesystem::path& path) {
        KDuzScene* into = KDuzScene::Create(manager, "");
        Reader reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.string().c_str()) ? reader.GetReadOptions(false) : nullptr;
        const bool read = options != nullptr && reader.Read(into, options);
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        EXPECT_TRUE(read) << path;
        return into;
    }

    template <typename Reader>
    void RoundTrip(const char* extension, const duztest::RandomSceneOptions& options = {}) {
        const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
        for (const uint32_t seed : {2u, 5u, 9u}) {
            SCOPED_TRACE(testing::Message() << extension << " seed " << seed);
            KDuzScene* source = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *source, seed, options);
            // Each generation in a folder of its own under the same name, as
            // the files name each other (an OBJ file its material library).
            const std::string name = "s" + std::to_string(seed) + "." + extension;
            std::string error;
            for (const char* generation : {"a", "b", "c"}) std::filesystem::create_directory(folder / generation);
            ASSERT_TRUE(Export(source, folder / "a" / name, error)) << error;
            KDuzScene* first = Import<Reader>(folder / "a" / name);
            ASSERT_TRUE(Export(first, folder / "b" / name, error)) << error;
            KDuzScene* second = Import<Reader>(folder / "b" / name);
            ASSERT_TRUE(Export(second, folder / "c" / name, error)) << error;
            const auto secondFiles = exporttest::Snapshot(folder / "b");
            EXPECT_FALSE(secondFiles.empty());
            EXPECT_EQ(secondFiles, exporttest::Snapshot(folder / "c"));
            for (KDuzScene* scene : {source, first, second}) scene->Destroy(true);
        }
    }
};

TEST_F(RandomFormatsRoundTripTest, Obj) { RoundTrip<KDuzReaderObj>("obj"); }
TEST_F(RandomFormatsRoundTripTest, Dxf) { RoundTrip<KDuzReaderDxf>("dxf"); }
// The option sets the 3DS cases run with: the default scene, every class
// the SDK has, and objects named as earlier ones (clones).
std::vector<duztest::RandomSceneOptions> ThreeDsOptions() {
    duztest::RandomSceneOptions clones;
    clones.equalNames = true;
    return {duztest::RandomSceneOptions(), duztest::RandomSceneOptions::EveryClass(), clones};
}

// Through 3DS the rotation keys are made again on every write from the
// Euler angles a read accumulates them into, and the mesh matrix with them:
// their floats move in the last bits from trip to trip. From the third file
// on (the smoothing groups of faces without an area settle a trip later
// than the rest) the chunks and every other byte stay over ten trips; the
// floats of points and matrices stay within a few units in the last place
// of their chunk's largest value, and the orientations the rotation keys
// reach within 1e-4 radians.
TEST_F(RandomFormatsRoundTripTest, ThreeDs) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    constexpr int kTrips = 10;
    int run = 0;
    for (const duztest::RandomSceneOptions& options : ThreeDsOptions()) {
        for (const uint32_t seed : {2u, 5u, 9u}) {
            SCOPED_TRACE(testing::Message() << "options " << run << " seed " << seed);
            KDuzScene* scene = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *scene, seed, options);
            std::string settled;
            std::string error;
            for (int trip = 0; trip < kTrips; ++trip) {
                const auto path = folder / ("t" + std::to_string(run) + "-" + std::to_string(seed) + "-" +
                                            std::to_string(trip) + ".3ds");
                ASSERT_TRUE(Export(scene, path, error)) << error;
                scene->Destroy(true);
                scene = Import<KDuzReader3DS>(path);
                if (trip == 2) settled = exporttest::ReadText(path);
                if (trip <= 2) continue;
                const ThreeDsDrift drift = CompareThreeDs(settled, exporttest::ReadText(path));
                EXPECT_EQ(drift.mismatch, "") << "trip " << trip;
                EXPECT_LE(drift.largestShare, 1e-6) << "trip " << trip;
                EXPECT_LE(drift.largestTurn, 1e-4) << "trip " << trip;
            }
            scene->Destroy(true);
        }
        ++run;
    }
}

// What 3DS must change of the names (length, clashes, characters) it
// changes once: the second and the third read name every node and
// material alike, in the same order.
TEST_F(RandomFormatsRoundTripTest, ThreeDsNames) {
    auto names = [](KDuzScene& scene) {
        std::vector<std::string> out;
        for (int i = 0; i < scene.GetNodeCount(); ++i) out.push_back(scene.GetNode(i)->GetName());
        for (int i = 0; i < scene.GetMaterialCount(); ++i)
            out.push_back(std::string("material ") + scene.GetMaterial(i)->GetName());
        return out;
    };
    int run = 0;
    for (const duztest::RandomSceneOptions& options : ThreeDsOptions()) {
        for (const uint32_t seed : {2u, 5u, 9u}) {
            SCOPED_TRACE(testing::Message() << "options " << run << " seed " << seed);
            KDuzScene* scenes[4] = {KDuzScene::Create(manager, ""), nullptr, nullptr, nullptr};
            duztest::BuildRandomScene(*manager, *scenes[0], seed, options);
            std::string error;
            for (int generation = 0; generation < 3; ++generation) {
                const auto path = folder / ("n" + std::to_string(run) + "-" + std::to_string(generation) + ".3ds");
                ASSERT_TRUE(Export(scenes[generation], path, error)) << error;
                scenes[generation + 1] = Import<KDuzReader3DS>(path);
            }
            EXPECT_FALSE(names(*scenes[3]).empty());
            EXPECT_EQ(names(*scenes[2]), names(*scenes[3]));
            for (KDuzScene* scene : scenes) scene->Destroy(true);
        }
        ++run;
    }
}

}  // namespace
