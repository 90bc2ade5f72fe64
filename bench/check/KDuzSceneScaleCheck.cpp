// The memory of a scene of 10^5 null nodes, step by step: made in code,
// written as a binary version 6 file and read back. Each step's heap (what
// it keeps and its peak) must stay within bounds per node with room to
// spare; times are not checked (the scale benchmark reports them). A
// regression that holds a whole file in memory, keeps a table per property
// or copies the scene while writing it breaks a bound here long before the
// 10^6 runs by hand would show it. The same for 3DS keyframer nodes that
// move, read from a file.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchKeyframerFile.h"
#include "platform/ObjectPool.h"
#include "sdk/base/KProgress.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/formats/3ds/KRenamingStrategy3DS.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {
namespace {

constexpr int kNodes = 100000;

// Bounds in KiB per node. A null node costs about 9.5 KiB made and 9.8 KiB
// read back; writing one peaks at about 0.4 KiB over the scene and its file
// record is 5.1 KiB, so a writer that held the file would break its bound.
constexpr double kMadeBound = 12.0;
constexpr double kWritePeakBound = 2.0;
constexpr double kReadBound = 12.0;
constexpr double kReadPeakBound = 16.0;

double KiBPerNode(int64_t bytes) { return static_cast<double>(bytes) / kNodes / 1024.0; }

int64_t HeapInUse() { return duzbench::HeapInUseNow(); }

// Seconds since the last call (reported beside the figures, never checked).
double Lap()
{
    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    return seconds;
}

TEST(KDuzSceneScaleCheck, NullNodesStayWithinTheirMemoryBounds)
{
    if (!DUZ_BENCH_TRACK_HEAP)
        GTEST_SKIP() << "the heap is not counted under a sanitizer";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("duz_scale_check_" + std::to_string(::getpid()) + ".duz"))
            .string();

    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    Lap();
    duzbench::MarkHeapBase();
    const int64_t beforeMake = HeapInUse();
    for (int i = 0; i < kNodes; ++i) {
        KDuzNode* node = KDuzNode::Create(manager, ("Null" + std::to_string(i)).c_str());
        node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        scene->GetRootNode()->AddChild(node);
    }
    const double made = KiBPerNode(HeapInUse() - beforeMake);
    const double makeSeconds = Lap();

    duzbench::MarkHeapBase();
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
    options->Reset();
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    exporter->SetFileFormat(0);  // binary
    const bool exported = exporter->Export(scene, options);
    exporter->Destroy();
    options->Destroy();
    const double writePeak = KiBPerNode(duzbench::HeapPeakSinceBase());
    const double writeSeconds = Lap();
    manager->Destroy();
    const double destroySeconds = Lap();
    ASSERT_TRUE(exported);
    const double fileKiB = KiBPerNode(static_cast<int64_t>(std::filesystem::file_size(path)));

    manager = KDuzSdkManager::Create();
    KDuzScene* read = KDuzScene::Create(manager, "");
    duzbench::MarkHeapBase();
    const int64_t beforeRead = HeapInUse();
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    const bool imported = importer->Initialize(path.c_str()) && importer->Import(read);
    importer->Destroy();
    const double readPeak = KiBPerNode(duzbench::HeapPeakSinceBase());
    const double readHeld = KiBPerNode(HeapInUse() - beforeRead);
    const double readSeconds = Lap();
    const int children = read->GetRootNode()->GetChildCount();
    manager->Destroy();
    std::filesystem::remove(path);

    std::printf("KiB per node: made %.2f, write peak %.2f, file %.2f, read %.2f, read peak %.2f\n", made,
                writePeak, fileKiB, readHeld, readPeak);
    std::printf("seconds: make %.1f, write %.1f, destroy %.1f, read %.1f, destroy %.1f\n", makeSeconds,
                writeSeconds, destroySeconds, readSeconds, Lap());
    ASSERT_TRUE(imported);
    EXPECT_EQ(children, kNodes);
    EXPECT_LE(made, kMadeBound);
    EXPECT_LE(writePeak, kWritePeakBound);
    EXPECT_LE(readHeld, kReadBound);
    EXPECT_LE(readPeak, kReadPeakBound);
}

// The C heap by malloc's own count (chunks in use with their headers and
// rounding, and mapped blocks) and the object pool's blocks in use. The
// counting allocator sees usable sizes only: for many small blocks it
// reports less than the process spends.
int64_t MallocInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
}

