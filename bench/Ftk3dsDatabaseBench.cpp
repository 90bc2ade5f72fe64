// The 3DS toolkit's database: putting many small meshes and saving them,
// then loading the file and reading every mesh back. The baseline is lib3ds
// loading the same file in the same run. Every load, ours and lib3ds's,
// runs cold (bench/BenchColdOrWarm.h).
//
// Read3ds/file/side: a 3DS file read into a scene through the
// 3DS reader (side 0) beside lib3ds (side 1) loading it and copying every mesh's
// points, faces and texels into arrays of its own, both warm or both cold:
//   file 0  64 meshes of 12,100 points and 23,762 faces with texels,
//           smoothing groups, a material and a keyframer node each (36 MB)
//   file 1  10,000 meshes of 8 points and 12 faces, a node each
//   file 2  2,000 such meshes whose nodes move, turn and scale on 100 keys
//   mode 0  warm: iterations in this process, the file in the page cache
//   mode 1  cold: each iteration in a child process of its own, forked
//           before anything is read, so both sides meet fresh memory
// Counters: cpu_ms the reading process's CPU time (user and system) per
// read, peak_MiB the heap peak of the read, MB the file.
#include <benchmark/benchmark.h>

#include "bench/BenchColdOrWarm.h"
#include "bench/BenchHeapPeak.h"

#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace duzsdk;

