// A read stays within the memory its caller allows ("MEMORY LIMIT"), charged
// by what it really holds; a refused read gives back all it made, in time
// linear in what it made; and the DUZ 6 reader fails a mesh whose arrays
// cannot be had rather than keep it without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "sdk/base/KMemory.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzIO.h"
#include "support/DuzAsciiToBinary.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
using namespace memorytest;
namespace fs = std::filesystem;

namespace {

class ReadMemoryLimitTest : public exporttest::ExportFolderTest {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        WriteText(path, text);
        return path;
    }
    // A version 5.8 binary file of the text.
    std::string WriteDuz5Binary(const std::string& name, const std::string& text) {
        const std::string ascii = Write(name + ".txt", text);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, path, 5800));
        return path;
    }
};

bool Refused(const Outcome& outcome) {
    return !outcome.ok && std::string(outcome.text).find("\"MEMORY LIMIT\"") != std::string::npos;
}

// Files of a few kilobytes to a few megabytes whose objects, once made,
// take gigabytes; each is refused within 64 MiB (or read within 256), its
// peak a small share past the limit, nothing of it left. Under the address
// sanitizer only 64 MiB: the refusals are the same, at a quarter of the work.
TEST_F(ReadMemoryLimitTest, HostileFilesAreRefusedOrReadWithinTheLimit) {
    DUZ_TEST_IN_FRESH_PROCESS();
    WriteBytes((folder / "cameras.3ds").string(), CamerasOf3ds(10000));
    struct Case {
        const char* name;
        std::string path;
        bool refusedAt64 = true;
        bool tight = false;
    };
    // Cameras and lights make their properties when asked: tens of
    // thousands of them fit in 64 MiB (the instanced cameras about at it),
    // and are read whole there.
    const Case cases[] = {
        {"instanced lights", Write("lights.dae", InstancedNodes(Held::eLight, 7)), false},
        {"instanced cameras", Write("cameras.dae", InstancedNodes(Held::eCamera, 7)), false, true},
        {"instanced joints", Write("joints.dae", InstancedNodes(Held::eJoint, 8))},
        {"10,000 Collada cameras", Write("flat.dae", ColladaCameras(10000)), false},
        {"10,000 3DS cameras", (folder / "cameras.3ds").string(), false, true},
        {"one-face OBJ groups", Write("groups.obj", ObjGroups(200000))},
        {"a DXF grid of references", Write("grid.dxf", DxfGrid(2000))},
        {"DUZ 6 cameras", Write("cameras6.duz", DuzCameras(10000)), false},
        // Models of a type alone make nodes without cameras there: they fit.
        {"DUZ 5 binary cameras", WriteDuz5Binary("cameras5.duz", DuzCameras(40000, "5.8.0")), false},
    };
    std::vector<int> limits = {64, 256};
    if (UnderAddressSanitizer()) limits.pop_back();
    for (const Case& c : cases) {
        for (const int limit : limits) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(limit) + " MiB");
            const Outcome outcome = InChild([&](Outcome& result, auto&&) {
                KDuzSdkManager* child = KDuzSdkManager::Create();
                ReadInto(child, KDuzScene::Create(child, ""), c.path, limit, result);
                child->Destroy();
            });
            ASSERT_TRUE(outcome.reported) << "signal " << outcome.signal;
            EXPECT_EQ(outcome.escaped, 0);
            std::printf("[ memory   ] %-26s limit %3d MiB: %s, peak %lld MiB (%lld nodes) %s\n", c.name, limit,
                        outcome.ok ? "read" : "refused", static_cast<long long>(outcome.peakGrowth >> 20),
                        static_cast<long long>(outcome.nodesRead), outcome.text);
            if (limit == 64 && c.refusedAt64) {
                EXPECT_FALSE(outcome.ok);
            }
            if (!outcome.ok) {
                EXPECT_TRUE(Refused(outcome)) << outcome.error << ": " << outcome.text;
                // Refused before the read starts or within it, alike: out of memory.
                EXPECT_EQ(outcome.error, Extension(c.path) == "duz" ? int{KDuzIO::eOutOfMemory}
                                                                    : int{KDuzReader::eOutOfMemory});
                EXPECT_EQ(std::string(outcome.text).rfind("Out of memory", 0), 0u) << outcome.text;
                EXPECT_LE(outcome.objectsLeft, 0);
            }
            // What the process's measure leaves out (its first MiB) and one
            // window of objects made between two looks at it, beside the
            // file and the reader's own tables. Reads whose every step is
            // weighed stay within half the limit more and a few MiB (the 3DS
            // cameras took 124 MiB at 64 when their links, tracks and the
            // toolkit's records went unweighed).
            if (!UnderAddressSanitizer()) {
                EXPECT_LT(outcome.peakGrowth, 2 * limit * kMiB + 48 * kMiB);
                if (c.tight) {
                    EXPECT_LT(outcome.peakGrowth, limit * kMiB * 3 / 2 + 16 * kMiB);
                }
            }
        }
    }
}

