// How a scene's cost grows with its size, step by step: making it, writing
// it as a binary version 6 file and reading that file back.
//
// Nodes/N: N nodes with nothing attached under the root; NullNodes/N the
// same with a null attribute each, and NullNodesAscii/N the same written
// and read as an ASCII version 6 file: a binary file cannot pass 4 GiB
// (its offsets are 32-bit) and 10^6 null nodes take about 5 GB, so the
// binary run goes to 8 * 10^5 and the ASCII run is the one that goes to
// 10^6. NullNodesVersion5/N writes and reads them as a binary version 5
// file. NullNodesProcessPeaks/N: the whole process's peak resident memory
// of each step for N null nodes (made, exported to every format, read back
// from 3DS and ASCII DUZ 6), each step in a child process (see below).
// ModelsWithMaterials/N: N models,
// each an eight-point cube mesh with a material of its own, and
// ModelsWithMaterialsAscii/N the same as an ASCII file. Every size runs
// once (one iteration: the largest takes minutes and gigabytes), so the
// figures to compare are the counters, per node or per model:
//   make_us, write_us, read_us   wall time of each step per item
//   make_cpu_us                  CPU time of making the scene per item
//   write_cpu_us, read_cpu_us    CPU time of the write and the read per item
//   fwrite_cpu_us, fwrite_us     the write's baseline in the same run: the
//                                written file's bytes written again with one
//                                fwrite per field (KDuzWriteBaseline.h)
//   parse_cpu_us, parse_us       the read's baseline in the same run: the
//                                field file's parse of the written file,
//                                every field and block visited
//                                (KDuzParseBaseline.h); the parse and the
//                                read both run cold, after the made scene
//                                is gone and the heap trimmed
//   write_x, read_x              write_cpu_us over fwrite_cpu_us, read_cpu_us
//                                over parse_cpu_us
//   make_allocs, write_allocs, read_allocs
//                                heap allocations of making, of the write
//                                and of the read per item (KAllocationCount.h)
//   made_KiB, written_KiB, read_KiB
//                                heap held per item after making the
//                                scene, after writing it, and by the scene
//                                read back (glibc's live bytes)
//   peak_write_MiB, peak_read_MiB
//                                the process's peak resident memory during
//                                the step, over what it held before it
//   file_MB, peak_read_per_file  the file's size, and the read's peak over it
// Time per item should stay flat as N grows by a thousand; on a shared
// machine compare CPU times (the wall times carry the load). The 10^6 runs
// are made only when DUZ_SCALE_MILLION=1 is set, and the 10^5 model runs
// (several GiB) only when DUZ_SCALE_MODELS=1 is set (see ScaleSizes).
//
// The baseline in the same run, StructNodesBaseline/N, is the floor of any such
// representation: a plain struct per node with a name, a parent, a child
// list and 68 properties of three doubles, allocated one by one, written
// with one fwrite per node and read back the same way.
// ModelsFieldParseBaseline/N reads the file of ModelsWithMaterials/N into
// the field file and visits every field, as any reader of it must: its
// read_us and peak_read_per_file are the floor of the model import's.
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

#include "bench/BenchColdRun.h"
#include "bench/BenchHeapBytes.h"
#include "bench/BenchCubeModel.h"
#include "bench/KDuzParseBaseline.h"
#include "bench/KDuzWriteBaseline.h"
#include "bench/KAllocationCount.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The thread's CPU time in seconds: what a step costs whatever the load.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A step's wall and CPU time.
struct StepTimer {
    Clock::time_point wall = Clock::now();
    double cpu = CpuSeconds();
    double WallSeconds() const { return SecondsSince(wall); }
    double CpuSecondsSpent() const { return CpuSeconds() - cpu; }
};

// The resident peak ("VmHWM") is reset to what is resident now, so each
// step's peak is measured from its own start.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int64_t ProcStatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0) return std::stoll(line.substr(length + 1)) * 1024;
    }
    return 0;
}

int64_t ResidentBytes() { return ProcStatusBytes("VmRSS"); }
int64_t PeakBytes() { return ProcStatusBytes("VmHWM"); }

std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("scalebench_") + std::to_string(::getpid()) + name))
        .string();
}

