#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <fast_float/fast_float.h>
#include <tiny_obj_loader.h>

#include "bench/BenchColdRun.h"
#include "bench/BenchHeapPeak.h"
#include "bench/ObjGridFiles.h"

#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

// Imports an N x N quad grid (positions, UVs, normals) from an ASCII and a
// binary DUZ file into a scene, beside two baselines in the same run: the
// same grid as OBJ through tinyobjloader, and a plain fread of the binary
// file. Our OBJ reader reads the same OBJ grid beside tinyobjloader, and a
// second OBJ grid of positions and triangles only, whose normals the readers
// make. Both OBJ grids are also read by a baseline that does what the
// fastest single-header OBJ loaders do (ObjFastFloat*): one scan of the file,
// every number converted with fast_float into plain arrays that grow without
// copying. Every load runs in a process of its own, cold or warm alike for
// a reader and its baselines (bench/BenchColdRun.h). Each reports MB/s of
// its file, its CPU time (cpu_ms), its minor page faults, and, as the
// counter "peak/byte", the largest heap in use during the load divided by
// the file's size (for the imports, above what the SDK manager and the
// empty scene hold already).
//
// The figures: run the sizes wanted with their repetitions interleaved, so
// that a loaded machine weighs on a reader and its baseline alike, e.g.
//   KDuzGridImportBench --benchmark_filter='^(ObjFastFloat|ObjRead)(Plain)?/'
//     --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
// (one command line).

namespace {

using namespace duzsdk;
using duzbench::MarkHeapBase;

// ---------------------------------------------------------------- the grid

using duzbench::GridPoint;

GridPoint PointAt(int n, int i, int j) { return duzbench::GridPointAt(n, i, j); }

std::string TempPath(const std::string& stem)
{
    return (std::filesystem::temp_directory_path() /
            ("duz_grid_" + std::to_string(::getpid()) + "_" + stem))
        .string();
}

void WriteDuzGrid(const std::string& path, int n, bool binary)
{
    KDuz duz;
    duz.ProjectCreateFile(path.c_str(), binary, false);
    duz.FieldWriteBegin("Definitions");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Version");
    duz.FieldWriteInt(100);
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("ObjectType");
    duz.FieldWriteString("Model");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Count");
    duz.FieldWriteInt(1);
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();

    duz.FieldWriteBegin("Objects");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Model");
    duz.FieldWriteString("Model::grid");
    duz.FieldWriteString("Mesh");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Version");
    duz.FieldWriteInt(232);
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("Vertices");
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const GridPoint g = PointAt(n, i, j);
            duz.FieldWriteVector3(g.p);
        }
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("PolygonVertexIndex");
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i;
            duz.FieldWriteInt(a);
            duz.FieldWriteInt(a + 1);
            duz.FieldWriteInt(a + n + 1);
            duz.FieldWriteInt(-(a + n) - 1);
        }
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("GeometryVersion");
    duz.FieldWriteInt(124);
    duz.FieldWriteEnd();

    auto element = [&](const char* name, const char* type, const char* arrayName, int components) {
        duz.FieldWriteBegin(name);
        duz.FieldWriteInt(0);
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Version");
        duz.FieldWriteInt(101);
        duz.FieldWriteEnd();
        duz.FieldWriteNamedString("Name", type);
        duz.FieldWriteNamedString("MappingInformationType", "ByVertice");
        duz.FieldWriteNamedString("ReferenceInformationType", "Direct");
        duz.FieldWriteBegin(arrayName);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const GridPoint g = PointAt(n, i, j);
                const double* v = components == 3 ? g.n : g.uv;
                for (int c = 0; c < components; ++c)
                    duz.FieldWriteDouble(v[c]);
            }
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    };
    element("LayerElementNormal", "", "Normals", 3);
    element("LayerElementUV", "UVChannel_1", "UV", 2);

    duz.FieldWriteBegin("Layer");
    duz.FieldWriteInt(0);
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Version");
    duz.FieldWriteInt(100);
    duz.FieldWriteEnd();
    for (const char* type : {"LayerElementNormal", "LayerElementUV"}) {
        duz.FieldWriteBegin("LayerElement");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteNamedString("Type", type);
        duz.FieldWriteBegin("TypedIndex");
        duz.FieldWriteInt(0);
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();

    duz.FieldWriteBlockEnd();  // Model
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();  // Objects
    duz.FieldWriteEnd();

    duz.FieldWriteBegin("Connections");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Connect");
    duz.FieldWriteString("OO");
    duz.FieldWriteString("Model::grid");
    duz.FieldWriteString("Model::Scene");
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.ProjectClose();
}