// A refusal names where in the file the read stood: the 3DS reader named
// offset 0 whatever it had read, its file being read by position.
TEST_F(ReadMemoryLimitTest, TheRefusalSaysWhereTheReadStood) {
    const std::vector<unsigned char> bytes = CamerasOf3ds(1000);
    const std::string path = (folder / "cameras.3ds").string();
    WriteBytes(path, bytes);
    Outcome outcome;
    ReadInto(manager, KDuzScene::Create(manager, ""), path, 4, outcome);
    ASSERT_TRUE(Refused(outcome)) << outcome.text;
    const char* at = std::strstr(outcome.text, ": at offset ");
    ASSERT_NE(at, nullptr) << outcome.text;
    const long offset = std::atol(at + std::strlen(": at offset "));
    EXPECT_GT(offset, 0) << outcome.text;
    EXPECT_LE(offset, static_cast<long>(bytes.size())) << outcome.text;
}

// The field file's own memory is the read's too: records no object is made
// of (a model's fields the reader does not know) are parsed and held while
// their block is read. Charged only for objects, such a file read "ok" at
// several times the limit.
TEST_F(ReadMemoryLimitTest, TheFieldFilesOwnMemoryIsCharged) {
    std::string text = "; DUZ 6.1.0 project file\nDefinitions: {\n    Version: 100\n    ObjectType: \"Model\" {\n    }\n}\n"
                       "Objects: {\n    Model: \"Model::Tiny\", \"Null\" {\n";
    for (int i = 0; i < 300000; ++i) text += "        Tiny: 1\n";
    text += "    }\n}\nConnections: {\n    Connect: \"OO\", \"Model::Tiny\", \"Model::Scene\"\n}\n";
    const std::string path = Write("tiny.duz", text);
    for (const int limit : {0, 8}) {
        SCOPED_TRACE(limit);
        const int objects = manager->GetObjectCount();
        KDuzScene* read = KDuzScene::Create(manager, "");
        Outcome outcome;
        ReadInto(manager, read, path, limit, outcome);
        if (limit == 0) {
            EXPECT_TRUE(outcome.ok) << outcome.text;
            EXPECT_EQ(outcome.nodesRead, 1);
        } else {
            EXPECT_TRUE(Refused(outcome)) << outcome.text;
            EXPECT_EQ(outcome.nodesRead, 0);
        }
        read->Destroy(true);
        EXPECT_EQ(manager->GetObjectCount(), objects);
    }
}