// An OBJ file of 10^5 groups of one face each over three shared points: a
// node and a mesh per group, weighed by malloc's count. A group holds 1.46
// KiB by it, read in a fresh process (1.43 after the null nodes above): the
// mesh's points, normals, polygon, corners and material index come from the
// object pool. It held 1.54 (1.49 by the usable sizes of its blocks) while
// each of them took a block of the C heap, which costs malloc a header and
// rounding to at least 32 bytes; by the usable sizes 1.8 KiB while every
// public object carried a walk cursor and every object its rarely set
// fields, and 2.8 KiB when every small array took a whole block and every
// mesh an empty texture element.
//
// The peak is the counting allocator's: the C heap's peak, reached while
// the file is parsed, added to the pool's, reached at the end, so it grew
// from 1.59 to 1.69 as the small arrays moved into the pool, while the peak
// of both together, counted block by block as they come and go, fell from
// 1.63 to 1.55 KiB.
TEST(KDuzSceneScaleCheck, ObjGroupsStayWithinTheirMemoryBounds)
{
    if (!DUZ_BENCH_TRACK_HEAP)
        GTEST_SKIP() << "the heap is not counted under a sanitizer";
    constexpr double kGroupBound = 1.5;
    constexpr double kGroupPeakBound = 1.8;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("duz_scale_check_" + std::to_string(::getpid()) + ".obj"))
            .string();
    {
        FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
        for (int i = 0; i < kNodes; ++i) std::fprintf(out, "g g%d\nf 1 2 3\n", i);
        std::fclose(out);
    }
    Lap();
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    duzbench::MarkHeapBase();
    const int64_t before = MallocInUse();
    bool read = false;
    {
        KDuzReaderObj reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        if (options != nullptr) {
            options->SetBoolOption("REFERENCENODE", false);
            read = reader.Read(scene, options);
            options->Destroy();
        }
        reader.FileClose();
    }
    const double readHeld = KiBPerNode(MallocInUse() - before);
    const double readUsable = KiBPerNode(duzbench::HeldSinceBase());
    const double readPeak = KiBPerNode(duzbench::HeapPeakSinceBase());
    const double readSeconds = Lap();
    const int groups = scene->GetRootNode()->GetChildCount();
    manager->Destroy();
    std::filesystem::remove(path);

    std::printf("KiB per OBJ group: read %.3f by malloc's count (%.3f usable), read peak %.2f; seconds: read %.1f\n",
                readHeld, readUsable, readPeak, readSeconds);
    ASSERT_TRUE(read);
    EXPECT_EQ(groups, kNodes);
    EXPECT_LE(readHeld, kGroupBound);
    EXPECT_LE(readPeak, kGroupPeakBound);
}

// A 3DS keyframer node whose position moves (two keys) costs, read, what a
// still one does and its keys: at most 4 KiB, kept and at the peak.
TEST(KDuzSceneScaleCheck, MovingKeyframerNodesStayWithinTheirMemoryBound)
{
    if (!DUZ_BENCH_TRACK_HEAP)
        GTEST_SKIP() << "the heap is not counted under a sanitizer";
    constexpr int kMoving = 20000;
    constexpr double kMovingBound = 4.0;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("duz_scale_check_" + std::to_string(::getpid()) + ".3ds"))
            .string();
    ASSERT_TRUE(duzbench::WriteKeyframerFile(path, kMoving, 2, [](FtkObjectMotion& motion, int64_t i) {
        motion.pos.keys[1].time = 10;
        motion.pos.values[1] = FtkVector{1.0f, 2.0f, 3.0f};
        std::snprintf(motion.name, sizeof motion.name, "m%06d", static_cast<int>(i));
    }));

    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    duzbench::MarkHeapBase();
    const int64_t before = HeapInUse();
    bool read = false;
    {
        KDuzReader3DS reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        read = options != nullptr && reader.Read(scene, options);
        if (options != nullptr) options->Destroy();
    }
    const double peak = static_cast<double>(duzbench::HeapPeakSinceBase()) / kMoving / 1024.0;
    const double held = static_cast<double>(HeapInUse() - before) / kMoving / 1024.0;
    const int children = scene->GetRootNode()->GetChildCount();
    manager->Destroy();
    std::filesystem::remove(path);
    std::printf("KiB per moving 3DS keyframer node: read %.2f, read peak %.2f\n", held, peak);
    ASSERT_TRUE(read);
    EXPECT_EQ(children, kMoving);
    EXPECT_LE(held, kMovingBound);
    EXPECT_LE(peak, kMovingBound);
}