// An eight-point cube with its six faces and a material of its own.
KDuzNode* MakeModel(KDuzSdkManager* manager, int index) { return duzbench::MakeCubeModel(manager, index); }

// A node with nothing attached, as a program makes it.
KDuzNode* MakePlainNode(KDuzSdkManager* manager, int index) {
    return KDuzNode::Create(manager, ("Node" + std::to_string(index)).c_str());
}

KDuzNode* MakeNullNode(KDuzSdkManager* manager, int index) {
    KDuzNode* node = MakePlainNode(manager, index);
    node->SetNodeAttribute(KDuzNull::Create(manager, ""));
    return node;
}

// File formats of the exporter: 0 binary, 1 ASCII (both version 6); 3 a
// binary version 5 file.
constexpr int kBinaryFormat = 0;
constexpr int kAsciiFormat = 1;
constexpr int kBinaryVersion5Format = 3;
constexpr int kAsciiVersion5Format = 4;

void RunScale(benchmark::State& state, KDuzNode* (*make)(KDuzSdkManager*, int), int format = kBinaryFormat) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BenchPath(".duz");
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzNode* root = scene->GetRootNode();

        const int64_t heapBefore = duzbench::HeapBytesInUse();
        const int64_t allocationsBeforeMake = duzbench::AllocationCount();
        Clock::time_point start = Clock::now();
        const double makeCpuStart = CpuSeconds();
        for (int i = 0; i < count; ++i) root->AddChild(make(manager, i));
        const double makeSeconds = SecondsSince(start);
        const double makeCpu = CpuSeconds() - makeCpuStart;
        const int64_t made = duzbench::HeapBytesInUse() - heapBefore;
        const int64_t makeAllocations = duzbench::AllocationCount() - allocationsBeforeMake;

        ResetPeak();
        int64_t resident = ResidentBytes();
        const StepTimer writeTimer;
        const int64_t allocationsBeforeWrite = duzbench::AllocationCount();
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        const bool exported = exporter->Export(scene, options);
        const std::string exportError = exported ? "" : "export failed: " + std::string(exporter->GetLastErrorString());
        exporter->Destroy();
        options->Destroy();
        if (!exported) {
            state.counters["make_us"] = makeSeconds / count * 1e6;
            state.counters["made_KiB"] = static_cast<double>(made) / count / 1024.0;
            state.counters["write_s_to_refusal"] = SecondsSince(start);
            state.SkipWithError(exportError.c_str());
            scene->Destroy();
            manager->Destroy();
            break;
        }
        const double writeSeconds = writeTimer.WallSeconds();
        const double writeCpu = writeTimer.CpuSecondsSpent();
        const int64_t writeAllocations = duzbench::AllocationCount() - allocationsBeforeWrite;
        const int64_t peakWrite = PeakBytes() - resident;
        const int64_t written = duzbench::HeapBytesInUse() - heapBefore;
        const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path));

        // The write's baseline, on the file just written: its bytes through a
        // temporary renamed over the target, as the exporter saves.
        double fwriteSeconds = 0.0;
        double fwriteCpu = 0.0;
        {
            const duzbench::FieldPieces pieces(path);
            const std::string copy = path + ".fwrite";
            const StepTimer timer;
            if (!pieces.IsValid() || !pieces.Write(copy, true)) state.SkipWithError("fwrite baseline failed");
            fwriteSeconds = timer.WallSeconds();
            fwriteCpu = timer.CpuSecondsSpent();
            std::filesystem::remove(copy);
        }

        // The made scene goes first: the read and its baseline are measured
        // on their own, each on a heap that gave its free pages back (cold,
        // as in a fresh process).
        scene->Destroy();
        manager->Destroy();
        duzbench::TrimHeap();
        const StepTimer parseTimer;
        if (duzbench::ParseAndWalk(path) == 0) state.SkipWithError("parse baseline failed");
        const double parseSeconds = parseTimer.WallSeconds();
        const double parseCpu = parseTimer.CpuSecondsSpent();
        duzbench::TrimHeap();

        manager = KDuzSdkManager::Create();
        KDuzScene* read = KDuzScene::Create(manager, "");
        const int64_t heapBeforeRead = duzbench::HeapBytesInUse();
        ResetPeak();
        resident = ResidentBytes();
        const StepTimer readTimer;
        const int64_t allocationsBeforeRead = duzbench::AllocationCount();
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        if (!importer->Initialize(path.c_str()) || !importer->Import(read)) state.SkipWithError("import failed");
        importer->Destroy();
        const double readSeconds = readTimer.WallSeconds();
        const double readCpu = readTimer.CpuSecondsSpent();
        const int64_t readAllocations = duzbench::AllocationCount() - allocationsBeforeRead;
        const int64_t peakRead = PeakBytes() - resident;
        const int64_t readHeld = duzbench::HeapBytesInUse() - heapBeforeRead;
        if (read->GetRootNode()->GetChildCount() != count) state.SkipWithError("read back a different count");
        manager->Destroy();
        duzbench::TrimHeap();

        const double n = count;
        state.counters["make_us"] = makeSeconds / n * 1e6;
        state.counters["make_cpu_us"] = makeCpu / n * 1e6;
        state.counters["write_us"] = writeSeconds / n * 1e6;
        state.counters["read_us"] = readSeconds / n * 1e6;
        state.counters["write_cpu_us"] = writeCpu / n * 1e6;
        state.counters["read_cpu_us"] = readCpu / n * 1e6;
        state.counters["fwrite_us"] = fwriteSeconds / n * 1e6;
        state.counters["fwrite_cpu_us"] = fwriteCpu / n * 1e6;
        state.counters["parse_us"] = parseSeconds / n * 1e6;
        state.counters["parse_cpu_us"] = parseCpu / n * 1e6;
        state.counters["write_x"] = fwriteCpu > 0.0 ? writeCpu / fwriteCpu : 0.0;
        state.counters["read_x"] = parseCpu > 0.0 ? readCpu / parseCpu : 0.0;
        state.counters["make_allocs"] = static_cast<double>(makeAllocations) / n;
        state.counters["write_allocs"] = static_cast<double>(writeAllocations) / n;
        state.counters["read_allocs"] = static_cast<double>(readAllocations) / n;
        state.counters["made_KiB"] = static_cast<double>(made) / n / 1024.0;
        state.counters["written_KiB"] = static_cast<double>(written) / n / 1024.0;
        state.counters["read_KiB"] = static_cast<double>(readHeld) / n / 1024.0;
        state.counters["peak_write_MiB"] = static_cast<double>(peakWrite) / 1048576.0;
        state.counters["peak_read_MiB"] = static_cast<double>(peakRead) / 1048576.0;
        state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
        state.counters["peak_read_per_file"] = static_cast<double>(peakRead) / static_cast<double>(fileBytes);
    }
    std::filesystem::remove(path);
}

void ModelsFieldParseBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BenchPath("_fields.duz");
    {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(MakeModel(manager, i));
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(0);
        if (!exporter->Export(scene, options)) state.SkipWithError("export failed");
        manager->Destroy();
        duzbench::TrimHeap();
    }
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        ResetPeak();
        const int64_t resident = ResidentBytes();
        const StepTimer timer;
        if (duzbench::ParseAndWalk(path) == 0) state.SkipWithError("open");
        const double readSeconds = timer.WallSeconds();
        const double readCpu = timer.CpuSecondsSpent();
        const int64_t peakRead = PeakBytes() - resident;
        state.counters["read_us"] = readSeconds / count * 1e6;
        state.counters["read_cpu_us"] = readCpu / count * 1e6;
        state.counters["peak_read_MiB"] = static_cast<double>(peakRead) / 1048576.0;
        state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
        state.counters["peak_read_per_file"] = static_cast<double>(peakRead) / static_cast<double>(fileBytes);
    }
    std::filesystem::remove(path);
}

void Nodes(benchmark::State& state) { RunScale(state, &MakePlainNode); }
void NullNodes(benchmark::State& state) { RunScale(state, &MakeNullNode); }
void NullNodesAscii(benchmark::State& state) { RunScale(state, &MakeNullNode, kAsciiFormat); }
void NullNodesVersion5(benchmark::State& state) { RunScale(state, &MakeNullNode, kBinaryVersion5Format); }
void ModelsWithMaterials(benchmark::State& state) { RunScale(state, &MakeModel); }
void ModelsWithMaterialsAscii(benchmark::State& state) { RunScale(state, &MakeModel, kAsciiFormat); }

