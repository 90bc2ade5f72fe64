// A read stays within the memory its caller allows ("MEMORY LIMIT"), charged
// by what it really holds; a refused read gives back all it made, in time
// linear in what it made; and the DUZ 6 reader fails a mesh whose arrays
// cannot be had rather than keep it without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "sdk/base/KMemory.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzIO.h"
#include "support/DuzAsciiToBinary.h"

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

// The budget weighs the memory of the process it runs in, also in a process
// forked after its parent weighed its own: the child read its parent's
// figures before, and a read there was charged nothing it made.
TEST_F(ReadMemoryLimitTest, AForkedProcessWeighsItsOwnMemory) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's count is the allocator's, not the pages'";
    KDuzReadBudget::MemoryHeld();
    const Outcome outcome = InChild([](Outcome& result, auto&&) {
        const int64_t before = KDuzReadBudget::MemoryHeld().process;
        constexpr size_t kBytes = size_t{64} << 20;
        auto* block = static_cast<volatile char*>(std::malloc(kBytes));
        for (size_t i = 0; block != nullptr && i < kBytes; i += 4096) block[i] = 1;
        const int64_t grown = KDuzReadBudget::MemoryHeld().process - before;
        std::free(const_cast<char*>(block));
        result.ok = grown >= int64_t{48} << 20;
        result.SetText(std::to_string(grown >> 20).c_str());
    });
    ASSERT_TRUE(outcome.reported) << "signal " << outcome.signal;
    EXPECT_TRUE(outcome.ok) << "64 MiB touched in the child weighed " << outcome.text << " MiB";
}

// A read refused by its budget, again and again into new scenes: each time
// the manager holds what it held before, and the process's memory does not
// grow from one to the next.
TEST_F(ReadMemoryLimitTest, RefusedReadsGiveBackAllTheyMade) {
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
        KDuzReadBudget::Held heldAfterFirst;
        for (int round = 0; round < 10; ++round) {
            KDuzScene* fresh = KDuzScene::Create(manager, "");
            Outcome outcome;
            ReadInto(manager, fresh, c.path, c.limit, outcome);
            EXPECT_TRUE(Refused(outcome)) << outcome.text;
            EXPECT_EQ(outcome.objectsLeft, 0);
            fresh->Destroy(true);
            EXPECT_EQ(manager->GetObjectCount(), objects);
            const KDuzReadBudget::Held held = KDuzReadBudget::MemoryHeld();
            if (round == 0) heldAfterFirst = held;
            if (round == 9) {
                EXPECT_LE(held.pool - heldAfterFirst.pool, 64 * 1024);
                // Each read made its limit's worth before it was refused:
                // nine more kept would be nine times that; the heap's own
                // spread between rounds stays well below.
                EXPECT_LT(held.process - heldAfterFirst.process, 4 * c.limit * kMiB + 16 * kMiB);
            }
        }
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
    KMemSetHooks(hooks);
    Outcome outcome;
    ReadInto(manager, read, path, 0, outcome);
    KMemResetHooks();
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
