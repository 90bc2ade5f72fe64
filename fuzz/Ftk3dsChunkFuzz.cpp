// libFuzzer target for the 3DS toolkit. The toolkit reads through C
// streams, so the input goes to a scratch file first. Two passes: the raw
// chunk tree (every node's data fetched, the tree written back), then the
// database with every record getter, each record put into a new database
// and that database saved.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KDuzFuzzSpace.h"
#include "sdk/formats/3dsftk/FtkBackground.h"
#include "sdk/formats/3dsftk/FtkCamera.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkMeshSettings.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"

using namespace duzsdk;

namespace {

// Joins a name to the process's scratch work folder, which ScratchFolder creates on its first call
// and reuses on every later call.
std::string ScratchName(const char* suffix)
{
    return duzfuzz::ScratchFolder("3ds-fuzz") + "/" + suffix;
}

// Visits the whole tree depth first: it reads each chunk's data, then recurses into that chunk's
// children before moving on to the next sibling. Once an error is pending, no further chunk is
// read, and every recursion level stops too.
void ReadAllData(FtkChunk* chunk)
{
    for (; chunk && !FtkErrorPending(); chunk = chunk->next) {
        FtkChunkDataRead(chunk);
        ReadAllData(chunk->children);
    }
}

void ChunkPass(const std::string& in)
{
    // The pass begins and ends with FtkReset, so the database pass sees the same toolkit state the
    // chunk pass started from.
    FtkReset();
    FtkFile* file = FtkFileOpen(in.c_str(), "rb");
    FtkChunk* root = nullptr;
    if (file) {
        FtkSetCurrentFile(file);
        FtkChunkCreate(&root);
        // The root takes the open file's slot and generation before its header is read, which ties
        // the tree read to this file.
        root->readSlot = file->slot;
        root->readGeneration = file->generation;
        FtkChunkHeaderRead(root);
        // Each stage runs only while no error is pending. A bad header skips the tree read, and a
        // bad tree skips the data reads and the write-back.
        if (!FtkErrorPending())
            FtkChunkTreeRead(root);
        if (!FtkErrorPending())
            ReadAllData(root);
        if (!FtkErrorPending()) {
            FtkFile* out = FtkFileOpen(ScratchName("out.3ds").c_str(), "wb");
            if (out)
                FtkChunkTreeWrite(root, out->slot);
        }
    }
    // Runs even when the open failed, in which case root is still nullptr.
    FtkChunkFree(&root);
    FtkReset();
}

// Each record of a kind is read, then put into the copy; a failure of one
// record clears the error so the next kinds still run.
template <typename Count, typename Get, typename Put>
void EachRecord(Count count, Get get, Put put)
{
    // The count is taken once and capped at 64 records per kind. For example, a count of 1000
    // yields 64 get and put pairs.
    const uint32_t n = count();
    for (uint32_t i = 0; i < n && i < 64; ++i) {
        // Clearing the error before each get means one failed record does not block the next. A
        // record is put only when its own get raised no error.
        FtkErrorReset();
        get(i);
        if (!FtkErrorPending())
            put();
    }
    // Leaves no error pending, so the next record kind in DatabasePass still runs.
    FtkErrorReset();
}

void DatabasePass(const std::string& in)
{
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabase* copy = nullptr;
    FtkDatabaseInit(&db);
    // The copy is created as a mesh database before the load, so every put has a target even if
    // the source kind differs.
    FtkDatabaseInit(&copy);
    FtkDatabaseCreate(copy, kFtkMeshDatabase);
    FtkDatabaseLoad(FtkFileOpen(in.c_str(), "rb"), db);
    // Records are taken only when the load raised no error and the database kind is recognised.
    if (!FtkErrorPending() && FtkDatabaseKind(db) != kFtkUnknownDatabase) {
        FtkTriMesh* mesh = nullptr;
        // A single record pointer per kind is filled on each index and released once, after its
        // loop.
        EachRecord([&] { return FtkTriMeshCount(db); }, [&](uint32_t i) { FtkTriMeshGetByIndex(db, i, &mesh); },
                   [&] { FtkTriMeshPut(copy, mesh); });
        FtkTriMeshRelease(&mesh);
        FtkMaterial* material = nullptr;
        EachRecord([&] { return FtkMaterialCount(db); }, [&](uint32_t i) { FtkMaterialGetByIndex(db, i, &material); },
                   [&] { FtkMaterialPut(copy, material); });
        FtkMaterialRelease(&material);
        FtkCamera* camera = nullptr;
        EachRecord([&] { return FtkCameraCount(db); }, [&](uint32_t i) { FtkCameraGetByIndex(db, i, &camera); },
                   [&] { FtkCameraPut(copy, camera); });
        FtkCameraRelease(&camera);
        FtkLight* light = nullptr;
        // Omni lights and spotlights share one pointer, which is released after both loops, and
        // only if it is not null.
        EachRecord([&] { return FtkOmniLightCount(db); }, [&](uint32_t i) { FtkOmniLightGetByIndex(db, i, &light); },
                   [&] { FtkLightPut(copy, light); });
        EachRecord([&] { return FtkSpotlightCount(db); }, [&](uint32_t i) { FtkSpotlightGetByIndex(db, i, &light); },
                   [&] { FtkLightPut(copy, light); });
        if (light)
            FtkLightRelease(&light);
        FtkObjectMotion* object = nullptr;
        EachRecord([&] { return FtkObjectMotionCount(db); }, [&](uint32_t i) { FtkObjectMotionGetByIndex(db, i, &object); },
                   [&] { FtkObjectMotionPut(copy, object); });
        FtkObjectMotionRelease(&object);
        FtkCameraMotion* cameraMotion = nullptr;
        EachRecord([&] { return FtkCameraMotionCount(db); }, [&](uint32_t i) { FtkCameraMotionGetByIndex(db, i, &cameraMotion); },
                   [&] { FtkCameraMotionPut(copy, cameraMotion); });
        FtkCameraMotionRelease(&cameraMotion);
        FtkOmniMotion* omni = nullptr;
        EachRecord([&] { return FtkOmniMotionCount(db); }, [&](uint32_t i) { FtkOmniMotionGetByIndex(db, i, &omni); },
                   [&] { FtkOmniMotionPut(copy, omni); });
        FtkOmniMotionRelease(&omni);
        FtkSpotMotion* spot = nullptr;
        EachRecord([&] { return FtkSpotMotionCount(db); }, [&](uint32_t i) { FtkSpotMotionGetByIndex(db, i, &spot); },
                   [&] { FtkSpotMotionPut(copy, spot); });
        FtkSpotMotionRelease(&spot);
        FtkMeshSettings* settings = nullptr;
        // Single records use a count of 1. Mesh settings and background are put only if the get
        // produced one; keyframe settings are put unconditionally.
        EachRecord([] { return 1u; }, [&](uint32_t) { FtkMeshSettingsGet(db, &settings); },
                   [&] { if (settings) FtkMeshSettingsPut(copy, settings); });
        FtkMeshSettingsRelease(&settings);
        FtkBackground* background = nullptr;
        EachRecord([] { return 1u; }, [&](uint32_t) { FtkBackgroundGet(db, &background); },
                   [&] { if (background) FtkBackgroundPut(copy, background); });
        FtkBackgroundRelease(&background);
        FtkKfSettings* kf = nullptr;
        EachRecord([] { return 1u; }, [&](uint32_t) { FtkKfSettingsGet(db, &kf); }, [&] { FtkKfSettingsPut(copy, kf); });
        FtkKfSettingsRelease(&kf);
        // The copy is saved even if some puts failed, since EachRecord cleared their errors.
        FtkFile* out = FtkFileOpen(ScratchName("copy.3ds").c_str(), "wb");
        FtkDatabaseSave(out, copy);
    }
    FtkDatabaseRelease(&db);
    FtkDatabaseRelease(&copy);
    FtkReset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in = ScratchName("in.3ds");
    // At every return, emptied clears the folder, including in.3ds, out.3ds and copy.3ds, so the
    // next input starts with an empty folder.
    const duzfuzz::EmptiedAfterInput emptied(duzfuzz::ScratchFolder("3ds-fuzz"));
    FILE* f = std::fopen(in.c_str(), "wb");
    // An input that cannot be written to a file is skipped and counts as a normal run.
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Both passes read the same file: first the raw chunk tree, then the database.
    ChunkPass(in);
    DatabasePass(in);
    return 0;
}