void WriteObjGrid(const std::string& path, int n) { duzbench::WriteObjGrid(path, n); }
void WritePlainObjGrid(const std::string& path, int n) { duzbench::WritePlainObjGrid(path, n); }

enum class Kind { kDuzAscii, kDuzBinary, kObj, kObjPlain };

// One file per kind and size, written on first use and removed at exit.
const std::string& GridFile(Kind kind, int n)
{
    static std::map<std::pair<int, int>, std::string> files;
    const auto key = std::make_pair(static_cast<int>(kind), n);
    auto found = files.find(key);
    if (found != files.end())
        return found->second;
    const char* suffix = kind == Kind::kObj        ? ".obj"
                         : kind == Kind::kObjPlain ? "_plain.obj"
                         : kind == Kind::kDuzAscii ? "_ascii.duz"
                                                   : "_binary.duz";
    const std::string path = TempPath(std::to_string(n) + suffix);
    if (kind == Kind::kObj)
        WriteObjGrid(path, n);
    else if (kind == Kind::kObjPlain)
        WritePlainObjGrid(path, n);
    else
        WriteDuzGrid(path, n, kind == Kind::kDuzBinary);
    return files.emplace(key, path).first->second;
}

struct Cleanup {
    ~Cleanup()
    {
        std::error_code code;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), code)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("duz_grid_" + std::to_string(::getpid()) + "_", 0) == 0)
                std::filesystem::remove(entry.path(), code);
        }
    }
} cleanup;

int64_t FileSize(const std::string& path)
{
    std::error_code code;
    return static_cast<int64_t>(std::filesystem::file_size(path, code));
}

// Runs `load` (clock) -> bool once per iteration in a child process of its
// own, cold or warm by the benchmark's second argument (see
// bench/BenchColdRun.h); reports MB/s, the child's CPU time, and the heap
// peak of a load per byte of the file. Each load times only the load itself
// with its clock: making the manager and scene, checking what was read and
// freeing it stay outside.
template <class Load>
void Measure(benchmark::State& state, const std::string& path, Load load)
{
    const int64_t size = FileSize(path);
    if (!duzbench::MeasureRuns(state, duzbench::IsCold(state, 1), load))
        return;
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    const double peak = state.counters["peak_MiB"].value * 1024.0 * 1024.0;
    state.counters["peak/byte"] = size > 0 ? peak / static_cast<double>(size) : 0.0;
}

// Starts the load's clock and its heap peak.
void StartLoad(duzbench::RunClock& clock)
{
    MarkHeapBase();
    clock.Start();
}

void StopLoad(duzbench::RunClock& clock)
{
    clock.Stop();
    clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
}

bool ImportDuz(const std::string& path, int n, duzbench::RunClock& clock)
{
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    StartLoad(clock);
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    bool ok = importer->Initialize(path.c_str()) && importer->Import(scene);
    StopLoad(clock);
    if (ok) {
        // The import must have built the whole grid.
        KDuzNode* root = scene->GetRootNode();
        KDuzNode* node = root != nullptr && root->GetChildCount() > 0 ? root->GetChild(0) : nullptr;
        auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetMesh()) : nullptr;
        ok = mesh != nullptr && mesh->GetControlPointsCount() == n * n &&
             mesh->GetPolygonCount() == (n - 1) * (n - 1);
    }
    manager->Destroy();
    return ok;
}

void DuzAsciiImport(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(Kind::kDuzAscii, n);
    Measure(state, path, [&](duzbench::RunClock& clock) { return ImportDuz(path, n, clock); });
}

void DuzBinaryImport(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(Kind::kDuzBinary, n);
    Measure(state, path, [&](duzbench::RunClock& clock) { return ImportDuz(path, n, clock); });
}

void TinyObjLoadOf(benchmark::State& state, Kind kind)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(kind, n);
    Measure(state, path, [&](duzbench::RunClock& clock) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        StartLoad(clock);
        const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false);
        StopLoad(clock);
        return ok && attrib.vertices.size() == static_cast<size_t>(3 * n * n);
    });
}

