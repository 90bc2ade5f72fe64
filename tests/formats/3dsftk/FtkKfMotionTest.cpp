#include "FtkTestSupport.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

#include <cstring>
#include <type_traits>

using namespace duzsdk;
using namespace ftkbytes;
namespace {

class FtkKfMotionTest : public FtkTest {
protected:
    void TearDown() override
    {
        FtkObjectMotionRelease(&object);
        FtkCameraMotionRelease(&camera);
        FtkSpotMotionRelease(&spot);
        FtkOmniMotionRelease(&omni);
        FtkKfSettingsRelease(&settings);
        FtkDatabaseRelease(&db);
        FtkTest::TearDown();
    }
    void Create()
    {
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kFtkMeshDatabase);
    }
    void SaveAndLoad()
    {
        const std::string out = Path("out.3ds"), in = Path("in.3ds");
        FtkFile* f = FtkFileOpen(out.c_str(), "wb");
        FtkDatabaseSave(f, db);
        FtkFileClose(f);
        ASSERT_FALSE(FtkErrorPending());
        FtkDatabaseRelease(&db);
        FtkFileClose(FtkFileFindByName(in.c_str()));
        std::filesystem::rename(out, in);
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(in.c_str(), "rb"), db);
        ASSERT_FALSE(FtkErrorPending());
    }
    std::vector<uint32_t> NodeTags()
    {
        FtkChunk* kfdata = nullptr;
        FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
        std::vector<uint32_t> tags;
        for (FtkChunk* c = kfdata->children; c; c = c->next)
            if (c->tag >= AMBIENT_NODE_TAG && c->tag <= SPOTLIGHT_NODE_TAG)
                tags.push_back(c->tag);
        return tags;
    }
    FtkDatabase* db = nullptr;
    FtkObjectMotion* object = nullptr;
    FtkCameraMotion* camera = nullptr;
    FtkSpotMotion* spot = nullptr;
    FtkOmniMotion* omni = nullptr;
    FtkKfSettings* settings = nullptr;
};

TEST_F(FtkKfMotionTest, ObjectNodesRoundTripWithTheirHierarchy)
{
    Create();
    FtkObjectMotionInit(&object, 2, 1, 0, 2, 1);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(object->morph.values[1].name, " ");
    EXPECT_FLOAT_EQ(object->morphSmooth, 24);
    EXPECT_FLOAT_EQ(object->rot.values[0].z, 1);
    std::strcpy(object->name, "parent");
    std::strcpy(object->instance, "i1");
    object->pos.keys[1].time = 10;
    object->pos.keys[1].rflags = 0x01;
    object->pos.keys[1].tension = 0.5f;
    object->pos.values[1] = {1, 2, 3};
    object->rot.values[0] = {1.5f, 0, 1, 0};
    std::strcpy(object->morph.values[0].name, "target");
    object->pivot = {4, 5, 6};
    FtkObjectMotionPut(db, object);
    FtkObjectMotionPut(db, object); // the first one is retired
    FtkObjectMotion* child = nullptr;
    FtkObjectMotionInit(&child, 1, 0, 0, 0, 0);
    std::strcpy(child->name, "child");
    std::strcpy(child->parent, "parent.i1");
    FtkObjectMotionPut(db, child);
    std::strcpy(child->name, "$$$DUMMY");
    std::strcpy(child->parent, "");
    child->bboxMax = {1, 1, 1};
    FtkObjectMotionPut(db, child);
    FtkObjectMotionRelease(&child);
    ASSERT_FALSE(FtkErrorPending());
    SaveAndLoad();
    ASSERT_EQ(FtkObjectMotionCount(db), 3u);
    FtkObjectMotionGetByIndex(db, 0, &object);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(object->name, "parent");
    EXPECT_STREQ(object->instance, "i1");
    ASSERT_EQ(object->pos.keyCount, 2u);
    EXPECT_EQ(object->pos.keys[1].time, 10);
    EXPECT_FLOAT_EQ(object->pos.keys[1].tension, 0.5f);
    EXPECT_FLOAT_EQ(object->pos.values[1].z, 3);
    EXPECT_FLOAT_EQ(object->rot.values[0].angle, 1.5f);
    EXPECT_STREQ(object->morph.values[0].name, "target");
    EXPECT_EQ(object->hide.keyCount, 1u);
    EXPECT_EQ(object->scale.keyCount, 0u);
    EXPECT_FLOAT_EQ(object->pivot.y, 5);
    EXPECT_FLOAT_EQ(object->morphSmooth, 0); // no MORPH_SMOOTH in the file
    FtkObjectMotionGetByIndex(db, 1, &object);
    EXPECT_STREQ(object->name, "child");
    EXPECT_STREQ(object->parent, "parent.i1");
    EXPECT_EQ(object->pos.keyCount, 1u);
    EXPECT_EQ(object->rot.keyCount, 0u); // the record's earlier tracks are gone
    EXPECT_EQ(object->morph.keyCount, 0u);
    FtkObjectMotionGetByIndex(db, 2, &object);
    EXPECT_STREQ(object->name, "$$$DUMMY");
    EXPECT_FLOAT_EQ(object->bboxMax.x, 1);
    FtkChunk* first = FtkKfNodeByOrdinal(db, 0, OBJECT_NODE_TAG);
    FtkChunk* box = nullptr;
    FtkChunkFindDescendant(first, BOUNDBOX, &box);
    EXPECT_EQ(box, nullptr);
}

