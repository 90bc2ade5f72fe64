/*
 * Checks the toolkit's camera and light records by putting them into a database, saving and
 * reloading it, reading them back by index, and refusing bad input. The fixture owns one database,
 * one camera and one light. Create and Load each release the previous database first. Save writes
 * the database to out.3ds and returns its bytes, and SaveAndLoad feeds those bytes back through
 * Load, so every check after it runs on a freshly parsed database. ObjectNames lists the named
 * objects under MDATA in file order, and expected failures are read from the error slots and
 * cleared with FtkReset.
 */
#include "FtkTestSupport.h"

#include "sdk/formats/3dsftk/FtkCamera.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"

#include <cstring>

using namespace duzsdk;
using namespace ftkbytes;
namespace {

class FtkCameraLightTest : public FtkTest {
protected:
    void TearDown() override
    {
        FtkCameraRelease(&camera);
        if (light)
            FtkLightRelease(&light);
        FtkDatabaseRelease(&db);
        FtkTest::TearDown();
    }
    // The kind defaults to a mesh database; CameraErrors passes the project kind to see a camera
    // refused there.
    void Create(int kind = kFtkMeshDatabase)
    {
        FtkDatabaseRelease(&db);
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kind);
    }
    void Load(const Bytes& bytes)
    {
        FtkDatabaseRelease(&db);
        const std::string path = Path("in.3ds");
        // Closes the handle the toolkit may still hold for this path before the file is
        // overwritten, since Load opens the file and never closes it.
        FtkFileClose(FtkFileFindByName(path.c_str()));
        WriteFile(path, bytes);
        FtkDatabaseInit(&db);
        // The database is released and re-created around each load, so records from an earlier
        // load or Put cannot leak into the checks.
        FtkDatabaseLoad(FtkFileOpen(path.c_str(), "rb"), db);
    }
    void SaveAndLoad() { Load(Save()); }
    Bytes Save()
    {
        const std::string path = Path("out.3ds");
        // The same close-before-rewrite step as in Load, for the output path.
        FtkFileClose(FtkFileFindByName(path.c_str()));
        FtkFile* out = FtkFileOpen(path.c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        return ReadFile(path);
    }
    std::vector<std::string> ObjectNames()
    {
        std::vector<std::string> names;
        FtkChunk* mdata = nullptr;
        // MDATA is taken from the loaded tree without a null check, so this is only called on
        // databases that hold one.
        FtkChunkFindDescendant(db->root, MDATA, &mdata);
        // Only direct children of MDATA tagged NAMED_OBJECT are listed, in chunk order, so the
        // result shows where a replaced record ended up.
        for (FtkChunk* c = mdata->children; c; c = c->next)
            if (c->tag == NAMED_OBJECT)
                names.push_back(static_cast<FtkNameData*>(FtkChunkDataRead(c))->name);
        return names;
    }
    FtkDatabase* db = nullptr;
    FtkCamera* camera = nullptr;
    FtkLight* light = nullptr;
};

TEST_F(FtkCameraLightTest, CameraRoundTripAndReplace)
{
    Create();
    FtkCameraInit(&camera);
    std::strcpy(camera->name, "cam");
    camera->position = {1, 2, 3};
    camera->target = {4, 5, 6};
    camera->roll = 7;
    camera->fov = 45;
    camera->showCone = 1;
    camera->nearRange = 2;
    FtkCameraPut(db, camera);
    FtkTriMesh* mesh = nullptr;
    FtkTriMeshInit(&mesh, 0, 0, 0);
    std::strcpy(mesh->name, "box");
    FtkTriMeshPut(db, mesh);
    FtkTriMeshRelease(&mesh);
    // The replaced camera moves behind the other named objects.
    FtkCameraPut(db, camera);
    ASSERT_FALSE(FtkErrorPending());
    SaveAndLoad();
    // The list holds one "cam", not two: the second Put replaced the first camera rather than
    // adding a copy.
    EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"box", "cam"}));
    FtkChunk* cam = nullptr;
    FtkChunkFindDescendant(db->root, N_CAMERA, &cam);
    // The chunk stores a lens value rather than the field of view: 2400 / 45 = 53.33, which
    // reading converts back to 45.
    EXPECT_NEAR(static_cast<FtkNCameraData*>(FtkChunkDataRead(cam))->focal, 2400.0f / 45, 1e-4);
    ASSERT_EQ(FtkCameraCount(db), 1u);
    FtkCameraRelease(&camera);
    FtkCameraGetByIndex(db, 0, &camera);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(camera->name, "cam");
    EXPECT_FLOAT_EQ(camera->fov, 45);
    EXPECT_FLOAT_EQ(camera->target.y, 5);
    EXPECT_FLOAT_EQ(camera->roll, 7);
    EXPECT_EQ(camera->showCone, 1);
    EXPECT_FLOAT_EQ(camera->nearRange, 2);
    // farRange was never set, so 1000 is the default that survives the round trip.
    EXPECT_FLOAT_EQ(camera->farRange, 1000);
}