// Reads running at once in threads of their own are each charged what they
// allocate: four reads of one file, under one limit each that a read alone
// passes, all read whole while another thread takes several times the
// limit. Charged the process's memory, they were all refused.
TEST_F(ReadMemoryLimitTest, ConcurrentReadsAreChargedOnlyTheirOwnMemory) {
    const std::string path = Write("groups.obj", ObjGroups(8000));
    const HeapFigures before = HeapInUse();
    KDuzScene* alone = KDuzScene::Create(manager, "");
    Outcome first;
    ReadInto(manager, alone, path, 0, first);
    ASSERT_TRUE(first.ok) << first.text;
    const HeapFigures after = HeapInUse();
    alone->Destroy(true);
    // Some three times what the scene holds once read.
    const int limit = static_cast<int>(std::max<int64_t>(16, 3 * (after.heap + after.pool - before.heap - before.pool) / kMiB));
    Outcome single;
    ReadInto(manager, KDuzScene::Create(manager, ""), path, limit, single);
    ASSERT_TRUE(single.ok) << "alone at " << limit << " MiB: " << single.text;

    // Managers are made and destroyed on one thread; the reads run apart.
    constexpr int kReads = 4;
    std::vector<KDuzSdkManager*> managers;
    for (int i = 0; i < kReads; ++i) managers.push_back(KDuzSdkManager::Create());
    std::vector<Outcome> outcomes(kReads);
    std::atomic<int> running{kReads};
    std::vector<std::thread> reads;
    for (int i = 0; i < kReads; ++i) {
        reads.emplace_back([&, i] {
            ReadInto(managers[i], KDuzScene::Create(managers[i], ""), path, limit, outcomes[i]);
            --running;
        });
    }
    std::vector<std::unique_ptr<char[]>> taken;
    while (running > 0 && taken.size() < static_cast<size_t>(4 * limit)) {
        taken.push_back(std::make_unique<char[]>(kMiB));
        std::memset(taken.back().get(), 1, kMiB);
    }
    for (std::thread& read : reads) read.join();
    for (int i = 0; i < kReads; ++i) {
        SCOPED_TRACE("read " + std::to_string(i) + " at " + std::to_string(limit) + " MiB");
        EXPECT_TRUE(outcomes[i].ok) << outcomes[i].text;
        EXPECT_EQ(outcomes[i].nodesRead, first.nodesRead);
        EXPECT_EQ(outcomes[i].polygonsRead, first.polygonsRead);
    }
    for (KDuzSdkManager* each : managers) each->Destroy();
}

// A read refused by its budget, again and again into new scenes: each time
// the manager holds what it held before, and the process's memory does not
// grow from one to the next.
TEST_F(ReadMemoryLimitTest, RefusedReadsGiveBackAllTheyMade) {
    DUZ_TEST_IN_FRESH_PROCESS();
    WriteBytes((folder / "cameras.3ds").string(), CamerasOf3ds(10000));
    const struct {
        const char* name;
        std::string path;
        int limit;
    } cases[] = {
        // Nodes and their lights, made before the budget sees what they take.
        {"instanced lights", Write("lights.dae", InstancedNodes(Held::eLight, 7)), 16},
        // Copies of one mesh in colours of their own.
        {"DXF references", Write("grid.dxf", DxfGrid(300)), 1},
        {"OBJ groups", Write("groups.obj", ObjGroups(100000)), 16},
        // Cameras and their targets, refused with the toolkit's records held.
        {"3DS cameras", (folder / "cameras.3ds").string(), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int objects = manager->GetObjectCount();
        HeapFigures heldAfterFirst;
        for (int round = 0; round < 10; ++round) {
            KDuzScene* fresh = KDuzScene::Create(manager, "");
            Outcome outcome;
            ReadInto(manager, fresh, c.path, c.limit, outcome);
            EXPECT_TRUE(Refused(outcome)) << outcome.text;
            EXPECT_EQ(outcome.objectsLeft, 0);
            fresh->Destroy(true);
            EXPECT_EQ(manager->GetObjectCount(), objects);
            const HeapFigures held = HeapInUse();
            if (round == 0) heldAfterFirst = held;
            if (round == 9) {
                EXPECT_LE(held.pool - heldAfterFirst.pool, 64 * 1024);
                // Each read made its limit's worth before it was refused:
                // nine more kept would be nine times that; the heap's own
                // spread between rounds stays well below.
                EXPECT_LT(held.heap - heldAfterFirst.heap, 4 * c.limit * kMiB + 16 * kMiB);
            }
        }
    }
}

// Refused again and again, a read leaves none of the object pool's regions
// its objects filled mapped. The pool gave its empty regions back by itself
// only once 32 of them stood empty: each refusal left up to 62 MiB mapped,
// more of it as the pool's free blocks spread over more regions from one
// read to the next (12 MiB for these cameras).
TEST_F(ReadMemoryLimitTest, RefusedReadsLeaveNoPoolRegionsMapped) {
    if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "objects come from operator new";
    const std::string path = Write("cameras.dae", InstancedNodes(Held::eCamera, 7));
    const duzplatform::ObjectPoolFigures before = duzplatform::ObjectPoolStatus();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("read " + std::to_string(round + 1));
        KDuzScene* fresh = KDuzScene::Create(manager, "");
        Outcome outcome;
        ReadInto(manager, fresh, path, 64, outcome);
        EXPECT_TRUE(Refused(outcome)) << outcome.text;
        fresh->Destroy(true);
        const duzplatform::ObjectPoolFigures after = duzplatform::ObjectPoolStatus();
        EXPECT_LE(after.bytesIdle, before.bytesIdle + 4 * kMiB);
        EXPECT_LE(after.bytesMapped, before.bytesMapped + 4 * kMiB);
    }
}