// The record of object node `which` of a small hierarchy: a parent with an
// instance, a child naming it, a dummy and a node with morph keys.
FtkObjectMotion* ObjectRecord(int which, bool tracks = true)
{
    FtkObjectMotion* m = nullptr;
    const uint32_t n = tracks ? uint32_t(which + 1) : 0;
    FtkObjectMotionInit(&m, n, n, tracks ? 1 : 0, which == 3 && tracks ? 2 : 0, which == 0 && tracks ? 1 : 0);
    const char* names[] = {"parent", "child", "$$$DUMMY", "morpher"};
    std::strcpy(m->name, names[which]);
    if (which == 0)
        std::strcpy(m->instance, "i1");
    if (which == 1)
        std::strcpy(m->parent, "parent.i1");
    if (which == 2) {
        std::strcpy(m->instance, "box");
        std::strcpy(m->parent, "child");
        m->bboxMin = {-1, -2, -3};
        m->bboxMax = {1, 2, 3};
    }
    if (which == 3) {
        std::strcpy(m->parent, "$$$DUMMY.box");
        m->flags2 = 0x0001;
        m->morphSmooth = 30;
    }
    m->pivot = {float(which), 1, 2};
    for (uint32_t k = 0; k < m->pos.keyCount; ++k) {
        m->pos.keys[k].time = k * 5;
        m->pos.keys[k].rflags = 0x07;
        m->pos.values[k] = {float(k), float(which), 0.5f};
        m->rot.keys[k].time = k * 5;
        m->rot.values[k] = {0.25f * float(k), 0, 0, 1};
    }
    if (m->morph.keyCount > 0)
        std::strcpy(m->morph.values[1].name, "target");
    return m;
}

// Makes the records of ObjectRecord again, as a writer makes a node's
// record from its scene; one that cannot stands for a failing source.
struct RecordLender final : FtkObjectMotionLender {
    int which = 0;
    bool fails = false;
    FtkObjectMotion* LendMotion(const FtkChunk&, bool tracks) override
    {
        return fails ? nullptr : ObjectRecord(which, tracks);
    }
};

template <typename V>
void ExpectSameTrack(const FtkTrack<V>& a, const FtkTrack<V>& b, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(a.keyCount, b.keyCount);
    EXPECT_EQ(a.flags, b.flags);
    if (a.keyCount == 0)
        return;
    EXPECT_EQ(std::memcmp(a.keys, b.keys, a.keyCount * sizeof(FtkKeyHeader)), 0);
    if constexpr (!std::is_same_v<V, FtkNoValue>) {
        EXPECT_EQ(std::memcmp(a.values, b.values, a.keyCount * sizeof(V)), 0);
    }
}

void ExpectSameMotion(const FtkObjectMotion& a, const FtkObjectMotion& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.parent, b.parent);
    EXPECT_STREQ(a.instance, b.instance);
    EXPECT_EQ(a.flags1, b.flags1);
    EXPECT_EQ(a.flags2, b.flags2);
    EXPECT_EQ(std::memcmp(&a.pivot, &b.pivot, sizeof a.pivot), 0);
    EXPECT_EQ(std::memcmp(&a.bboxMin, &b.bboxMin, sizeof a.bboxMin), 0);
    EXPECT_EQ(std::memcmp(&a.bboxMax, &b.bboxMax, sizeof a.bboxMax), 0);
    EXPECT_EQ(a.morphSmooth, b.morphSmooth);
    ExpectSameTrack(a.pos, b.pos, "position");
    ExpectSameTrack(a.rot, b.rot, "rotation");
    ExpectSameTrack(a.scale, b.scale, "scale");
    ExpectSameTrack(a.morph, b.morph, "morph");
    ExpectSameTrack(a.hide, b.hide, "hide");
}