struct PlainNode {
    std::string name;
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
    double values[68][3] = {};
};

void StructNodesBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BenchPath("_plain.bin");
    for (auto _ : state) {
        const int64_t heapBefore = duzbench::HeapBytesInUse();
        Clock::time_point start = Clock::now();
        PlainNode root;
        for (int i = 0; i < count; ++i) {
            auto* node = new PlainNode;
            node->name = "Null" + std::to_string(i);
            node->values[4][0] = node->values[4][1] = node->values[4][2] = 1.0;
            node->parent = &root;
            root.children.push_back(node);
        }
        const double makeSeconds = SecondsSince(start);
        const int64_t made = duzbench::HeapBytesInUse() - heapBefore;

        start = Clock::now();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        for (const PlainNode* node : root.children) {
            const auto length = static_cast<uint32_t>(node->name.size());
            std::fwrite(&length, sizeof length, 1, file);
            std::fwrite(node->name.data(), 1, length, file);
            std::fwrite(node->values, sizeof node->values, 1, file);
        }
        std::fclose(file);
        const double writeSeconds = SecondsSince(start);
        for (PlainNode* node : root.children) delete node;
        root.children.clear();

        start = Clock::now();
        file = std::fopen(path.c_str(), "rb");
        uint32_t length = 0;
        while (std::fread(&length, sizeof length, 1, file) == 1) {
            auto* node = new PlainNode;
            node->name.resize(length);
            if (std::fread(node->name.data(), 1, length, file) != length ||
                std::fread(node->values, sizeof node->values, 1, file) != 1) {
                delete node;
                break;
            }
            node->parent = &root;
            root.children.push_back(node);
        }
        std::fclose(file);
        const double readSeconds = SecondsSince(start);
        for (PlainNode* node : root.children) delete node;

        const double n = count;
        state.counters["make_us"] = makeSeconds / n * 1e6;
        state.counters["write_us"] = writeSeconds / n * 1e6;
        state.counters["read_us"] = readSeconds / n * 1e6;
        state.counters["made_KiB"] = static_cast<double>(made) / n / 1024.0;
    }
    std::filesystem::remove(path);
}

// ---- the whole process's peak, step by step -------------------------------------
//
// NullNodesProcessPeaks/N: N null nodes, each step in a child process of its
// own (so each peak is its own and no step's freed pages lower the next
// one's), its peak resident memory (VmHWM) as the kernel counts it for the
// whole process: made in code (made_MiB); made and exported to OBJ, DXF,
// Collada, ASCII DUZ 6 and 3DS (obj_MiB, dxf_MiB, dae_MiB, duz6a_MiB,
// 3ds_MiB; *_over_MiB the export's peak over the made scene's resident
// memory, in the same child); read back from the 3DS and the ASCII DUZ 6
// file (read_3ds_MiB, read_duz6a_MiB; read_*_held_MiB what the read scene
// holds by the heap's count, so the rest of the peak is the reader's own);
// read from 3DS and exported as ASCII DUZ 6 or 5 (read_3ds_duz6a_MiB,
// read_3ds_duz5a_MiB the export's peak, its _over_MiB over the read scene's
// resident memory and its _kept_MiB what the scene holds more after it by
// the heap's count: the still nodes' waiting takes are not made for it).
// The goal at 10^6 nodes: every read under 1,024 MiB, every export under
// 1,280. Binary DUZ 6 is not among them: its 32-bit offsets cannot hold
// 10^6 null nodes.

struct ProcessPeak {
    bool ok = false;
    int64_t peakBytes = 0;    // VmHWM at the step's end
    int64_t beforeBytes = 0;  // VmRSS when the step itself began (the scene made, for an export)
    int64_t heldBytes = 0;    // the heap's count of what a read keeps
    int64_t keptBytes = 0;    // the heap's count of what an export after a read keeps
    double seconds = 0.0;     // the step's own wall time
};

