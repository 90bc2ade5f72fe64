// The first read of a process, of files other tools wrote (ezdxf's DXF,
// pycollada's Collada, lib3ds's 3DS, an OBJ with its material library and
// a free-form surface as modellers write them) and of DUZ files made from
// them, read as programs read them: the registry's reader with the set its
// GetReadOptions gives, a DUZ file through the importer with no option set.
// Each allocation fails in turn (AllocationFailureSweep.h says what a case
// must end as) in a process that has done nothing with the SDK before, and
// the refusals of operator new and the object pool are not told to the
// thread's memory account, as in a program with an operator new of its own:
// the SDK learns of them only where they happen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<lib3ds/file.h>)
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#define DUZ_FIRST_READ_LIB3DS 1
#else
#define DUZ_FIRST_READ_LIB3DS 0
#endif

#include "AllocationFailure.h"
#include "AllocationFailureSweep.h"
#include "DuzTestPaths.h"
#include "MemoryTestSupport.h"
#include "platform/Clock.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/PythonPeer.h"
#include "tests/support/SceneDump.h"
#include "ExportTestSupport.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// An OBJ as modellers write it: a material library with a textured and a
// plain material, two groups with texture coordinates and normals, a
// material change inside a group and a rational B-spline surface.
constexpr const char* kToolObj = R"(# exported scene
mtllib tool.mtl
o Crate
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
vn 0 -1 0
g Crate
usemtl Wood
s 1
f 1/1/1 2/2/1 3/3/1 4/4/1
usemtl Steel
f 1/1/2 2/2/2 6/3/2 5/4/2
g Sheet
usemtl Wood
cstype rat bspline
deg 1 1
surf 0 1 0 1 1 2 4 3
parm u 0 0 1 1
parm v 0 0 1 1
end
)";

constexpr const char* kToolMtl = R"(newmtl Wood
Ka 0.1 0.1 0.1
Kd 0.6 0.4 0.2
Ks 0.2 0.2 0.2
Ns 32
d 1
illum 2
map_Kd wood.png
newmtl Steel
Kd 0.5 0.5 0.55
illum 1
)";

#if DUZ_FIRST_READ_LIB3DS
// A 3DS file lib3ds writes: a textured and a plain material on the faces
// of a square, a triangle, a camera and a light, with their nodes.
bool Write3dsWithLib3ds(const std::string& path) {
    Lib3dsFile* file = lib3ds_file_new();
    Lib3dsMaterial* wood = lib3ds_material_new();
    std::strcpy(wood->name, "wood");
    wood->diffuse[0] = 0.6f;
    wood->diffuse[1] = 0.4f;
    wood->shininess = 0.25f;
    std::strcpy(wood->texture1_map.name, "wood.tga");
    wood->texture1_map.percent = 1;
    wood->texture1_map.scale[0] = 1;
    wood->texture1_map.scale[1] = 1;
    lib3ds_file_insert_material(file, wood);
    Lib3dsMaterial* steel = lib3ds_material_new();
    std::strcpy(steel->name, "steel");
    steel->diffuse[2] = 0.5f;
    lib3ds_file_insert_material(file, steel);

    Lib3dsMesh* square = lib3ds_mesh_new("square");
    lib3ds_mesh_new_point_list(square, 4);
    lib3ds_mesh_new_texel_list(square, 4);
    lib3ds_mesh_new_face_list(square, 2);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        square->pointL[i].pos[0] = corners[i][0];
        square->pointL[i].pos[1] = corners[i][1];
        square->texelL[i][0] = corners[i][0];
        square->texelL[i][1] = corners[i][1];
    }
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) square->faceL[f].points[c] = static_cast<Lib3dsWord>(faces[f][c]);
        square->faceL[f].smoothing = 1;
    }
    std::strcpy(square->faceL[0].material, "wood");
    std::strcpy(square->faceL[1].material, "steel");
    for (int i = 0; i < 4; ++i) square->matrix[i][i] = 1;
    lib3ds_file_insert_mesh(file, square);
    Lib3dsMesh* triangle = lib3ds_mesh_new("triangle");
    lib3ds_mesh_new_point_list(triangle, 3);
    lib3ds_mesh_new_face_list(triangle, 1);
    for (int i = 0; i < 3; ++i) triangle->pointL[i].pos[i] = 2;
    triangle->faceL[0].points[1] = 1;
    triangle->faceL[0].points[2] = 2;
    std::strcpy(triangle->faceL[0].material, "steel");
    for (int i = 0; i < 4; ++i) triangle->matrix[i][i] = 1;
    lib3ds_file_insert_mesh(file, triangle);

    Lib3dsCamera* camera = lib3ds_camera_new("eye");
    camera->position[1] = -10;
    camera->fov = 45;
    lib3ds_file_insert_camera(file, camera);
    Lib3dsLight* light = lib3ds_light_new("lamp");
    light->color[0] = 1;
    light->multiplier = 1;
    lib3ds_file_insert_light(file, light);

    const char* nodes[] = {"square", "triangle"};
    for (int i = 0; i < 2; ++i) {
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, nodes[i]);
        node->node_id = static_cast<Lib3dsWord>(i);
        node->parent_id = i == 0 ? LIB3DS_NO_PARENT : 0;
        lib3ds_file_insert_node(file, node);
    }
    Lib3dsNode* eye = lib3ds_node_new_camera();
    std::strcpy(eye->name, "eye");
    eye->node_id = 2;
    eye->parent_id = LIB3DS_NO_PARENT;
    lib3ds_file_insert_node(file, eye);
    const bool saved = lib3ds_file_save(file, path.c_str()) != 0;
    lib3ds_file_free(file);
    return saved;
}
#endif