// A Collada reader that tells the most its last read held.
class PeakTellingReader : public KDuzReaderCollada {
public:
    using KDuzReaderCollada::KDuzReaderCollada;
    int64_t LastPeak() const { return mBudget.GetPeakHeld(); }
};

// Reads the document at the limit (0: none); the read's peak, or -1 when
// it was refused.
int64_t PeakOfRead(KDuzSdkManager* manager, const std::string& path, int limitMiB) {
    PeakTellingReader reader(manager);
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
    bool read = false;
    if (options != nullptr) {
        if (limitMiB > 0) options->SetIntOption(KDuzReadBudget::kOptionName, limitMiB);
        read = reader.Read(scene, options);
        options->Destroy();
    }
    reader.FileClose();
    scene->Destroy(true);
    return read ? reader.LastPeak() : -1;
}

// The first read of a process is charged what it makes, as every later
// read is: not the room the manager's registry keeps for its next objects,
// nor the weak-handle records and spare tables the process keeps. Charged
// for them, a forest of 40,000 nodes took 1.8 MiB more the first time: at
// the limit a later read needs, the first was refused and the next passed.
TEST_F(ReadMemoryLimitTest, TheFirstReadOfAProcessPassesAtTheLimitLaterReadsNeed) {
    // Under the address sanitizer a smaller forest, the first read alone:
    // the same path at a fifth of the work.
    const std::string path = Write("forest.dae", ColladaForest(UnderAddressSanitizer() ? 10000 : 40000));
    // The peak of a read after one that warmed the process up.
    const Outcome warm = InChild([&](Outcome& result, auto&&) {
        KDuzSdkManager* child = KDuzSdkManager::Create();
        result.ok = PeakOfRead(child, path, 0) > 0;
        result.figure = PeakOfRead(child, path, 0);
        child->Destroy();
    });
    ASSERT_TRUE(warm.reported && warm.ok) << "signal " << warm.signal;
    ASSERT_GT(warm.figure, 0);
    // Its need in MiB, rounded up, beside 64 KiB for what varies from one
    // read to the next (hash tables, the heap's blocks).
    const int need = static_cast<int>((warm.figure + 64 * 1024 + kMiB - 1) / kMiB);
    for (const bool warmedUp : {false, true}) {
        if (warmedUp && UnderAddressSanitizer()) break;
        SCOPED_TRACE(warmedUp ? "a later read" : "the first read");
        const Outcome at = InChild([&](Outcome& result, auto&&) {
            KDuzSdkManager* child = KDuzSdkManager::Create();
            if (warmedUp) PeakOfRead(child, path, 0);
            result.ok = PeakOfRead(child, path, need) > 0;
            child->Destroy();
        });
        ASSERT_TRUE(at.reported) << "signal " << at.signal;
        EXPECT_TRUE(at.ok) << "refused at " << need << " MiB; a later read took " << warm.figure << " bytes";
    }
}

