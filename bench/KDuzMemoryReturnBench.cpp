// What a process keeps of a read once its manager is gone: a file read into
// a fresh manager, the manager destroyed, the resident memory measured
// before the read, at its end and after the destroy. Each run is a child
// process of its own, so that nothing an earlier run touched counts.
//   Return/kind/count/trim
//     kind 0: a binary version 6 file of count null nodes
//     kind 1: an OBJ file of count groups of one face over three points
//             (10^6 of them, 1.8 GB resident, with DUZ_MEMORY_RETURN_MILLION=1)
//     kind 2: an OBJ grid of count x count quads with UVs and normals
//     trim 1: the baseline, the C library's heap and the object pool both
//             trimmed by hand after the destroy (the least the process can
//             keep); trim 0: the destroy alone
// Counters (MiB): rss_before (the process with its manager, before the
// read), rss_read (at the read's end, the reader gone), free_read (of it,
// memory neither the heap's blocks in use nor the pool's regions take:
// freed and still resident), rss_after and kept (after the destroy, and
// above rss_before), pool_after (the object pool's regions still mapped),
// heap_after (the C library heap's arena and mapped blocks, resident or
// not); destroy_ms, the destroy's CPU time; with trim 1, heap_trim_ms and
// pool_trim_ms, the CPU time of the trims by hand.
//
//   Rereads/doc/reads: one manager reads the same document `reads` times,
// each into a fresh scene destroyed after it, in a child process of its
// own; reads:1 is the baseline.
//     doc 0: a skinned Collada document (a 100 x 100 grid without normals,
//            which the read makes, bound to a chain of 30 joints)
//     doc 1: a Collada document of 4^7 nodes instancing a camera, read at a
//            "MEMORY LIMIT" of 64 MiB and refused each time
// Counters: held_first_KiB and held_last_KiB (the heap's blocks and the
// pool's in use after the first and the last read, above what the process
// held before the first), grow_KiB (a read, from the first to the last),
// rss_first and rss_last (MiB resident after them), pool_last (MiB of the
// pool's regions mapped after the last), elements_last (the layer
// elements the manager holds then).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchColdRun.h"
#include "bench/BenchHeapBytes.h"
#include "bench/ObjGridFiles.h"
#include "platform/ObjectPool.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The files made, removed when the program ends.
struct MadeFiles {
    std::vector<std::string> paths;
    ~MadeFiles() {
        for (const std::string& path : paths) std::filesystem::remove(path);
    }
} gMadeFiles;

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("duz_memory_return_" + std::to_string(::getpid()) + "-" + name))
        .string();
}

int64_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    FILE* in = std::fopen("/proc/self/statm", "r");
    if (in == nullptr) return 0;
    if (std::fscanf(in, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(in);
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The file of the kind and count, made the first time it is asked for;
// empty when it could not be made.
std::string FileOf(int kind, int count) {
    const std::string path = TempPath(std::to_string(kind) + "-" + std::to_string(count) + (kind == 0 ? ".duz" : ".obj"));
    if (std::filesystem::exists(path)) return path;
    bool made = false;
    if (kind == 0) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Null" + std::to_string(i)).c_str());
            node->SetNodeAttribute(KDuzNull::Create(manager, ""));
            scene->GetRootNode()->AddChild(node);
        }
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        made = exporter->Initialize(path.c_str());
        exporter->SetFileFormat(0);
        made = made && exporter->Export(scene, options);
        if (!made) std::fprintf(stderr, "export: %s\n", exporter->GetError().GetLastErrorString());
        manager->Destroy();
    } else if (kind == 1) {
        if (FILE* out = std::fopen(path.c_str(), "w")) {
            std::fprintf(out, "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
            for (int i = 0; i < count; ++i) std::fprintf(out, "g g%d\nf 1 2 3\n", i);
            made = std::fclose(out) == 0;
        }
    } else {
        made = duzbench::WriteObjGrid(path, count);
    }
    // The making's memory goes back, so that no run inherits it.
    malloc_trim(0);
    duzplatform::ObjectPoolTrim();
    gMadeFiles.paths.push_back(path);
    return made ? path : std::string();
}

// What the heap's blocks in use and the pool's regions take.
int64_t UsedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesMapped;
}