// Runs work in a child process, so that this one stays as fresh as it
// started; true when the child ended with 0.
template <typename Work>
bool InFreshChild(Work&& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(work() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AllocationFailureFirstReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        failalloc::Install();
        folder = failsweep::FixedLengthFolder("allocation_first_read");
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Readers join relative names to the working folder: one whose name
        // has one length whatever the checkout's.
        workingBefore = fs::current_path();
        fs::current_path(folder);
        // Refusals the SDK must take where they happen.
        failalloc::TellAccount(false);
    }
    void TearDown() override {
        failalloc::TellAccount(true);
        fs::current_path(workingBefore);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The first read of `file` as a fresh process reads it, every
    // allocation failing in turn.
    static void SweepFirstRead(const std::string& name, const std::string& file, failsweep::ReadJob::Call call) {
        SCOPED_TRACE(name);
        failsweep::Sweep sweep;
        sweep.name = "first read of " + name;
        sweep.work = failsweep::ReadWork({file, call, false, ""});
        sweep.warmUp = false;
        // A fresh process a case (under the sanitizers with a leak check):
        // CI samples a tenth of the usual cases, a fortieth there.
        sweep.strideFactor = memorytest::UnderAddressSanitizer() ? 40 : 10;
        failsweep::RunSweep(sweep);
    }

    fs::path folder;
    fs::path workingBefore;
};

// The first manager of a process, with a scene, sets up what the process
// shares (the object system, the class tree, the data types, the format
// registry): memory running out anywhere in it gives null and keeps
// nothing, and the next manager made is whole.
TEST_F(AllocationFailureFirstReadTest, TheFirstManagerIsWholeOrNull) {
    DUZ_TEST_IN_FRESH_PROCESS();
    failsweep::Sweep sweep;
    sweep.name = "first manager";
    sweep.warmUp = false;
    sweep.work = [](failsweep::CaseReport& report, const failsweep::Reference* reference,
                    failsweep::Reference* made) {
        const int64_t heldBefore = failalloc::Held();
        failalloc::Resume();
        KDuzSdkManager* manager = nullptr;
        KDuzScene* scene = nullptr;
        try {
            manager = KDuzSdkManager::Create();
            scene = manager != nullptr ? KDuzScene::Create(manager, "") : nullptr;
        } catch (...) {
            report.faults |= failsweep::kEscaped;
        }
        failalloc::Pause();
        report.ok = scene != nullptr;
        report.Say(manager == nullptr ? "no manager" : scene == nullptr ? "no scene" : "");
        const std::string dump = scene != nullptr ? failsweep::DumpOf(scene) : std::string();
        const int objects = manager != nullptr ? manager->GetObjectCount() : 0;
        if (made != nullptr) {
            made->dump = dump;
            made->objects = objects;
        } else if (report.ok && (dump != reference->dump || objects != reference->objects)) {
            report.faults |= failsweep::kOkWithLess;
            report.Say(duztest::DiffDumps(reference->dump, dump));
        }
        failsweep::FinishWork(report, made, heldBefore, [&] {
            if (scene != nullptr) scene->Destroy();
            if (manager != nullptr) manager->Destroy();
        });
    };
    // A fresh process a case, each cheap: the usual stride.
    failsweep::RunSweep(sweep);
}

// The first enciphered read and write of a process and its first Collada
// read, where the cipher library and the XML library would set themselves
// up: every allocation of the libraries fails in turn (the C library's,
// libgcrypt's through it and libxml2's; under the sanitizers, whose runtime
// owns the C library's, a sample of every allocation), and the work ends
// whole or "Out of memory" with nothing printed on standard error, the
// process going on.
TEST_F(AllocationFailureFirstReadTest, EncipheredFilesAndColladaRunOutWholeInAFreshProcess) {
    DUZ_TEST_IN_FRESH_PROCESS();
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    constexpr const char* kPassword = "open sesame";
    constexpr int kDuz6Enciphered = 2;
    memorytest::WriteText((folder / "tool.obj").string(), kToolObj);
    memorytest::WriteText((folder / "tool.mtl").string(), kToolMtl);
    const auto build = [&](KDuzSdkManager* manager, KDuzScene* scene) {
        exporttest::ReadWithRegistry(manager, folder / "tool.obj", scene);
    };
    // Written in a child: this process has still done nothing with the SDK.
    const fs::path enciphered = folder / "enciphered.duz";
    const fs::path document = folder / "scene.dae";
    ASSERT_TRUE(InFreshChild([&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        build(manager, scene);
        KDuzStreamOptions* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        options->SetStringOption("PASSWORD", kPassword);
        bool good = true;
        for (const fs::path& file : {enciphered, document}) {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            if (file == enciphered)
                exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + kDuz6Enciphered);
            good = exporter->Initialize(file.c_str()) && exporter->Export(scene, file == enciphered ? options : nullptr) &&
                   good;
            exporter->Destroy();
        }
        options->Destroy();
        manager->Destroy();
        return good;
    }));
    const int64_t strideFactor = memorytest::UnderAddressSanitizer() ? 40 : 10;
    failsweep::Sweep read;
    read.name = "first read of an enciphered DUZ 6 file";
    read.work = failsweep::ReadWork({enciphered.string(), failsweep::ReadJob::Call::eRegistryReader, true, kPassword});
    read.warmUp = false;
    read.strideFactor = strideFactor;
    read.librariesOnly = true;
    failsweep::RunSweep(read);

    const fs::path target = folder / "written" / "enciphered.duz";
    const auto restore = [&] {
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        memorytest::WriteText(target.string(), "an earlier file\n");
    };
    restore();
    const auto snapshot = [&] { return exporttest::Snapshot(target.parent_path()); };
    failsweep::Sweep write;
    write.name = "first enciphered export";
    write.work = failsweep::ExportWork({target.string(), kDuz6Enciphered, kPassword, build, snapshot, snapshot()});
    write.restore = restore;
    write.snapshot = snapshot;
    write.warmUp = false;
    write.strideFactor = strideFactor;
    write.librariesOnly = true;
    failsweep::RunSweep(write);

    failsweep::Sweep collada;
    collada.name = "first Collada read";
    collada.work = failsweep::ReadWork({document.string(), failsweep::ReadJob::Call::eRegistryReader, false, ""});
    collada.warmUp = false;
    collada.strideFactor = strideFactor;
    collada.librariesOnly = true;
    // libxml2 allocates for every element and name: a quarter of them.
    collada.librariesStride = 4;
    failsweep::RunSweep(collada);
}