// A 3DS export remembers every node name it hands out, so that no later
// name takes one again: for a million nodes that table is the renaming's
// peak. Names that fit are kept end to end, 1 byte a character and a zero,
// with a 4-byte place in a table at most half full: about 25 bytes a name
// of 9 characters. A set of strings took 72 and more (a block of 64 bytes
// a name, its bucket, and the table twice over while it grew).
TEST(KDuzSceneScaleCheck, GivenThreeDsNamesStayWithinTheirMemoryBound)
{
    if (!DUZ_BENCH_TRACK_HEAP)
        GTEST_SKIP() << "the heap is not counted under a sanitizer";
    constexpr int kNames = 100000;
    constexpr double kBytesBound = 40.0;
    std::vector<KString> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) names.emplace_back(("Node" + std::to_string(i)).c_str());
    duzbench::MarkHeapBase();
    const int64_t before = HeapInUse();
    int renamed = 0;
    double held = 0.0;
    {
        KRenamingStrategy3DS strategy;
        for (KString& name : names) renamed += strategy.RenameText(name, 10) ? 1 : 0;
        held = static_cast<double>(HeapInUse() - before) / kNames;
    }
    const double peak = static_cast<double>(duzbench::HeapPeakSinceBase()) / kNames;
    std::printf("bytes per 3DS name given: held %.1f, peak %.1f\n", held, peak);
    EXPECT_EQ(renamed, 0);
    EXPECT_STREQ(names.back().Buffer(), "Node99999");
    EXPECT_LE(held, kBytesBound);
    EXPECT_LE(peak, kBytesBound);
}

// A 3DS read holds the keyframer's records from the toolkit's load until
// their nodes' tracks are read: for a file of a million nodes that do not
// move they stood beside the toolkit's tree, then beside the nodes made.
// Weighed when the read first tells it has made progress, right after the records
// are taken (the tree gone): a still node's record is about 100 bytes and
// a slot of its deque (names, pivot, the one value of each track); the
// toolkit's record with its fixed name buffers and six track arrays held
// 680. The peak up to there is the load's: the toolkit's tree, its index
// of node names and the records, about 216 bytes a node. A node's chunks
// (id, header, pivot, three tracks: 64 bytes each with the heap's header)
// are read again from the file for each look at the node and go after it,
// so the tree holds the node's own chunk alone; held whole they made the
// load's peak 600 bytes a node.
TEST(KDuzSceneScaleCheck, StillKeyframerRecordsStayWithinTheirMemoryBound)
{
    if (!DUZ_BENCH_TRACK_HEAP)
        GTEST_SKIP() << "the heap is not counted under a sanitizer";
    constexpr int kStill = 20000;
    constexpr double kRecordBound = 256.0;
    constexpr double kLoadPeakBound = 320.0;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("duz_scale_check_still_" + std::to_string(::getpid()) + ".3ds"))
            .string();
    ASSERT_TRUE(duzbench::WriteKeyframerFile(path, kStill, 1, [](FtkObjectMotion& motion, int64_t i) {
        std::snprintf(motion.name, sizeof motion.name, "s%06d", static_cast<int>(i));
        motion.pos.values[0] = FtkVector{static_cast<float>(i), 2.0f, 3.0f};
    }));

    struct Sample {
        int64_t before = 0;
        int64_t atFirstReport = -1;
        int64_t peakToFirstReport = -1;
        static bool Hear(const KProgressReport& report, void* data) {
            auto* self = static_cast<Sample*>(data);
            if (!report.finished && report.percentage > 0.0f && self->atFirstReport < 0) {
                self->atFirstReport = HeapInUse() - self->before;
                self->peakToFirstReport = duzbench::HeapPeakSinceBase();
            }
            return true;
        }
    } sample;
    auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    ASSERT_NE(progress, nullptr);
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    bool read = false;
    {
        KDuzReader3DS reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        duzbench::MarkHeapBase();
        sample.before = HeapInUse();
        progress->SetCallback(&Sample::Hear, &sample);
        read = options != nullptr && reader.Read(scene, options);
        progress->SetCallback(nullptr, nullptr);
        if (options != nullptr) options->Destroy();
    }
    const int children = scene->GetRootNode()->GetChildCount();
    // Each node stands where its one key puts it (x = i times the file's scale).
    const double x1 = children == kStill ? scene->GetRootNode()->GetChild(1)->GetLclTranslation()[0] : 0.0;
    const double xLast = children == kStill ? scene->GetRootNode()->GetChild(kStill - 1)->GetLclTranslation()[0] : 0.0;
    manager->Destroy();
    std::filesystem::remove(path);
    const double record = static_cast<double>(sample.atFirstReport) / kStill;
    const double loadPeak = static_cast<double>(sample.peakToFirstReport) / kStill;
    std::printf("bytes per still 3DS keyframer record held after the load: %.1f, the load's peak %.1f\n", record,
                loadPeak);
    ASSERT_TRUE(read);
    EXPECT_EQ(children, kStill);
    EXPECT_GT(x1, 0.0);
    EXPECT_NEAR(xLast, x1 * (kStill - 1), 1e-6 * xLast);
    ASSERT_GE(sample.atFirstReport, 0);
    EXPECT_LE(record, kRecordBound);
    EXPECT_LE(loadPeak, kLoadPeakBound);
}

}  // namespace
}  // namespace duzsdk