struct Figures {
    bool ok = false;
    int64_t before = 0, read = 0, after = 0, poolAfter = 0, heapAfter = 0, usedBefore = 0, usedRead = 0;
    double destroySeconds = 0.0;
    double heapTrimSeconds = 0.0;
    double poolTrimSeconds = 0.0;
};

Figures ReadAndDestroy(int kind, const std::string& path, bool trim) {
    Figures figures;
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    figures.before = ResidentBytes();
    figures.usedBefore = UsedBytes();
    bool read = false;
    if (kind == 0) {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        read = importer->Initialize(path.c_str()) && importer->Import(scene);
        importer->Destroy();
    } else {
        KDuzReaderObj reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        if (options != nullptr) {
            read = reader.Read(scene, options);
            options->Destroy();
        }
        reader.FileClose();
    }
    figures.read = ResidentBytes();
    figures.usedRead = UsedBytes();
    const double cpu = CpuSeconds();
    manager->Destroy();
    figures.destroySeconds = CpuSeconds() - cpu;
    if (trim) {
        const double start = CpuSeconds();
        malloc_trim(0);
        figures.heapTrimSeconds = CpuSeconds() - start;
        duzplatform::ObjectPoolTrim();
        figures.poolTrimSeconds = CpuSeconds() - start - figures.heapTrimSeconds;
    }
    figures.after = ResidentBytes();
    figures.poolAfter = duzplatform::ObjectPoolStatus().bytesMapped;
    const struct mallinfo2 info = mallinfo2();
    figures.heapAfter = static_cast<int64_t>(info.arena + info.hblkhd);
    figures.ok = read;
    return figures;
}

Figures RunInChild(int kind, const std::string& path, bool trim) {
    return duzbench::InChild<Figures>([&] { return ReadAndDestroy(kind, path, trim); });
}