TEST_F(AllocationFailureFirstReadTest, FilesOfOtherToolsReadWholeOrOutOfMemory) {
    DUZ_TEST_IN_FRESH_PROCESS();
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    using Call = failsweep::ReadJob::Call;
    std::vector<std::pair<std::string, std::string>> files;
    memorytest::WriteText((folder / "tool.obj").string(), kToolObj);
    memorytest::WriteText((folder / "tool.mtl").string(), kToolMtl);
    files.emplace_back("an OBJ with its materials and a surface", (folder / "tool.obj").string());
#if DUZ_FIRST_READ_LIB3DS
    ASSERT_TRUE(Write3dsWithLib3ds((folder / "lib3ds.3ds").string()));
    files.emplace_back("a 3DS file of lib3ds", (folder / "lib3ds.3ds").string());
#endif
    if (duztest::PythonHasModule("ezdxf")) {
        fs::create_directories(folder / "ezdxf");
        const duztest::PeerRun run = duztest::RunPythonPeer(DUZ_SOURCE_ROOT "/tests/formats/dxf/dxf_peer.py",
                                                            {"make", (folder / "ezdxf").string()});
        ASSERT_EQ(run.code, 0) << run.All();
        files.emplace_back("ezdxf's DXF of layers and a polyface mesh", (folder / "ezdxf" / "layers.dxf").string());
        files.emplace_back("ezdxf's DXF of blocks", (folder / "ezdxf" / "blocks.dxf").string());
    }
    const fs::path collada = folder / "pycollada" / "scene.dae";
    if (duztest::PythonHasModule("collada")) {
        const duztest::PeerRun run = duztest::RunPythonPeer(DUZ_SOURCE_ROOT "/tests/formats/collada/collada_peer.py",
                                                            {(folder / "pycollada").string()});
        ASSERT_EQ(run.code, 0) << run.All();
        files.emplace_back("pycollada's Collada document", collada.string());
    }
    for (const auto& [name, file] : files) SweepFirstRead(name, file, Call::eRegistryReader);

    // The same content as DUZ files, written in a child: this process has
    // still done nothing with the SDK.
    struct DuzForm {
        const char* name;
        const char* file;
        int form;
    };
    const DuzForm forms[] = {{"DUZ 6 binary", "duz6.duz", 0},
                             {"DUZ 6 ASCII", "duz6-ascii.duz", 1},
                             {"DUZ 5 binary", "duz5.duz", 3},
                             {"DUZ 5 ASCII", "duz5-ascii.duz", 4}};
    const bool written = InFreshChild([&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool good = true;
        for (const auto& [name, file] : files) good = exporttest::ReadWithRegistry(manager, file, scene) && good;
        const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        for (const DuzForm& form : forms) {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + form.form);
            good = exporter->Initialize((folder / form.file).c_str()) && exporter->Export(scene) && good;
            exporter->Destroy();
        }
        manager->Destroy();
        return good;
    });
    ASSERT_TRUE(written);
    for (const DuzForm& form : forms)
        SweepFirstRead(std::string(form.name) + " through the importer", (folder / form.file).string(), Call::eImporter);
}

}  // namespace