// Our OBJ reader on the same grid (the importer reads DUZ files only, so the
// reader is driven directly); the grid's group lands under the file's
// reference node. The plain grid's triangles give as many polygons again.
void ObjReadOf(benchmark::State& state, Kind kind)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(kind, n);
    const int polygons = (kind == Kind::kObjPlain ? 2 : 1) * (n - 1) * (n - 1);
    Measure(state, path, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        StartLoad(clock);
        bool ok = false;
        {
            KDuzReaderObj reader(manager);
            KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
            ok = options != nullptr && reader.Read(scene, options);
            if (options != nullptr)
                options->Destroy();
        }
        StopLoad(clock);
        if (ok) {
            KDuzNode* root = scene->GetRootNode();
            KDuzNode* reference = root != nullptr && root->GetChildCount() > 0 ? root->GetChild(0) : nullptr;
            KDuzNode* node = reference != nullptr && reference->GetChildCount() > 0 ? reference->GetChild(0) : nullptr;
            auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetMesh()) : nullptr;
            ok = mesh != nullptr && mesh->GetControlPointsCount() == n * n && mesh->GetPolygonCount() == polygons;
        }
        manager->Destroy();
        return ok;
    });
}

// ---------------------------------------------------------------- the baseline

// A growable array of plain values over realloc, as such loaders keep
// theirs: a large array grows in place (glibc remaps it) instead of being
// copied into fresh pages.
template <class T>
class PodArray {
public:
    PodArray() = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    ~PodArray() { std::free(mData); }
    void push_back(T value)
    {
        if (mSize == mCapacity) {
            mCapacity = mCapacity == 0 ? 16 : mCapacity * 2;
            mData = static_cast<T*>(std::realloc(static_cast<void*>(mData), mCapacity * sizeof(T)));
            if (mData == nullptr)
                std::abort();
        }
        mData[mSize++] = value;
    }
    size_t size() const { return mSize; }
    const T* data() const { return mData; }

private:
    T* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

// An OBJ file as plain arrays: positions, uvs and normals as doubles; per
// corner its 0-based position, uv and normal index (-1: none); per face its
// corner count; per group its name and first face.
struct PlainObj {
    PodArray<double> positions, uvs, normals;
    PodArray<int> vertex, uv, normal;
    PodArray<int> faceCorners;
    std::vector<std::pair<std::string, size_t>> groups;
};

bool IsObjBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Up to `max` numbers after the keyword; the rest of the line is left.
const char* ParseObjNumbers(const char* p, const char* end, PodArray<double>& out, int max)
{
    for (int i = 0; i < max; ++i) {
        while (p < end && IsObjBlank(*p))
            ++p;
        double value = 0.0;
        const auto result = fast_float::from_chars(p, end, value);
        if (result.ec != std::errc())
            break;
        out.push_back(value);
        p = result.ptr;
    }
    return p;
}

// An index as written (1-based or negative), 0 where none.
const char* ParseObjIndex(const char* p, const char* end, int& value)
{
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    int v = 0;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10)
        v = v * 10 + (*p++ - '0');
    value = negative ? -v : v;
    return p;
}

int ResolveObjIndex(int index, size_t count)
{
    return index > 0 ? index - 1 : index < 0 ? static_cast<int>(count) + index : -1;
}

void ParseObjLine(const char* p, const char* end, PlainObj& obj)
{
    while (p < end && IsObjBlank(*p))
        ++p;
    if (p + 1 >= end)
        return;
    if (p[0] == 'v' && IsObjBlank(p[1])) {
        ParseObjNumbers(p + 2, end, obj.positions, 3);
    } else if (p[0] == 'v' && p[1] == 't') {
        ParseObjNumbers(p + 2, end, obj.uvs, 2);
    } else if (p[0] == 'v' && p[1] == 'n') {
        ParseObjNumbers(p + 2, end, obj.normals, 3);
    } else if (p[0] == 'f' && IsObjBlank(p[1])) {
        p += 2;
        int corners = 0;
        for (;;) {
            while (p < end && IsObjBlank(*p))
                ++p;
            if (p == end)
                break;
            int v = 0, t = 0, n = 0;
            p = ParseObjIndex(p, end, v);
            if (p < end && *p == '/') {
                ++p;
                if (p < end && *p != '/')
                    p = ParseObjIndex(p, end, t);
                if (p < end && *p == '/')
                    p = ParseObjIndex(p + 1, end, n);
            }
            obj.vertex.push_back(ResolveObjIndex(v, obj.positions.size() / 3));
            obj.uv.push_back(ResolveObjIndex(t, obj.uvs.size() / 2));
            obj.normal.push_back(ResolveObjIndex(n, obj.normals.size() / 3));
            ++corners;
            while (p < end && !IsObjBlank(*p))
                ++p;
        }
        obj.faceCorners.push_back(corners);
    } else if ((p[0] == 'g' || p[0] == 'o') && IsObjBlank(p[1])) {
        obj.groups.emplace_back(std::string(p + 2, end), obj.faceCorners.size());
    }
}