void Return(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool trim = state.range(2) != 0;
    const std::string path = FileOf(kind, count);
    if (path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    Figures sum;
    for (auto _ : state) {
        const Figures figures = RunInChild(kind, path, trim);
        if (!figures.ok) {
            state.SkipWithError("a run failed");
            return;
        }
        sum.before += figures.before;
        sum.read += figures.read;
        sum.after += figures.after;
        sum.usedBefore += figures.usedBefore;
        sum.usedRead += figures.usedRead;
        sum.poolAfter += figures.poolAfter;
        sum.heapAfter += figures.heapAfter;
        sum.destroySeconds += figures.destroySeconds;
        sum.heapTrimSeconds += figures.heapTrimSeconds;
        sum.poolTrimSeconds += figures.poolTrimSeconds;
    }
    const double runs = static_cast<double>(state.iterations());
    auto mib = [runs](int64_t bytes) { return static_cast<double>(bytes) / runs / kMiB; };
    state.counters["rss_before"] = mib(sum.before);
    state.counters["rss_read"] = mib(sum.read);
    state.counters["rss_after"] = mib(sum.after);
    state.counters["free_read"] = mib(sum.read - sum.before - (sum.usedRead - sum.usedBefore));
    state.counters["kept"] = mib(sum.after - sum.before);
    state.counters["pool_after"] = mib(sum.poolAfter);
    state.counters["heap_after"] = mib(sum.heapAfter);
    state.counters["destroy_ms"] = sum.destroySeconds / runs * 1e3;
    if (trim) {
        state.counters["heap_trim_ms"] = sum.heapTrimSeconds / runs * 1e3;
        state.counters["pool_trim_ms"] = sum.poolTrimSeconds / runs * 1e3;
    }
}

// ---- reads again and again into one manager ------------------------------------

std::string SkinnedDocument() {
    constexpr int kSide = 100;
    constexpr int kJoints = 30;
    std::ostringstream out;
    const int points = (kSide + 1) * (kSide + 1);
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>\n<library_geometries><geometry id=\"g\"><mesh>"
           "<source id=\"p\"><float_array id=\"pa\" count=\""
        << 3 * points << "\">";
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) out << x << ' ' << y * kJoints / kSide << " 0 ";
    out << "</float_array><technique_common><accessor source=\"#pa\" count=\"" << points
        << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
           "name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input "
           "semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\""
        << 2 * kSide * kSide << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>";
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int a = y * (kSide + 1) + x, c = a + kSide + 1;
            out << a << ' ' << a + 1 << ' ' << c + 1 << ' ' << a << ' ' << c + 1 << ' ' << c << ' ';
        }
    }
    out << "</p></triangles></mesh></geometry></library_geometries>\n<library_controllers><controller id=\"c\">"
           "<skin source=\"#g\"><source id=\"jn\"><Name_array id=\"jna\" count=\""
        << kJoints << "\">";
    for (int j = 0; j < kJoints; ++j) out << 'j' << j << ' ';
    out << "</Name_array><technique_common><accessor source=\"#jna\" count=\"" << kJoints
        << "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source><source id=\"m\">"
           "<float_array id=\"ma\" count=\""
        << 16 * kJoints << "\">";
    for (int j = 0; j < kJoints; ++j) out << "1 0 0 0 0 1 0 " << -j << " 0 0 1 0 0 0 0 1 ";
    out << "</float_array><technique_common><accessor source=\"#ma\" count=\"" << kJoints
        << "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common>"
           "</source><source id=\"w\"><float_array id=\"wa\" count=\"3\">1 0.75 0.25</float_array>"
           "<technique_common><accessor source=\"#wa\" count=\"3\"><param name=\"WEIGHT\" type=\"float\"/>"
           "</accessor></technique_common></source><joints><input semantic=\"JOINT\" source=\"#jn\"/><input "
           "semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints><vertex_weights count=\""
        << points << "\"><input semantic=\"JOINT\" source=\"#jn\" offset=\"0\"/><input semantic=\"WEIGHT\" "
           "source=\"#w\" offset=\"1\"/><vcount>";
    for (int y = 0; y <= kSide; ++y) {
        const int joint = std::min(kJoints - 1, y * kJoints / (kSide + 1));
        for (int x = 0; x <= kSide; ++x) out << (joint + 1 < kJoints ? "2 " : "1 ");
    }
    out << "</vcount><v>";
    for (int y = 0; y <= kSide; ++y) {
        const int joint = std::min(kJoints - 1, y * kJoints / (kSide + 1));
        for (int x = 0; x <= kSide; ++x) {
            out << joint << (joint + 1 < kJoints ? " 1 " : " 0 ");
            if (joint + 1 < kJoints) out << joint + 1 << " 2 ";
        }
    }
    out << "</v></vertex_weights></skin></controller></library_controllers>\n<library_visual_scenes>"
           "<visual_scene id=\"vs\">";
    for (int j = 0; j < kJoints; ++j)
        out << "<node id=\"j" << j << "\" sid=\"j" << j << "\" type=\"JOINT\"><translate>0 " << (j == 0 ? 0 : 1)
            << " 0</translate><rotate>0 0 1 " << j % 7 << "</rotate>";
    for (int j = 0; j < kJoints; ++j) out << "</node>";
    out << "<node id=\"body\"><instance_controller url=\"#c\"><skeleton>#j0</skeleton></instance_controller>"
           "</node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#vs\"/></scene>"
           "</COLLADA>\n";
    return out.str();
}

// 4^levels nodes: each level's node instances the one below four times,
// the lowest a camera.
std::string InstancedCameras(int levels) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>\n<library_cameras><camera id=\"C\"><optics>"
           "<technique_common><perspective><yfov>45</yfov><aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100"
           "</zfar></perspective></technique_common></optics></camera></library_cameras>\n<library_nodes><node "
           "id=\"n0\"><instance_camera url=\"#C\"/></node>\n";
    for (int level = 1; level <= levels; ++level) {
        out << "<node id=\"n" << level << "\">";
        for (int i = 0; i < 4; ++i) out << "<instance_node url=\"#n" << level - 1 << "\"/>";
        out << "</node>\n";
    }
    out << "</library_nodes>\n<library_visual_scenes><visual_scene id=\"s\"><node id=\"all\"><instance_node "
           "url=\"#n"
        << levels << "\"/></node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene "
                     "url=\"#s\"/></scene></COLLADA>\n";
    return out.str();
}