int WriterIndexOf(const char* extension) {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; registry != nullptr && i < registry->GetWriterCount(); ++i) {
        const auto* entry = registry->GetWriterEntry(i);
        if (entry != nullptr && entry->extension != nullptr && strcasecmp(entry->extension, extension) == 0) return i;
    }
    return -1;
}

struct PeakStep {
    const char* counter;  // its peak's counter; nullptr ends the table
    const char* extension;
    bool ascii;           // the ASCII version 6 writer, not the extension's first
    bool read;            // reads the file an earlier step wrote
    int exportAfter = -1;  // a read then exported in that DUZ format (kAsciiFormat, kAsciiVersion5Format)
};

constexpr PeakStep kPeakSteps[] = {
    {"made", nullptr, false, false},     {"obj", "obj", false, false},   {"dxf", "dxf", false, false},
    {"dae", "dae", false, false},        {"duz6a", "duz", true, false},  {"3ds", "3ds", false, false},
    {"read_3ds", "3ds", false, true},    {"read_duz6a", "duz", true, true},
    {"read_3ds_duz6a", "3ds", false, true, kAsciiFormat}, {"read_3ds_duz5a", "3ds", false, true, kAsciiVersion5Format},
    {nullptr, nullptr, false, false},
};

std::string PeakPath(const PeakStep& step) {
    return BenchPath((std::string("_peaks") + (step.ascii ? "_ascii." : ".") + step.extension).c_str());
}

ProcessPeak RunPeakStep(const PeakStep& step, int count) {
    // Named here: the child's process id is another.
    const std::string path = step.extension != nullptr ? PeakPath(step) : std::string();
    return duzbench::InChild<ProcessPeak>([&] {
        ProcessPeak figures;
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        const int64_t heapBefore = duzbench::HeapBytesInUse();
        if (!step.read)
            for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(MakeNullNode(manager, i));
        figures.beforeBytes = ResidentBytes();
        const Clock::time_point start = Clock::now();
        if (step.extension == nullptr) {
            figures.ok = true;
        } else if (step.read && !step.ascii) {
            // The 3DS reader from the registry (the importer reads DUZ files).
            const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
            int index = -1;
            for (int i = 0; registry != nullptr && i < registry->GetReaderCount() && index < 0; ++i) {
                const auto* entry = registry->GetReaderEntry(i);
                if (entry != nullptr && entry->extension != nullptr && strcasecmp(entry->extension, "3ds") == 0)
                    index = i;
            }
            KDuzReader* reader = index >= 0 ? registry->CreateReader(manager, nullptr, index) : nullptr;
            KDuzStreamOptions* options =
                reader != nullptr && reader->FileOpen(path.c_str()) ? reader->GetReadOptions(false) : nullptr;
            figures.ok = options != nullptr && reader->Read(scene, options);
            if (options != nullptr) options->Destroy();
            delete reader;
            figures.heldBytes = duzbench::HeapBytesInUse() - heapBefore;
            figures.ok = figures.ok && scene->GetRootNode()->GetChildCount() == count;
            if (figures.ok && step.exportAfter >= 0) {
                // The export's own peak, over the read scene's resident
                // memory, and what the scene keeps after it.
                ResetPeak();
                figures.beforeBytes = ResidentBytes();
                const int64_t heapRead = duzbench::HeapBytesInUse();
                const std::string exported = BenchPath("_peaks_reexport.duz");
                KDuzExporter* exporter = KDuzExporter::Create(manager, "");
                figures.ok = exporter->Initialize(exported.c_str());
                exporter->SetFileFormat(step.exportAfter);
                figures.ok = figures.ok && exporter->Export(scene);
                exporter->Destroy();
                std::filesystem::remove(exported);
                figures.keptBytes = duzbench::HeapBytesInUse() - heapRead;
            }
        } else if (step.read) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            figures.ok = importer->Initialize(path.c_str()) && importer->Import(scene);
            importer->Destroy();
            figures.heldBytes = duzbench::HeapBytesInUse() - heapBefore;
            figures.ok = figures.ok && scene->GetRootNode()->GetChildCount() == count;
        } else {
            const int writer = step.ascii ? kAsciiFormat : WriterIndexOf(step.extension);
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            figures.ok = writer >= 0 && exporter->Initialize(path.c_str());
            exporter->SetFileFormat(writer);
            figures.ok = figures.ok && exporter->Export(scene);
            exporter->Destroy();
        }
        figures.seconds = SecondsSince(start);
        figures.peakBytes = PeakBytes();
        // The process ends here: nothing is destroyed, as a program that
        // exits after its work does not.
        return figures;
    });
}