// The file read once in 64 KiB blocks; whole lines are parsed in place, a
// line cut by a block's end is moved to the front of the next.
bool LoadObjPlainArrays(const std::string& path, PlainObj& obj)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    constexpr size_t kBlock = 1 << 16;
    std::vector<char> buffer(2 * kBlock);
    size_t kept = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
        const size_t filled = kept + got;
        const char* p = buffer.data();
        const char* const end = p + filled;
        for (;;) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (eol == nullptr) {
                if (got == 0 && p < end) {
                    ParseObjLine(p, end, obj);
                    p = end;
                }
                break;
            }
            ParseObjLine(p, eol, obj);
            p = eol + 1;
        }
        kept = static_cast<size_t>(end - p);
        if (got == 0)
            break;
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2);   // a line longer than the buffer
        std::memmove(buffer.data(), p, kept);
    }
    std::fclose(file);
    return true;
}

void ObjFastFloatOf(benchmark::State& state, Kind kind)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(kind, n);
    const size_t polygons = (kind == Kind::kObjPlain ? 2 : 1) * static_cast<size_t>(n - 1) * (n - 1);
    Measure(state, path, [&](duzbench::RunClock& clock) {
        PlainObj obj;
        StartLoad(clock);
        const bool ok = LoadObjPlainArrays(path, obj);
        benchmark::DoNotOptimize(obj.vertex.data());
        StopLoad(clock);
        return ok && obj.positions.size() == static_cast<size_t>(3 * n * n) && obj.faceCorners.size() == polygons;
    });
}

void ObjFastFloat(benchmark::State& state) { ObjFastFloatOf(state, Kind::kObj); }
void ObjFastFloatPlain(benchmark::State& state) { ObjFastFloatOf(state, Kind::kObjPlain); }

void TinyObjLoad(benchmark::State& state) { TinyObjLoadOf(state, Kind::kObj); }
void ObjRead(benchmark::State& state) { ObjReadOf(state, Kind::kObj); }
void TinyObjLoadPlain(benchmark::State& state) { TinyObjLoadOf(state, Kind::kObjPlain); }
void ObjReadPlain(benchmark::State& state) { ObjReadOf(state, Kind::kObjPlain); }

void PlainFread(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(Kind::kDuzBinary, n);
    Measure(state, path, [&](duzbench::RunClock& clock) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        std::vector<unsigned char> buffer;
        StartLoad(clock);
        buffer.resize(static_cast<size_t>(FileSize(path)));
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        benchmark::DoNotOptimize(buffer.data());
        StopLoad(clock);
        std::fclose(file);
        return got == buffer.size();
    });
}

// Each size cold (0: every load in a fresh process) and warm (1: after an
// untimed load in the same process); the time is the load's wall time in
// its process, the counter cpu_ms its CPU time.
void ColdAndWarm(benchmark::internal::Benchmark* b, std::initializer_list<int> sizes)
{
    for (int n : sizes)
        for (int mode : {0, 1})
            b->Args({n, mode});
    b->ArgNames({"n", "warm"})->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Grids of about 2, 46, 155 and 330 MB of OBJ text (the DUZ files of the
// same grids are larger).
void Sizes(benchmark::internal::Benchmark* b) { ColdAndWarm(b, {128, 468, 860, 1254}); }

// The triangle grid at about 1, 46, 155 and 330 MB.
void PlainSizes(benchmark::internal::Benchmark* b) { ColdAndWarm(b, {128, 775, 1430, 2077}); }

BENCHMARK(ObjFastFloat)->Apply(Sizes);
BENCHMARK(ObjRead)->Apply(Sizes);
BENCHMARK(TinyObjLoad)->Apply(Sizes);
BENCHMARK(ObjFastFloatPlain)->Apply(PlainSizes);
BENCHMARK(ObjReadPlain)->Apply(PlainSizes);
BENCHMARK(TinyObjLoadPlain)->Apply(PlainSizes);
BENCHMARK(DuzAsciiImport)->Apply(Sizes);
BENCHMARK(DuzBinaryImport)->Apply(Sizes);
BENCHMARK(PlainFread)->Apply(Sizes);

}  // namespace
