// What a process keeps once a read's scene or manager is gone. A large
// scene read, then its manager destroyed: what the read took goes back to
// the system, the object pool's regions and the C library heap's free
// pages, and the process's resident memory is about what it was before the
// read, whichever thread destroys the manager. Reads again and again into
// one manager, each scene destroyed, keep no more after the tenth than
// after the first. The resident figures mean something only with the C
// library's allocator and the pool at work: under the sanitizers, whose
// allocators hold freed memory back on purpose, a smaller read runs the
// same path unchecked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MemoryTestSupport.h"
#include "platform/ObjectPool.h"
#include "platform/PageMemory.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

double InMiB(int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kMiB); }

// An OBJ file of one-face groups over three shared points: a node and a
// mesh a group, about 1.9 KiB of objects from 16 bytes of text.
std::string WriteGroups(int groups) {
    const std::string path = (duztest::ProcessScratchFolder() / "duz_memory_after_destroy.obj").string();
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return {};
    std::fprintf(out, "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    for (int i = 0; i < groups; ++i) std::fprintf(out, "g g%d\nf 1 2 3\n", i);
    return std::fclose(out) == 0 ? path : std::string();
}

bool ReadInto(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzReaderObj reader(manager);
    KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
    if (options == nullptr) return false;
    options->SetBoolOption("REFERENCENODE", false);
    const bool read = reader.Read(scene, options);
    options->Destroy();
    reader.FileClose();
    return read;
}

// A skinned Collada document: a grid of side x side squares without
// normals (the read makes them), bound to a chain of joints that bend it.
std::string SkinnedDocument(int side, int joints) {
    const int points = (side + 1) * (side + 1);
    std::string positions, triangles, counts, weights;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            positions += std::to_string(x) + " " + std::to_string(y * joints / side) + " 0 ";
            const int joint = std::min(joints - 1, y * joints / (side + 1));
            counts += joint + 1 < joints ? "2 " : "1 ";
            weights += std::to_string(joint) + (joint + 1 < joints ? " 1 " + std::to_string(joint + 1) + " 2 " : " 0 ");
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x, c = a + side + 1;
            triangles += std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(c + 1) + " " +
                         std::to_string(a) + " " + std::to_string(c + 1) + " " + std::to_string(c) + " ";
        }
    }
    std::string names, binds, chain, ends;
    for (int j = 0; j < joints; ++j) {
        names += "j" + std::to_string(j) + " ";
        binds += "1 0 0 0 0 1 0 " + std::to_string(-j) + " 0 0 1 0 0 0 0 1 ";
        chain += "<node id=\"j" + std::to_string(j) + "\" sid=\"j" + std::to_string(j) + "\" type=\"JOINT\"><translate>0 " +
                 (j == 0 ? "0" : "1") + " 0</translate><rotate>0 0 1 " + std::to_string(j * 5) + "</rotate>";
        ends += "</node>";
    }
    const std::string n = std::to_string(points), j = std::to_string(joints);
    const std::string libraries =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
        std::to_string(3 * points) + "\">" + positions +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"" + n +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles count=\"" + std::to_string(2 * side * side) +
        "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + triangles +
        "</p></triangles></mesh></geometry></library_geometries>\n"
        "<library_controllers><controller id=\"c\"><skin source=\"#g\"><source id=\"jn\"><Name_array id=\"jna\" "
        "count=\"" + j + "\">" + names + "</Name_array><technique_common><accessor source=\"#jna\" count=\"" + j +
        "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source><source id=\"m\">"
        "<float_array id=\"ma\" count=\"" + std::to_string(16 * joints) + "\">" + binds +
        "</float_array><technique_common><accessor source=\"#ma\" count=\"" + j +
        "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
        "<source id=\"w\"><float_array id=\"wa\" count=\"3\">1 0.75 0.25</float_array><technique_common><accessor "
        "source=\"#wa\" count=\"3\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
        "<joints><input semantic=\"JOINT\" source=\"#jn\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/>"
        "</joints><vertex_weights count=\"" + n + "\"><input semantic=\"JOINT\" source=\"#jn\" offset=\"0\"/><input "
        "semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/><vcount>" + counts + "</vcount><v>" + weights +
        "</v></vertex_weights></skin></controller></library_controllers>\n";
    return memorytest::ColladaDocument(libraries, chain + ends +
                                                      "<node id=\"body\"><instance_controller url=\"#c\"><skeleton>#j0"
                                                      "</skeleton></instance_controller></node>\n");
}

}  // namespace