// Object nodes put with their chunks lent hold one chunk each until a
// caller looks inside; the toolkit answers for them, and saves them, as
// for nodes put whole.
TEST_F(FtkKfMotionTest, LentObjectNodesAnswerAndSaveAsNodesPutWhole)
{
    RecordLender lenders[4];
    FtkDatabase* whole = nullptr;
    auto build = [&](FtkDatabase*& target, bool lent) {
        FtkDatabaseInit(&target);
        FtkDatabaseCreate(target, kFtkMeshDatabase);
        for (int which : {0, 1, 2, 3, 1}) {  // the child put twice: the first one is retired
            FtkObjectMotion* m = ObjectRecord(which, !lent);
            lenders[which].which = which;
            if (lent)
                FtkObjectMotionPutLent(target, m, &lenders[which]);
            else
                FtkObjectMotionPut(target, m);
            FtkObjectMotionRelease(&m);
            // A camera between them takes its number among the object nodes.
            if (which == 1 && !FtkKfNodeFind(target, "cam", CAMERA_NODE_TAG)) {
                FtkCameraMotionInit(&camera, 1, 1, 1, 1);
                std::strcpy(camera->name, "cam");
                std::strcpy(camera->parent, "parent.i1");
                FtkCameraMotionPut(target, camera);
                FtkCameraMotionRelease(&camera);
            }
        }
    };
    auto save = [&](FtkDatabase* from, const char* name) {
        FtkFile* f = FtkFileOpen(Path(name).c_str(), "wb");
        FtkDatabaseSave(f, from);
        FtkFileClose(f);
        return ReadFile(Path(name));
    };
    build(whole, false);
    build(db, true);
    ASSERT_FALSE(FtkErrorPending());
    FtkChunk* kfdata = nullptr;
    FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
    auto lentNodes = [&] {
        int lent = 0;
        for (FtkChunk* c = kfdata->children; c; c = c->next)
            lent += FtkChunkChildrenLent(c);
        return lent;
    };
    EXPECT_EQ(lentNodes(), 4);

    // Saved, the two give the same bytes, and the lent nodes stay lent.
    const auto expected = save(whole, "whole.3ds");
    EXPECT_EQ(save(db, "lent.3ds"), expected);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_EQ(lentNodes(), 4);
    // Names are found through a rebuilt index without making the chunks,
    // and a search for a tag the nodes cannot hold passes them by.
    FtkKfNodeIndexInvalidate(db);
    EXPECT_NE(FtkKfNodeFind(db, "parent.i1", OBJECT_NODE_TAG), nullptr);
    EXPECT_NE(FtkKfNodeFind(db, "$$$DUMMY.box", OBJECT_NODE_TAG), nullptr);
    EXPECT_EQ(FtkKfNodeFind(db, "parent", OBJECT_NODE_TAG), nullptr);
    FtkChunk* none = nullptr;
    FtkChunkFindDescendant(db->root, KFSEG, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(lentNodes(), 4);

    // Asked for, each node gives what the node put whole gives.
    ASSERT_EQ(FtkObjectMotionCount(db), FtkObjectMotionCount(whole));
    for (uint32_t i = 0; i < FtkObjectMotionCount(whole); ++i) {
        SCOPED_TRACE(i);
        FtkObjectMotion* expectedMotion = nullptr;
        FtkObjectMotionGetByIndex(whole, i, &expectedMotion);
        FtkObjectMotionGetByIndex(db, i, &object);
        ASSERT_FALSE(FtkErrorPending());
        ASSERT_NE(object, nullptr);
        ExpectSameMotion(*object, *expectedMotion);
        FtkObjectMotionRelease(&expectedMotion);
    }
    EXPECT_EQ(lentNodes(), 0);
    // Made for good, the nodes keep their chunks and save the same again.
    EXPECT_EQ(save(db, "again.3ds"), expected);
    FtkChunk* pivot = nullptr;
    FtkChunkFindDescendant(FtkKfNodeByOrdinal(db, 0, OBJECT_NODE_TAG), PIVOT, &pivot);
    EXPECT_NE(pivot, nullptr);
    FtkDatabaseRelease(&whole);

    // A lender that cannot make its node fails the save rather than write
    // a node without chunks.
    FtkReset();
    FtkDatabaseRelease(&db);
    build(db, true);
    // A chunk added to a lent node joins the node's own chunks.
    FtkChunk* parent = FtkKfNodeFind(db, "parent.i1", OBJECT_NODE_TAG);
    ASSERT_TRUE(FtkChunkChildrenLent(parent));
    FtkChunk* extra = FtkChunkAddChild(XDATA_SECTION, parent);
    ASSERT_NE(extra, nullptr);
    FtkChunk* header = nullptr;
    FtkChunkFindSibling(parent->children, NODE_HDR, &header);
    EXPECT_NE(header, nullptr);
    EXPECT_EQ(parent->lastChild, extra);
    lenders[2].fails = true;
    save(db, "failed.3ds");
    EXPECT_TRUE(FtkErrorPending());
}

// A loaded keyframer node keeps its own chunk alone: its chunks are read
// again from the file for each record and go after it, so reading every
// record leaves the tree as small as the load made it. The records are those
// of the nodes read whole, their parents' names included.
TEST_F(FtkKfMotionTest, LoadedNodesAreReadFromTheirFileForEachRecord)
{
    Create();
    for (int which = 0; which < 4; ++which) {
        FtkObjectMotion* m = ObjectRecord(which);
        FtkObjectMotionPut(db, m);
        FtkObjectMotionRelease(&m);
    }
    FtkCameraMotionInit(&camera, 2, 1, 1, 1);
    std::strcpy(camera->name, "cam");
    std::strcpy(camera->parent, "child");
    std::strcpy(camera->targetParent, "$$$DUMMY.box");
    camera->pos.keys[1].time = 5;
    camera->pos.values[1] = {1, 2, 3};
    camera->fov.values[0] = 45;
    camera->targetPos.values[0] = {0, 0, -5};
    FtkCameraMotionPut(db, camera);
    ASSERT_FALSE(FtkErrorPending());
    // What the nodes put whole answer.
    std::vector<FtkObjectMotion*> whole(4, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        FtkObjectMotionGetByIndex(db, i, &whole[i]);
    FtkCameraMotion* wholeCamera = nullptr;
    FtkCameraMotionGetByIndex(db, 0, &wholeCamera);
    ASSERT_FALSE(FtkErrorPending());
    SaveAndLoad();
    const auto folded = [this] {
        FtkChunk* kfdata = nullptr;
        FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
        int count = 0;
        for (FtkChunk* c = kfdata ? kfdata->children : nullptr; c; c = c->next)
            count += FtkIsKfNodeTag(c->tag) && FtkChunkChildrenLent(c) && c->children == nullptr;
        return count;
    };
    EXPECT_EQ(folded(), 6);
    ASSERT_EQ(FtkObjectMotionCount(db), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        FtkObjectMotionGetByIndex(db, i, &object);
        ASSERT_FALSE(FtkErrorPending());
        ExpectSameMotion(*object, *whole[i]);
        FtkObjectMotionRelease(&whole[i]);
    }
    FtkCameraMotionGetByIndex(db, 0, &camera);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(camera->name, "cam");
    EXPECT_STREQ(camera->parent, wholeCamera->parent);
    EXPECT_STREQ(camera->targetParent, wholeCamera->targetParent);
    ExpectSameTrack(camera->pos, wholeCamera->pos, "position");
    ExpectSameTrack(camera->fov, wholeCamera->fov, "field of view");
    ExpectSameTrack(camera->targetPos, wholeCamera->targetPos, "target");
    FtkCameraMotionRelease(&wholeCamera);
    EXPECT_EQ(folded(), 6);

    // A search for a tag no node holds reads none of them; one for a tag a
    // node may hold makes that node's chunks for good, its parent's name
    // with them.
    FtkChunk* found = nullptr;
    FtkChunkFindDescendant(db->root, MAT_ENTRY, &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(folded(), 6);
    FtkChunk* child = FtkKfNodeByOrdinal(db, 1, OBJECT_NODE_TAG);
    char parent[kFtkParentNameSize] = {};
    FtkKfGetParentName(child, parent, sizeof parent);
    EXPECT_STREQ(parent, "parent.i1");
    EXPECT_FALSE(FtkChunkChildrenLent(child));
    EXPECT_EQ(folded(), 5);
    EXPECT_FALSE(FtkErrorPending());
}

TEST_F(FtkKfMotionTest, CamerasAndLights)
{
    Create();
    FtkCameraMotionInit(&camera, 1, 1, 0, 0);
    std::strcpy(camera->name, "cam");
    camera->fov.values[0] = 45;
    FtkCameraMotionPut(db, camera);
    FtkSpotMotionInit(&spot, 1, 1, 1, 1, 0, 1);
    std::strcpy(spot->name, "spot");
    spot->hotspot.values[0] = 20;
    spot->targetPos.values[0] = {0, 0, -5};
    FtkSpotMotionPut(db, spot);
    FtkOmniMotionInit(&omni, 1, 1);
    std::strcpy(omni->name, "omni");
    FtkOmniMotionPut(db, omni);
    ASSERT_FALSE(FtkErrorPending());
    // No target track: no target node.
    EXPECT_EQ(NodeTags(), (std::vector<uint32_t>{CAMERA_NODE_TAG, L_TARGET_NODE_TAG, SPOTLIGHT_NODE_TAG, LIGHT_NODE_TAG}));
    SaveAndLoad();
    ASSERT_EQ(FtkCameraMotionCount(db), 1u);
    // A camera record that held a target track gets it emptied by the read.
    FtkCameraMotionRelease(&camera);
    FtkCameraMotionInit(&camera, 0, 0, 3, 2);
    FtkCameraMotionGetByIndex(db, 0, &camera);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(camera->name, "cam");
    EXPECT_FLOAT_EQ(camera->fov.values[0], 45);
    EXPECT_EQ(camera->roll.keyCount, 0u);
    EXPECT_EQ(camera->targetPos.keyCount, 0u);
    EXPECT_STREQ(camera->targetParent, "");
    FtkSpotMotionRelease(&spot);
    FtkSpotMotionGetByIndex(db, 0, &spot);
    ASSERT_NE(spot, nullptr);
    EXPECT_FLOAT_EQ(spot->hotspot.values[0], 20);
    EXPECT_FLOAT_EQ(spot->targetPos.values[0].z, -5);
    EXPECT_EQ(FtkOmniMotionCount(db), 1u);
    FtkOmniMotionRelease(&omni);
    FtkOmniMotionGetByIndex(db, 0, &omni);
    ASSERT_NE(omni, nullptr);
    EXPECT_FLOAT_EQ(omni->color.values[0].x, 1);

    // A spotlight without its target node is not read.
    FtkChunk* target = FtkKfNodeFind(db, "spot", L_TARGET_NODE_TAG);
    ASSERT_NE(target, nullptr);
    FtkChunkClear(target);
    FtkKfNodeIndexInvalidate(db);
    FtkSpotMotionRelease(&spot);
    FtkSpotMotionGetByIndex(db, 0, &spot);
    EXPECT_EQ(spot, nullptr);
    EXPECT_FALSE(FtkErrorPending());
}

TEST_F(FtkKfMotionTest, SettingsAndPutChecks)
{
    Create();
    FtkKfSettingsInit(&settings);
    settings->animLength = 100;
    settings->useSegment = 1;
    settings->segBegin = 5;
    settings->segEnd = 50;
    FtkKfSettingsPut(db, settings);
    SaveAndLoad();
    FtkKfSettingsRelease(&settings);
    FtkKfSettingsGet(db, &settings);
    EXPECT_EQ(settings->animLength, 100);
    EXPECT_EQ(settings->useSegment, 1);
    EXPECT_EQ(settings->segEnd, 50);
    // Segment no longer in use: the KFSEG the database held goes.
    settings->useSegment = 0;
    FtkKfSettingsPut(db, settings);
    SaveAndLoad();
    FtkKfSettingsGet(db, &settings);
    EXPECT_EQ(settings->useSegment, 0);
    EXPECT_EQ(settings->animLength, 100);

    // The camera put names its database fault ERR_INVALID_DATA; names too long for the file are refused.
    FtkDatabase* project = nullptr;
    FtkDatabaseInit(&project);
    FtkDatabaseCreate(project, kFtkProjectDatabase);
    FtkCameraMotionInit(&camera, 0, 0, 0, 0);
    FtkCameraMotionPut(project, camera);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_INVALID_DATA);
    FtkDatabaseRelease(&project);
    FtkReset();
    FtkObjectMotionInit(&object, 0, 0, 0, 1, 0);
    std::strcpy(object->name, "o");
    std::strcpy(object->morph.values[0].name, "tenletters");
    FtkObjectMotionPut(db, object);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_STRING_TOO_LONG);
}

} // namespace