namespace {

std::string ScratchFile(int64_t meshes)
{
    // The folder and what the runs left in it go when the program ends.
    static const struct Folder {
        std::string path;   // empty when none could be made
        ~Folder()
        {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
    } dir{[] {
        char pattern[] = "/tmp/ftkbenchXXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "");
    }()};
    return (dir.path.empty() ? std::string("/tmp") : dir.path) + "/meshes" + std::to_string(meshes) + ".3ds";
}

// N meshes of 8 vertices and 12 faces, each named uniquely, saved to a file.
void PutAndSave(int64_t count, const std::string& path)
{
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkTriMesh* mesh = nullptr;
    FtkTriMeshInit(&mesh, 8, 12, kFtkTriTexVerts | kFtkTriSmoothGroups);
    for (int i = 0; i < 8; ++i)
        mesh->vertices[i] = {float(i & 1), float((i >> 1) & 1), float(i >> 2)};
    for (int64_t i = 0; i < count; ++i) {
        std::snprintf(mesh->name, sizeof mesh->name, "m%06u", static_cast<unsigned>(i % 1000000));
        FtkTriMeshPut(db, mesh);
    }
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    FtkTriMeshRelease(&mesh);
    FtkDatabaseRelease(&db);
}

void BM_FtkPutAndSaveMeshes(benchmark::State& state)
{
    const std::string path = ScratchFile(state.range(0));
    for (auto _ : state)
        PutAndSave(state.range(0), path);
    if (FtkErrorPending())
        state.SkipWithError("toolkit error");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FtkLoadAndGetMeshes(benchmark::State& state)
{
    const std::string path = ScratchFile(state.range(0));
    PutAndSave(state.range(0), path);
    uint64_t vertices = 0;
    for (auto _ : state) {
        duzbench::StartCold(state);
        FtkReset();
        FtkDatabase* db = nullptr;
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(path.c_str(), "rb"), db);
        FtkTriMesh* mesh = nullptr;
        const uint32_t count = FtkTriMeshCount(db);
        for (uint32_t i = 0; i < count; ++i) {
            FtkTriMeshGetByIndex(db, i, &mesh);
            vertices += mesh->vertexCount;
        }
        FtkTriMeshRelease(&mesh);
        FtkDatabaseRelease(&db);
    }
    if (FtkErrorPending())
        state.SkipWithError("toolkit error");
    benchmark::DoNotOptimize(vertices);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lib3dsLoadMeshes(benchmark::State& state)
{
    const std::string path = ScratchFile(state.range(0));
    PutAndSave(state.range(0), path);
    for (auto _ : state) {
        duzbench::StartCold(state);
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        benchmark::DoNotOptimize(file);
        lib3ds_file_free(file);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- reading a file into a scene beside lib3ds ----

struct ReadFile {
    const char* name;
    int meshes;
    int side;        // grid points along an edge; 0: a unit cube
    uint32_t keys;   // keys of each node's position, rotation and scale tracks
};
constexpr ReadFile kReadFiles[] = {{"grids", 64, 110, 1}, {"cubes", 10000, 0, 1}, {"keyframer", 2000, 0, 100}};

// Made once per program in the scratch folder, which goes when it ends.
const std::string& ReadFilePath(int which)
{
    static std::string paths[3];
    std::string& path = paths[which];
    if (!path.empty())
        return path;
    const ReadFile& spec = kReadFiles[which];
    path = ScratchFile(0);
    path = path.substr(0, path.find_last_of('/') + 1) + spec.name + ".3ds";
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkMaterial* material = nullptr;
    FtkMaterialInit(&material);
    std::snprintf(material->name, sizeof material->name, "%s", "paint");
    material->diffuse = FtkColorF{0.8f, 0.5f, 0.2f};
    FtkMaterialPut(db, material);
    FtkMaterialRelease(&material);

    const int side = spec.side;
    const uint16_t points = static_cast<uint16_t>(side > 0 ? side * side : 8);
    const uint16_t faces = static_cast<uint16_t>(side > 0 ? 2 * (side - 1) * (side - 1) : 12);
    FtkTriMesh* mesh = nullptr;
    FtkTriMeshInit(&mesh, points, faces, kFtkTriVertices | kFtkTriTexVerts | kFtkTriFaces | kFtkTriSmoothGroups);
    mesh->meshMatrix[0] = mesh->meshMatrix[4] = mesh->meshMatrix[8] = 1.0f;
    if (side > 0) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                mesh->vertices[y * side + x] = FtkVector{float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f};
                mesh->texVerts[y * side + x] = FtkTexVert{float(x) / float(side - 1), float(y) / float(side - 1)};
            }
        int f = 0;
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const auto at = [side](int i, int j) { return static_cast<uint16_t>(j * side + i); };
                mesh->faces[f++] = FtkFace{at(x, y), at(x + 1, y), at(x + 1, y + 1), 7};
                mesh->faces[f++] = FtkFace{at(x, y), at(x + 1, y + 1), at(x, y + 1), 7};
            }
    } else {
        static const uint16_t cube[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        for (int i = 0; i < 8; ++i) {
            mesh->vertices[i] = FtkVector{float(i & 1), float((i >> 1) & 1), float(i >> 2)};
            mesh->texVerts[i] = FtkTexVert{float(i & 1), float((i >> 1) & 1)};
        }
        for (int f = 0; f < 12; ++f)
            mesh->faces[f] = FtkFace{cube[f][0], cube[f][1], cube[f][2], 7};
    }
    for (int f = 0; f < faces; ++f)
        mesh->smoothGroups[f] = side > 0 ? 1u : 1u << (f / 2);
    mesh->matGroupCount = 1;
    FtkTriMeshAllocArrays(mesh, kFtkTriMatGroups);
    std::snprintf(mesh->matGroups[0].name, sizeof mesh->matGroups[0].name, "%s", "paint");
    FtkTriMeshSetGroupFaces(mesh, 0, faces);
    mesh->matGroups[0].faceCount = faces;
    for (int f = 0; f < faces; ++f)
        mesh->matGroups[0].faces[f] = static_cast<uint16_t>(f);

    FtkObjectMotion* motion = nullptr;
    FtkObjectMotionInit(&motion, spec.keys, spec.keys, spec.keys, 0, 0);
    for (uint32_t k = 0; k < spec.keys; ++k) {
        motion->pos.keys[k].time = motion->rot.keys[k].time = motion->scale.keys[k].time = 3 * k;
        motion->pos.values[k] = FtkVector{float(k), float(k % 7), 0.5f * float(k)};
        motion->rot.values[k] = FtkRotKey{k == 0 ? 0.0f : 0.1f, 0.0f, 0.0f, 1.0f};
        motion->scale.values[k] = FtkVector{1.0f + 0.01f * float(k), 1.0f, 1.0f};
    }
    for (int m = 0; m < spec.meshes; ++m) {
        std::snprintf(mesh->name, sizeof mesh->name, "m%05d", m);
        if (side == 0)
            for (int i = 0; i < 8; ++i)
                mesh->vertices[i] = FtkVector{float(i & 1) + 2.0f * float(m % 100), float((i >> 1) & 1) + 2.0f * float(m / 100),
                                              float(i >> 2)};
        FtkTriMeshPut(db, mesh);
        std::memcpy(motion->name, mesh->name, sizeof motion->name);
        FtkObjectMotionPut(db, motion);
    }
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    FtkObjectMotionRelease(&motion);
    FtkTriMeshRelease(&mesh);
    FtkDatabaseRelease(&db);
    if (FtkErrorPending())
        path.clear();
    FtkReset();
    return path;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One read of the file by the side; false when it failed.
bool ReadOnce(int side, const std::string& path)
{
    if (side == 0) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool read = false;
        {
            KDuzReader3DS reader(manager);
            if (reader.FileOpen(path.c_str())) {
                KDuzStreamOptions* options = reader.GetReadOptions(false);
                read = reader.Read(scene, options);
                options->Destroy();
            }
        }
        benchmark::DoNotOptimize(scene);
        manager->Destroy();
        return read;
    }
    Lib3dsFile* file = lib3ds_file_load(path.c_str());
    if (!file)
        return false;
    std::vector<float> points, texels;
    std::vector<uint16_t> faces;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        points.resize(3 * size_t(mesh->points));
        for (Lib3dsDword i = 0; i < mesh->points; ++i)
            std::memcpy(&points[3 * i], mesh->pointL[i].pos, 3 * sizeof(float));
        texels.resize(2 * size_t(mesh->texels));
        for (Lib3dsDword i = 0; i < mesh->texels; ++i)
            std::memcpy(&texels[2 * i], mesh->texelL[i], 2 * sizeof(float));
        faces.resize(3 * size_t(mesh->faces));
        for (Lib3dsDword i = 0; i < mesh->faces; ++i)
            std::memcpy(&faces[3 * i], mesh->faceL[i].points, 3 * sizeof(uint16_t));
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(texels.data());
        benchmark::DoNotOptimize(faces.data());
    }
    lib3ds_file_free(file);
    return true;
}

struct ReadFigures {
    double wall = 0, cpu = 0;
    int64_t peak = 0;
    bool read = false;
};

ReadFigures MeasureRead(int side, const std::string& path)
{
    ReadFigures figures;
    duzbench::MarkHeapBase();
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    figures.read = ReadOnce(side, path);
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = ProcessCpuSeconds() - cpu;
    figures.peak = duzbench::HeapPeakSinceBase();
    return figures;
}

// The read in a child process of its own: its heap is new to it.
ReadFigures MeasureReadCold(int side, const std::string& path)
{
    ReadFigures figures;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const ReadFigures mine = MeasureRead(side, path);
        const ssize_t written = write(pipeEnds[1], &mine, sizeof mine);
        _exit(written == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(pipeEnds[1]);
    if (child > 0) {
        if (read(pipeEnds[0], &figures, sizeof figures) != ssize_t(sizeof figures))
            figures.read = false;
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(pipeEnds[0]);
    return figures;
}

void Read3ds(benchmark::State& state)
{
    const int which = int(state.range(0));
    const int side = int(state.range(1));
    const bool cold = state.range(2) != 0;
    const std::string& path = ReadFilePath(which);
    if (path.empty()) {
        state.SkipWithError("file not made");
        return;
    }
    double cpu = 0;
    int64_t peak = 0;
    for (auto _ : state) {
        const ReadFigures figures = cold ? MeasureReadCold(side, path) : MeasureRead(side, path);
        if (!figures.read) {
            state.SkipWithError("not read");
            break;
        }
        state.SetIterationTime(figures.wall);
        cpu += figures.cpu;
        peak = std::max(peak, figures.peak);
    }
    state.counters["cpu_ms"] = cpu / double(std::max<int64_t>(state.iterations(), 1)) * 1e3;
    state.counters["peak_MiB"] = double(peak) / 1048576.0;
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

} // namespace

BENCHMARK(Read3ds)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"file", "side", "cold"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FtkPutAndSaveMeshes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtkLoadAndGetMeshes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lib3dsLoadMeshes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