TEST(MemoryAfterDestroy, LargeReadGoesBackWithItsManager)
{
    const bool measured = duzplatform::ObjectPoolActive();
    const int groups = measured ? 100000 : 10000;
    const std::string path = WriteGroups(groups);
    ASSERT_FALSE(path.empty());
    // The process's start-up (the class tree, the data types, the formats)
    // stays for its life: made first, outside the figures.
    KDuzSdkManager::Create()->Destroy();
    const int64_t residentBefore = duzplatform::ResidentBytes();
    const duzplatform::ObjectPoolFigures poolBefore = duzplatform::ObjectPoolStatus();
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    const bool read = ReadInto(manager, scene, path);
    const int children = scene->GetRootNode()->GetChildCount();
    const int64_t residentRead = duzplatform::ResidentBytes();
    const duzplatform::ObjectPoolFigures poolRead = duzplatform::ObjectPoolStatus();
    manager->Destroy();
    const int64_t residentAfter = duzplatform::ResidentBytes();
    const duzplatform::ObjectPoolFigures poolAfter = duzplatform::ObjectPoolStatus();
    std::filesystem::remove(path);
    std::printf("resident MiB: before %.1f, read %.1f, after %.1f; pool MiB: read %.1f, after %.1f\n",
                InMiB(residentBefore), InMiB(residentRead), InMiB(residentAfter), InMiB(poolRead.bytesMapped),
                InMiB(poolAfter.bytesMapped));
    ASSERT_TRUE(read);
    EXPECT_EQ(children, groups);
    if (!measured) return;
    ASSERT_GT(residentRead - residentBefore, 100 * kMiB);   // the read is large
    ASSERT_GT(poolRead.bytesMapped - poolBefore.bytesMapped, 50 * kMiB);
    EXPECT_EQ(poolAfter.bytesIdle, 0);
    EXPECT_LE(poolAfter.bytesMapped, poolBefore.bytesMapped);
    // A few MiB may stay: the weak-handle records of the objects, which the
    // SDK keeps for the process's life, grow with the largest scene.
    EXPECT_LT(residentAfter - residentBefore, 16 * kMiB);
}

// A manager judges the give-back by what its own objects took. One that
// made nothing, destroyed while another thread's manager is alive, leaves
// that thread's heap as it is, however much the process grew meanwhile:
// trimming it would stop that thread's work to take pages it reuses next.
TEST(MemoryAfterDestroy, AManagerThatMadeLittleLeavesAnotherThreadsHeapAlone)
{
    // The figures mean something only with the C library's allocator.
    if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    KDuzSdkManager* small = KDuzSdkManager::Create();
    std::atomic<int> step{0};
    int64_t residentBefore = 0;
    std::thread other([&] {
        KDuzSdkManager* busy = KDuzSdkManager::Create();
        // Freed blocks below one still held: free pages of this thread's
        // heap, resident until a trim.
        constexpr size_t kBlock = 4096;
        constexpr size_t kBlocks = (size_t{32} << 20) / kBlock;
        std::vector<char*> blocks(kBlocks);
        for (char*& block : blocks) {
            block = static_cast<char*>(std::malloc(kBlock));
            if (block != nullptr) std::memset(block, 1, kBlock);
        }
        for (size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
        residentBefore = duzplatform::ResidentBytes();
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        std::free(blocks.back());
        busy->Destroy();
    });
    while (step.load() != 1) std::this_thread::yield();
    small->Destroy();
    const int64_t residentAfter = duzplatform::ResidentBytes();
    step = 2;
    other.join();
    std::printf("resident MiB: before %.1f, after the small manager's destroy %.1f\n", InMiB(residentBefore),
                InMiB(residentAfter));
    EXPECT_GT(residentAfter, residentBefore - 16 * kMiB);
}

// A manager made on one thread and destroyed on another, as a converter
// that hands its scenes between threads does, gives back the pool regions
// its objects were carved from. They are its maker's: a destroy that
// trimmed only its own thread's left them mapped (46 MiB here) for as long
// as the maker lived, and nothing else gave them back.
TEST(MemoryAfterDestroy, AManagerDestroyedOnAnotherThreadGivesBackItsMakersRegions)
{
    if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "objects come from operator new";
    const std::string path = WriteGroups(40000);
    ASSERT_FALSE(path.empty());
    KDuzSdkManager::Create()->Destroy();
    const duzplatform::ObjectPoolFigures before = duzplatform::ObjectPoolStatus();
    // A manager alive beside: the destroy is not the last one's.
    KDuzSdkManager* beside = KDuzSdkManager::Create();
    KDuzSdkManager* handed = nullptr;
    bool read = false;
    std::atomic<int> step{0};
    std::thread maker([&] {
        handed = KDuzSdkManager::Create();
        read = ReadInto(handed, KDuzScene::Create(handed, ""), path);
        step = 1;
        // The maker lives on while its manager is destroyed elsewhere.
        while (step.load() != 2) std::this_thread::yield();
    });
    while (step.load() != 1) std::this_thread::yield();
    const duzplatform::ObjectPoolFigures full = duzplatform::ObjectPoolStatus();
    handed->Destroy();
    const duzplatform::ObjectPoolFigures after = duzplatform::ObjectPoolStatus();
    step = 2;
    maker.join();
    beside->Destroy();
    std::filesystem::remove(path);
    std::printf("pool MiB: mapped %.1f before, %.1f read, %.1f after; idle after %.1f\n", InMiB(before.bytesMapped),
                InMiB(full.bytesMapped), InMiB(after.bytesMapped), InMiB(after.bytesIdle));
    ASSERT_TRUE(read);
    ASSERT_GT(full.bytesMapped - before.bytesMapped, 32 * kMiB);   // the read is large
    // A region or two of the destroying thread's own may have served the
    // destroy.
    EXPECT_LE(after.bytesIdle, before.bytesIdle + 4 * kMiB);
    EXPECT_LE(after.bytesMapped, before.bytesMapped + 4 * kMiB);
}

// A manager made on one thread and filled on another, as a server that makes
// its managers up front and reads on worker threads does: its objects are
// carved from the filler's regions, not its maker's. Its destroy gives them
// back whichever thread destroys it, and whether the filler still runs or
// has ended; it used to leave them mapped (54 MiB here) for as long as the
// process lived.
TEST(MemoryAfterDestroy, AManagerFilledOnAnotherThreadGivesBackTheFillersRegions)
{
    if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "objects come from operator new";
    const std::string path = WriteGroups(40000);
    ASSERT_FALSE(path.empty());
    KDuzSdkManager::Create()->Destroy();
    struct Case {
        const char* name;
        bool fillerEnds;      // before the destroy
        bool destroyOnThird;  // else on the maker's thread
    };
    const Case cases[] = {{"filler runs, destroyed by its maker", false, false},
                          {"filler ended, destroyed by its maker", true, false},
                          {"filler runs, destroyed on a third thread", false, true}};
    // A manager alive beside: no destroy is the last one's.
    KDuzSdkManager* beside = KDuzSdkManager::Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        duzplatform::ObjectPoolTrim();
        const duzplatform::ObjectPoolFigures before = duzplatform::ObjectPoolStatus();
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        bool read = false;
        std::atomic<int> step{0};
        std::thread filler([&] {
            read = ReadInto(manager, KDuzScene::Create(manager, ""), path);
            step = 1;
            if (!c.fillerEnds)
                while (step.load() != 2) std::this_thread::yield();
        });
        if (c.fillerEnds) filler.join();
        while (step.load() != 1) std::this_thread::yield();
        const duzplatform::ObjectPoolFigures full = duzplatform::ObjectPoolStatus();
        if (c.destroyOnThird) std::thread([manager] { manager->Destroy(); }).join();
        else manager->Destroy();
        const duzplatform::ObjectPoolFigures after = duzplatform::ObjectPoolStatus();
        step = 2;
        if (!c.fillerEnds) filler.join();
        std::printf("%s: pool MiB mapped %.1f before, %.1f read, %.1f after; idle after %.1f\n", c.name,
                    InMiB(before.bytesMapped), InMiB(full.bytesMapped), InMiB(after.bytesMapped),
                    InMiB(after.bytesIdle));
        ASSERT_TRUE(read);
        ASSERT_GT(full.bytesMapped - before.bytesMapped, 32 * kMiB);   // the read is large
        // A region or two of the destroying thread's own may have served the
        // destroy, and a few are kept for the next thread to start.
        EXPECT_LE(after.bytesMapped, before.bytesMapped + 8 * kMiB);
    }
    beside->Destroy();
    std::filesystem::remove(path);
}