std::string DocumentOf(int doc) {
    const std::string path = TempPath("reread-" + std::to_string(doc) + ".dae");
    if (std::filesystem::exists(path)) return path;
    std::ofstream(path) << (doc == 0 ? SkinnedDocument() : InstancedCameras(7));
    gMadeFiles.paths.push_back(path);
    return std::filesystem::exists(path) ? path : std::string();
}

struct RereadFigures {
    bool ok = false;
    int64_t heldFirst = 0, heldLast = 0, residentFirst = 0, residentLast = 0, poolLast = 0, elementsLast = 0;
};

int64_t LayerElementsOf(KDuzSdkManager* manager) {
    int64_t count = 0;
    for (int list = 0; list < eDuzLayerElementListCount; ++list)
        count += manager->GetLayerElementCount(static_cast<EDuzLayerElementList>(list));
    return count;
}

RereadFigures Reread(const std::string& path, int reads, int limitMiB) {
    RereadFigures figures;
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    const int64_t before = duzbench::HeapBytesInUse();
    figures.ok = true;
    for (int read = 0; read < reads; ++read) {
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzReaderCollada reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        bool ok = false;
        if (options != nullptr) {
            if (limitMiB > 0) options->SetIntOption("MEMORY LIMIT", limitMiB);
            ok = reader.Read(scene, options);
            options->Destroy();
        }
        reader.FileClose();
        scene->Destroy(true);
        // The refused document must be refused, the other read.
        if (ok != (limitMiB == 0)) figures.ok = false;
        const int64_t held = duzbench::HeapBytesInUse() - before;
        if (read == 0) {
            figures.heldFirst = held;
            figures.residentFirst = ResidentBytes();
        }
        figures.heldLast = held;
        figures.residentLast = ResidentBytes();
    }
    figures.poolLast = duzbench::PoolBytesMapped();
    figures.elementsLast = LayerElementsOf(manager);
    manager->Destroy();
    return figures;
}

void Rereads(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const int reads = static_cast<int>(state.range(1));
    const std::string path = DocumentOf(doc);
    if (path.empty()) {
        state.SkipWithError("the document could not be made");
        return;
    }
    RereadFigures sum;
    for (auto _ : state) {
        const RereadFigures figures =
            duzbench::InChild<RereadFigures>([&] { return Reread(path, reads, doc == 1 ? 64 : 0); });
        if (!figures.ok) {
            state.SkipWithError("a read did not end as it should");
            return;
        }
        sum.heldFirst += figures.heldFirst;
        sum.heldLast += figures.heldLast;
        sum.residentFirst += figures.residentFirst;
        sum.residentLast += figures.residentLast;
        sum.poolLast += figures.poolLast;
        sum.elementsLast += figures.elementsLast;
    }
    const double runs = static_cast<double>(state.iterations());
    auto mib = [runs](int64_t bytes) { return static_cast<double>(bytes) / runs / kMiB; };
    auto kib = [runs](int64_t bytes) { return static_cast<double>(bytes) / runs / 1024.0; };
    state.counters["held_first_KiB"] = kib(sum.heldFirst);
    state.counters["held_last_KiB"] = kib(sum.heldLast);
    state.counters["grow_KiB"] = reads > 1 ? kib(sum.heldLast - sum.heldFirst) / (reads - 1) : 0.0;
    state.counters["rss_first"] = mib(sum.residentFirst);
    state.counters["rss_last"] = mib(sum.residentLast);
    state.counters["pool_last"] = mib(sum.poolLast);
    state.counters["elements_last"] = static_cast<double>(sum.elementsLast) / runs;
}

BENCHMARK(Rereads)
    ->ArgNames({"doc", "reads"})
    ->Args({0, 1})
    ->Args({0, 60})
    ->Args({1, 1})
    ->Args({1, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "count", "trim"});
    b->ArgsProduct({{0}, {100000}, {0, 1}});
    b->ArgsProduct({{1}, {100000}, {0, 1}});
    if (std::getenv("DUZ_MEMORY_RETURN_MILLION") != nullptr) b->ArgsProduct({{1}, {1000000}, {0, 1}});
    b->ArgsProduct({{2}, {400, 1000}, {0, 1}});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(Return)->Apply(Sizes);

}  // namespace
}  // namespace duzsdk