TEST_F(FtkCameraLightTest, CameraErrors)
{
    Create(kFtkProjectDatabase);
    FtkCameraInit(&camera);
    std::strcpy(camera->name, "cam");
    FtkCameraPut(db, camera);
    // Cameras are refused by a project database, and the failure lands in error slot 0.
    EXPECT_EQ(FtkErrorAt(0).code, ERR_WRONG_DATABASE);
    // Clears the pending errors so the next check starts from an empty error state.
    FtkReset();
    FtkLightInit(&light);
    std::strcpy(light->name, "omni");
    FtkLightPut(db, light); // lights go into project databases
    EXPECT_FALSE(FtkErrorPending());
    // A zero lens or field of view has no counterpart: refused, not infinite.
    Create();
    // The camera record is reused with fov 0 on a fresh mesh database, so only the zero field of
    // view can cause the refusal.
    camera->fov = 0;
    FtkCameraPut(db, camera);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_INVALID_DATA);
    FtkReset();
    // An N_CAMERA of 32 zero bytes is eight floats, the last being the lens, so its lens of 0 is
    // refused when the camera is read back.
    Load(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(NAMED_OBJECT, Cat({Str("c"), Chunk(N_CAMERA, Bytes(32, 0))})))));
    FtkCameraGetByIndex(db, 0, &camera);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_INVALID_DATA);
}

TEST_F(FtkCameraLightTest, LightsRoundTrip)
{
    Create();
    FtkSpotlightInit(&light);
    std::strcpy(light->name, "spot");
    light->color = {1, 0.5f, 0.25f};
    light->attenuate = 1;
    light->outerRange = 50;
    // The exclude list names an object the light leaves out, and it is checked after the round
    // trip.
    FtkNameListAdd(&light->exclude, "box");
    light->spot->hotspot = 20;
    light->spot->falloff = 30;
    light->spot->target = {0, 0, -1};
    light->spot->castShadows = 1;
    light->spot->localShadow = 1;
    // Each spotlight option is set to a value other than its default so a dropped field shows up
    // after reloading.
    light->spot->localShadowMapSize = 1024;
    light->spot->overshoot = 1;
    light->spot->projector = 1;
    light->spot->projectorName = FtkStrDup("slide.tga");
    FtkLightPut(db, light);
    FtkLightRelease(&light);
    FtkLightInit(&light);
    std::strcpy(light->name, "omni");
    light->multiplier = 2;
    FtkLightPut(db, light);
    ASSERT_FALSE(FtkErrorPending());
    // An aspect of 1 writes no DL_SPOT_ASPECT; roll and ray bias are always there.
    FtkChunk* found = nullptr;
    FtkChunkFindDescendant(db->root, DL_SPOT_ASPECT, &found);
    EXPECT_EQ(found, nullptr);
    FtkChunkFindDescendant(db->root, DL_SPOT_ROLL, &found);
    EXPECT_NE(found, nullptr);
    SaveAndLoad();
    ASSERT_EQ(FtkOmniLightCount(db), 1u);
    ASSERT_EQ(FtkSpotlightCount(db), 1u);
    FtkSpotlightGetByIndex(db, 0, &light);
    ASSERT_FALSE(FtkErrorPending());
    ASSERT_NE(light->spot, nullptr);
    EXPECT_STREQ(light->name, "spot");
    EXPECT_FLOAT_EQ(light->color.g, 0.5f);
    EXPECT_EQ(light->attenuate, 1);
    EXPECT_FLOAT_EQ(light->outerRange, 50);
    ASSERT_EQ(light->exclude->count, 1u);
    EXPECT_STREQ(light->exclude->names[0], "box");
    EXPECT_FLOAT_EQ(light->spot->hotspot, 20);
    EXPECT_FLOAT_EQ(light->spot->target.z, -1);
    EXPECT_EQ(light->spot->castShadows, 1);
    EXPECT_EQ(light->spot->localShadow, 1);
    EXPECT_EQ(light->spot->localShadowMapSize, 1024);
    EXPECT_EQ(light->spot->overshoot, 1);
    // showCone was never set and reads back as 0.
    EXPECT_EQ(light->spot->showCone, 0);
    EXPECT_STREQ(light->spot->projectorName, "slide.tga");
    // The omni light read into the same record is no spotlight any more.
    FtkOmniLightGetByIndex(db, 0, &light);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(light->name, "omni");
    EXPECT_EQ(light->spot, nullptr);
    EXPECT_FLOAT_EQ(light->multiplier, 2);
    // The omni's exclude list is empty, so the spotlight's list does not carry over into the
    // reused record.
    EXPECT_EQ(light->exclude->count, 0u);
}

TEST_F(FtkCameraLightTest, LightFileVariants)
{
    // A hand-built directional light: position (1, 2, 3), a float colour followed by a 24-bit
    // colour, then a spotlight block of 20 zero bytes and an empty DL_LOCAL_SHADOW.
    Load(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(NAMED_OBJECT, Cat({Str("l"),
        Chunk(N_DIRECT_LIGHT, Cat({F32(1), F32(2), F32(3), Chunk(COLOR_F, Cat({F32(1), F32(1), F32(1)})), Chunk(COLOR_24, Bytes{0, 51, 255}),
                                   Chunk(DL_SPOTLIGHT, Cat({Bytes(20, 0), Chunk(DL_LOCAL_SHADOW, Bytes{})}))}))})))));
    ASSERT_FALSE(FtkErrorPending());
    FtkSpotlightGetByIndex(db, 0, &light);
    ASSERT_FALSE(FtkErrorPending());
    // The green byte 51 of COLOR_24 gives 51 / 255 = 0.2, overriding the COLOR_F value of 1 before
    // it.
    EXPECT_FLOAT_EQ(light->color.g, 0.2f); // the later colour wins
    EXPECT_FLOAT_EQ(light->position.z, 3);
    // The empty DL_LOCAL_SHADOW reads as castShadows, while localShadow stays 0.
    EXPECT_EQ(light->spot->castShadows, 1);
    EXPECT_EQ(light->spot->localShadow, 0);
    // A light with a DL_SPOTLIGHT block is counted only as a spotlight.
    EXPECT_EQ(FtkOmniLightCount(db), 0u);
}

} // namespace