void NullNodesProcessPeaks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (const PeakStep* step = kPeakSteps; step->counter != nullptr; ++step) {
            const ProcessPeak figures = RunPeakStep(*step, count);
            const std::string name = step->counter;
            if (!figures.ok) {
                state.SkipWithError(("step failed: " + name).c_str());
                break;
            }
            constexpr double kMiB = 1048576.0;
            state.counters[name + "_MiB"] = static_cast<double>(figures.peakBytes) / kMiB;
            if (step->extension != nullptr && (!step->read || step->exportAfter >= 0))
                state.counters[name + "_over_MiB"] = static_cast<double>(figures.peakBytes - figures.beforeBytes) / kMiB;
            if (step->read) state.counters[name + "_held_MiB"] = static_cast<double>(figures.heldBytes) / kMiB;
            if (step->exportAfter >= 0) state.counters[name + "_kept_MiB"] = static_cast<double>(figures.keptBytes) / kMiB;
            if (step->extension != nullptr) state.counters[name + "_s"] = figures.seconds;
        }
    }
    for (const PeakStep* step = kPeakSteps; step->counter != nullptr; ++step)
        if (step->extension != nullptr && !step->read) std::filesystem::remove(PeakPath(*step));
}

// The sizes given, plus `large` when the environment variable is "1" (a
// run by hand: 10^6 nodes take about 10 GiB and a quarter of an hour, 10^5
// models several GiB).
void ScaleSizes(benchmark::internal::Benchmark* bench, std::initializer_list<int64_t> sizes,
                const char* variable, int64_t large) {
    for (int64_t size : sizes) bench->Arg(size);
    const char* value = std::getenv(variable);
    if (value != nullptr && std::strcmp(value, "1") == 0) bench->Arg(large);
    bench->Iterations(1)->Unit(benchmark::kMillisecond);
}

void NodeSizes(benchmark::internal::Benchmark* bench, std::initializer_list<int64_t> sizes,
               int64_t large = 1000000) {
    ScaleSizes(bench, sizes, "DUZ_SCALE_MILLION", large);
}

// A binary file of null nodes ends at 4 GiB: 8 * 10^5 of them is the
// largest run of ten thousands that fits.
constexpr int64_t kBinaryNullNodesLimit = 800000;

// 16,000 models is the file of the import figures; 3 * 10^4 stays under 2 GiB.
void ModelSizes(benchmark::internal::Benchmark* bench) {
    ScaleSizes(bench, {1000, 10000, 16000, 30000}, "DUZ_SCALE_MODELS", 100000);
}

}  // namespace

BENCHMARK(StructNodesBaseline)->Apply([](auto* b) { NodeSizes(b, {1000, 100000}); });
BENCHMARK(Nodes)->Apply([](auto* b) { NodeSizes(b, {1000, 10000, 100000}); });
BENCHMARK(NullNodes)->Apply([](auto* b) { NodeSizes(b, {1000, 10000, 100000}, kBinaryNullNodesLimit); });
BENCHMARK(NullNodesAscii)->Apply([](auto* b) { NodeSizes(b, {1000, 10000, 100000}); });
BENCHMARK(NullNodesVersion5)->Apply([](auto* b) { NodeSizes(b, {1000, 10000}); });
BENCHMARK(NullNodesProcessPeaks)->Apply([](auto* b) { NodeSizes(b, {10000, 100000}); });
BENCHMARK(ModelsFieldParseBaseline)->Apply(ModelSizes);
BENCHMARK(ModelsWithMaterials)->Apply(ModelSizes);
BENCHMARK(ModelsWithMaterialsAscii)->Apply(ModelSizes);

}  // namespace duzsdk