// Allocation hooks that refuse blocks of `gRefusedFrom` bytes and more.
size_t gRefusedFrom = SIZE_MAX;
void* RefusingAlloc(size_t size) { return size >= gRefusedFrom ? nullptr : std::malloc(size); }
void* RefusingCalloc(size_t count, size_t size) {
    return count * size >= gRefusedFrom ? nullptr : std::calloc(count, size);
}
void* RefusingRealloc(void* pointer, size_t size) { return size >= gRefusedFrom ? nullptr : std::realloc(pointer, size); }

// A mesh whose polygon arrays cannot be had fails the read, with nothing of
// the file left: it used to be kept without its polygons, the read "ok".
TEST_F(ReadMemoryLimitTest, MeshArraysThatCannotBeHadFailTheRead) {
    // 100,000 triangles over 4 points: the corner array takes 1.2 MB, the
    // polygons 800 KB, the points 128 bytes.
    constexpr int kTriangles = 100000;
    std::string text = "; DUZ 6.1.0 project file\nDefinitions: {\nObjectType: \"Model\" {\n}\n}\nObjects: {\n"
                       "Model: \"Model::Grid\", \"Mesh\" {\nVertices: 0,0,0,1,0,0,0,1,0,1,1,0\nPolygonVertexIndex: ";
    for (int i = 0; i < kTriangles; ++i) text += i > 0 ? ",0,1,-3" : "0,1,-3";
    text += "\n}\n}\nConnections: {\nConnect: \"OO\", \"Model::Grid\", \"Model::Scene\"\n}\n";
    const std::string path = Write("grid.duz", text);
    // Read whole: 100,000 triangles.
    {
        KDuzScene* read = KDuzScene::Create(manager, "");
        Outcome outcome;
        ReadInto(manager, read, path, 0, outcome);
        ASSERT_TRUE(outcome.ok) << outcome.text;
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        const auto* mesh = static_cast<KDuzMesh*>(read->GetRootNode()->GetChild(0)->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetPolygonCount(), kTriangles);
        read->Destroy(true);
    }
    // The corner array cannot be had; the points, the polygons and the
    // text's longest line can.
    const int objects = manager->GetObjectCount();
    KDuzScene* read = KDuzScene::Create(manager, "");
    const int withScene = manager->GetObjectCount();
    KMemHooks hooks;
    hooks.alloc = &RefusingAlloc;
    hooks.calloc = &RefusingCalloc;
    hooks.realloc = &RefusingRealloc;
    hooks.free = &std::free;
    gRefusedFrom = 1024 * 1024;
    // Put back after: the program's own hooks may be in place.
    const KMemHooks before = KMemGetHooks();
    KMemSetHooks(hooks);
    Outcome outcome;
    ReadInto(manager, read, path, 0, outcome);
    KMemSetHooks(before);
    gRefusedFrom = SIZE_MAX;
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, KDuzIO::eOutOfMemory);
    EXPECT_EQ(std::string(outcome.text).rfind("Out of memory: \"" + path + "\"", 0), 0u) << outcome.text;
    // The reader empties the scene before it reads: nothing more is there.
    EXPECT_EQ(read->GetRootNode()->GetChildCount(), 0);
    EXPECT_LE(manager->GetObjectCount(), withScene);
    read->Destroy(true);
    EXPECT_EQ(manager->GetObjectCount(), objects);
}

}  // namespace