// Reading again and again into one manager, each scene destroyed before the
// next read, levels off: after the tenth read the manager holds what it
// held after the first. The layer elements a read made (normals, UVs,
// material indices) used to stay with the manager until it went: two more
// a read of either file, the normals of this skinned document's 1,681
// points among them.
TEST(MemoryAfterDestroy, RereadsIntoOneManagerLevelOff)
{
    const std::filesystem::path folder = duztest::ProcessScratchFolder() / "duz_rereads";
    std::filesystem::create_directories(folder);
    const std::string skinned = (folder / "skinned.dae").string();
    memorytest::WriteText(skinned, SkinnedDocument(40, 8));
    const std::string textured = memorytest::TexturedObj(folder, 4, 16);
    for (const std::string& path : {skinned, textured}) {
        SCOPED_TRACE(path);
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        int64_t elementsAfterFirst = 0;
        memorytest::HeapFigures heldAfterFirst;
        for (int round = 0; round < 10; ++round) {
            KDuzScene* scene = KDuzScene::Create(manager, "");
            memorytest::Outcome outcome;
            memorytest::ReadInto(manager, scene, path, 0, outcome);
            ASSERT_TRUE(outcome.ok) << outcome.text;
            ASSERT_GT(outcome.polygonsRead, 0);
            scene->Destroy(true);
            const int64_t elements = memorytest::LayerElements(manager);
            const memorytest::HeapFigures held = memorytest::HeapInUse();
            if (round == 0) {
                elementsAfterFirst = elements;
                heldAfterFirst = held;
            }
            EXPECT_LE(elements, elementsAfterFirst) << "read " << round + 1;
            if (round == 9) {
                // The heap's count sways by a few of its own blocks.
                EXPECT_LE(held.pool - heldAfterFirst.pool, 4 * 1024);
                EXPECT_LE(held.heap - heldAfterFirst.heap, 64 * 1024);
            }
        }
        manager->Destroy();
    }
    std::filesystem::remove_all(folder);
}
