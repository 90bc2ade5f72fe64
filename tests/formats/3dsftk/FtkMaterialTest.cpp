/*
 * Checks that materials survive a put into a database, a save to bytes and a load back, and which
 * chunks a put writes. The fixture's Create, Load and Save wrap the database calls. Load and Save
 * first close any record still open on their file name, because opening a name already open hands
 * back or moves the old record. Entry and PercentUnder then look into the chunk tree the put or
 * load left, and read percentages as signed 16-bit values so that negative falloffs show.
 * Hand-built byte streams test how reading handles chunks a put would not write.
 */
#include "FtkTestSupport.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace duzsdk;
using namespace ftkbytes;
namespace {

class FtkMaterialTest : public FtkTest {
protected:
    void TearDown() override
    {
        FtkMaterialRelease(&material);
        FtkDatabaseRelease(&db);
        FtkTest::TearDown();
    }
    void Create(int kind = kFtkMeshDatabase)
    {
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kind);
    }
    // Drops the current database first, since the load goes into a freshly initialised one.
    void Load(const Bytes& bytes)
    {
        FtkDatabaseRelease(&db);
        const std::string path = Path("in.3ds");
        // A record left open on in.3ds by an earlier Load would be handed back by the open below,
        // so it is closed before the file is rewritten.
        FtkFileClose(FtkFileFindByName(path.c_str()));
        WriteFile(path, bytes);
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(path.c_str(), "rb"), db);
    }
    Bytes Save()
    {
        const std::string path = Path("out.3ds");
        // Closing any reader of out.3ds first keeps the write from moving that reader to a
        // temporary file.
        FtkFileClose(FtkFileFindByName(path.c_str()));
        FtkFile* out = FtkFileOpen(path.c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        return ReadFile(path);
    }
    FtkChunk* Entry()
    {
        FtkChunk* entry = nullptr;
        FtkChunkFindDescendant(db->root, MAT_ENTRY, &entry);
        return entry;
    }
    // Finds tag among the entry's direct children, then an INT_PERCENTAGE anywhere below it. The
    // value is read as int16_t, so a stored -30 reads as -30. A result of -999 means the tag is
    // missing, and -998 means it has no integer percentage.
    static int16_t PercentUnder(FtkChunk* entry, uint16_t tag)
    {
        FtkChunk* c = nullptr;
        FtkChunkFindSibling(entry->children, tag, &c);
        if (!c)
            return -999;
        FtkChunk* p = nullptr;
        FtkChunkFindDescendant(c, INT_PERCENTAGE, &p);
        return p ? int16_t(*static_cast<uint16_t*>(FtkChunkDataRead(p))) : -998;
    }
    // Gives the tags of the direct children in stored order, for checks on chunk order.
    static std::vector<uint32_t> Tags(FtkChunk* parent)
    {
        std::vector<uint32_t> tags;
        for (FtkChunk* c = parent->children; c; c = c->next)
            tags.push_back(c->tag);
        return tags;
    }
    FtkDatabase* db = nullptr;
    FtkMaterial* material = nullptr;
};

TEST_F(FtkMaterialTest, PutThenGetGivesTheSameMaterial)
{
    Create();
    FtkMaterialInit(&material);
    std::strcpy(material->name, "sixteen_chars_ok");
    material->ambient = {0.2f, 0.4f, 0.6f};
    material->diffuse = {1.2f, -0.1f, 1.0f}; // clamped, not wrapped
    material->specular = {1, 1, 1};
    material->shininess = 0.5f;
    material->transparency = 0.25f;
    material->transFalloff = -0.3f;
    material->twoSided = 1;
    material->shading = 3;
    std::strcpy(material->texture.name, "wood.png");
    material->texture.percent = 0.555f;
    material->texture.tiling = kFtkDecal;
    material->texture.mirror = 1;
    material->texture.uScale = 2;
    material->texture.tint = kFtkTintRgb;
    material->texture.tintG = {0, 0.5f, 0};
    std::strcpy(material->bump.name, "bump.tga");
    material->bump.percent = 0.4f;
    material->autoReflect = 1;
    material->autoReflectFlagB = 1;
    material->autoReflectSize = 256;
    unsigned char proc[3] = {1, 2, 3};
    // The three-byte procedure block points into this local array; the pointer is cleared right
    // after the put so that the record no longer refers to it when TearDown releases the record.
    material->opacity.procData = proc;
    material->opacity.procSize = 3;
    FtkMaterialPut(db, material);
    material->opacity.procData = nullptr;
    ASSERT_FALSE(FtkErrorPending());
    // The falloff -0.3 is stored as 30 under MAT_XPFALL; its sign is kept apart, and it still
    // reads back as -0.3.
    EXPECT_EQ(PercentUnder(Entry(), MAT_XPFALL), 30);
    Load(Save());
    ASSERT_FALSE(FtkErrorPending());
    ASSERT_EQ(FtkMaterialCount(db), 1u);
    FtkMaterialGetByIndex(db, 0, &material);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_STREQ(material->name, "sixteen_chars_ok");
    // Colours come back only within 1/255, so 0.4 is checked to that tolerance.
    EXPECT_NEAR(material->ambient.g, 0.4f, 1.0f / 255);
    EXPECT_FLOAT_EQ(material->diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(material->diffuse.g, 0.0f);
    EXPECT_FLOAT_EQ(material->shininess, 0.5f);
    EXPECT_FLOAT_EQ(material->transparency, 0.25f);
    EXPECT_FLOAT_EQ(material->transFalloff, -0.3f);
    EXPECT_EQ(material->twoSided, 1);
    EXPECT_STREQ(material->texture.name, "wood.png");
    // A map amount rounds to whole percent: 0.555 is written 56 and reads back 0.56.
    EXPECT_FLOAT_EQ(material->texture.percent, 0.56f);
    EXPECT_EQ(material->texture.tiling, kFtkDecal);
    EXPECT_EQ(material->texture.mirror, 1);
    EXPECT_FLOAT_EQ(material->texture.uScale, 2);
    // vScale was never set and comes back at its initial 1.
    EXPECT_FLOAT_EQ(material->texture.vScale, 1);
    EXPECT_EQ(material->texture.tint, kFtkTintRgb);
    EXPECT_NEAR(material->texture.tintG.g, 0.5f, 1.0f / 255);
    EXPECT_FLOAT_EQ(material->bump.percent, 0.4f);
    EXPECT_EQ(material->autoReflect, 1);
    // Only flag B was set, so flag A stays 0 through the round trip.
    EXPECT_EQ(material->autoReflectFlagA, 0);
    EXPECT_EQ(material->autoReflectFlagB, 1);
    EXPECT_EQ(material->autoReflectSize, 256);
    EXPECT_STREQ(material->reflect.name, "");
    // The procedure block is read back as bytes: three of them, the last one 3.
    ASSERT_EQ(material->opacity.procSize, 3u);
    EXPECT_EQ(material->opacity.procData[2], 3);
}

TEST_F(FtkMaterialTest, WrittenChunks)
{
    Create();
    FtkMaterialInit(&material);
    std::strcpy(material->name, "m");
    material->shininess = 0.555f;
    std::strcpy(material->texture.name, "a.png");
    material->autoReflect = 1;
    FtkMaterialPut(db, material);
    ASSERT_FALSE(FtkErrorPending());
    FtkChunk* entry = Entry();
    // Material percentages truncate.
    EXPECT_EQ(PercentUnder(entry, MAT_SHININESS), 55);
    // A map with default settings: amount, name and tiling 0 only.
    FtkChunk* map = nullptr;
    // Only these three children, in this order and with tiling 0, so defaults such as scale or
    // tint write nothing.
    FtkChunkFindSibling(entry->children, MAT_TEXMAP, &map);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Tags(map), (std::vector<uint32_t>{INT_PERCENTAGE, MAT_MAPNAME, MAT_MAP_TILING}));
    FtkChunk* tiling = nullptr;
    FtkChunkFindSibling(map->children, MAT_MAP_TILING, &tiling);
    EXPECT_EQ(*static_cast<uint16_t*>(tiling->data), 0);
    // Auto-reflection with no map name still writes the reflection map.
    FtkChunk* reflect = nullptr;
    // The name chunk is present but empty, since autoReflect alone asks for the map.
    FtkChunkFindSibling(entry->children, MAT_REFLMAP, &reflect);
    ASSERT_NE(reflect, nullptr);
    FtkChunk* name = nullptr;
    FtkChunkFindSibling(reflect->children, MAT_MAPNAME, &name);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(static_cast<FtkNameData*>(name->data)->name, "");
    // A map name as long as a record holds is written whole.
    const std::string longName = std::string(59, 'l') + ".png";
    std::strcpy(material->texture.name, longName.c_str());
    FtkMaterialPut(db, material);
    EXPECT_FALSE(FtkErrorPending());
    // Entry finds the first MAT_ENTRY and sees the long name, so the second put replaced the first
    // entry rather than adding one.
    FtkChunkFindSibling(Entry()->children, MAT_TEXMAP, &map);
    FtkChunkFindSibling(map->children, MAT_MAPNAME, &name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(static_cast<FtkNameData*>(name->data)->name), longName);

    // In a material library the entry goes straight under the root.
    FtkReset();
    FtkDatabaseRelease(&db);
    Create(kFtkMaterialLibrary);
    std::strcpy(material->texture.name, "a.png");
    FtkMaterialPut(db, material);
    ASSERT_FALSE(FtkErrorPending());
    // The root holds the entry alone, with no MDATA level in between.
    EXPECT_EQ(Tags(db->root), std::vector<uint32_t>{MAT_ENTRY});
}

TEST_F(FtkMaterialTest, PercentagesReadWriteTheSamePercentages)
{
    // Each percentage as a read gives it (n / 100 as a float, often a
    // little below n / 100: 1.14 is 1.1399999) is written as n again,
    // truncated material percentages and rounded map amounts alike; other
    // amounts keep their truncation (0.555 writes 55).
    Create();
    // The negative cases check that truncation and rounding land on the same whole number below
    // zero as above it: -0.57 gives -57 both ways.
    const struct {
        float amount;
        int truncated; // material percentages
        int rounded;   // map amounts
    } cases[] = {{0.07f, 7, 7},     {0.13f, 13, 13},   {0.29f, 29, 29},   {0.57f, 57, 57},   {0.58f, 58, 58},
                 {1.14f, 114, 114}, {-0.3f, -30, -30}, {-0.57f, -57, -57}, {0.555f, 55, 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // Init on each pass starts the record afresh. Every put uses the name m and Entry reads
        // the first MAT_ENTRY, so these checks expect each put to replace the entry of that name.
        FtkMaterialInit(&material);
        std::strcpy(material->name, "m");
        material->shininess = material->shinStrength = material->transparency = material->blur =
            material->selfIllumPct = c.amount;
        // The falloff is given as a positive amount, so its stored value is the plain rounded
        // percentage, compared below as std::abs(c.rounded).
        material->transFalloff = std::fabs(c.amount);
        std::strcpy(material->texture2.name, "t.png");
        material->texture2.percent = c.amount;
        std::strcpy(material->bump.name, "b.png");
        material->bump.percent = c.amount;
        FtkMaterialPut(db, material);
        ASSERT_FALSE(FtkErrorPending());
        FtkChunk* entry = Entry();
        for (const uint16_t tag : {MAT_SHININESS, MAT_SHIN2PCT, MAT_TRANSPARENCY, MAT_REFBLUR, MAT_SELF_ILPCT})
            EXPECT_EQ(PercentUnder(entry, tag), c.truncated) << tag;
        // texture2's amount is a map amount, so it follows the rounded column.
        EXPECT_EQ(PercentUnder(entry, MAT_TEX2MAP), c.rounded);
        // The falloff is rounded, its sign a chunk of its own.
        EXPECT_EQ(PercentUnder(entry, MAT_XPFALL), std::abs(c.rounded));
        FtkChunk* bump = nullptr;
        FtkChunkFindSibling(entry->children, MAT_BUMPMAP, &bump);
        FtkChunk* bumpPercent = nullptr;
        if (bump)
            FtkChunkFindSibling(bump->children, MAT_BUMP_PERCENT, &bumpPercent);
        ASSERT_NE(bumpPercent, nullptr);
        // The bump percentage sits in its own MAT_BUMP_PERCENT chunk under MAT_BUMPMAP and follows
        // the truncated column, unlike texture2's amount.
        EXPECT_EQ(int16_t(*static_cast<uint16_t*>(FtkChunkDataRead(bumpPercent))), c.truncated);
    }
}

TEST_F(FtkMaterialTest, ReadingFileVariants)
{
    // Bytes 255, 0, 51 are 8-bit channels: 51 / 255 gives the 0.2 checked for diffuse blue.
    const Bytes color24 = Chunk(COLOR_24, Bytes{255, 0, 51});
    // A hand-built file with no put behind it: only these chunks under MAT_ENTRY are there to be
    // read.
    Load(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(MAT_ENTRY, Cat({
        Chunk(MAT_NAME, Str("m")),
        Chunk(MAT_AMBIENT, Chunk(COLOR_F, Cat({F32(0.5f), F32(0.25f), F32(1)}))), // no COLOR_24: COLOR_F serves
        Chunk(MAT_DIFFUSE, color24),
        Chunk(MAT_SHININESS, Chunk(FLOAT_PERCENTAGE, F32(0.75f))),
        Chunk(MAT_DECAL, Bytes{}), // not a material field: skipped
        Chunk(MAT_WIRE, Bytes{}),
        Chunk(MAT_XPFALL, Chunk(INT_PERCENTAGE, Le16(30))),
        Chunk(MAT_XPFALLIN, Bytes{}),
    })))));
    ASSERT_FALSE(FtkErrorPending());
    FtkMaterialGetByIndex(db, 0, &material);
    ASSERT_FALSE(FtkErrorPending());
    // 0.25 came from COLOR_F as a float, so it is checked exactly.
    EXPECT_FLOAT_EQ(material->ambient.g, 0.25f);
    EXPECT_FLOAT_EQ(material->diffuse.b, 0.2f);
    EXPECT_FLOAT_EQ(material->shininess, 0.75f);
    // MAT_WIRE was in the file, yet the record's shading and useWire both read 0.
    EXPECT_EQ(material->shading, 0);
    EXPECT_EQ(material->useWire, 0);
    // The empty MAT_XPFALLIN beside MAT_XPFALL turns the stored 30 into -0.3.
    EXPECT_FLOAT_EQ(material->transFalloff, -0.3f);
    // Put back, a wire material writes shading 0 and no MAT_WIRE.
    FtkMaterialPut(db, material);
    FtkChunk* wire = nullptr;
    // Searches the whole entry, not just its direct children.
    FtkChunkFindDescendant(Entry(), MAT_WIRE, &wire);
    EXPECT_EQ(wire, nullptr);

    // A colour container with no colour at all.
    FtkReset();
    // MAT_SPECULAR has neither COLOR_24 nor COLOR_F under it, so the get fails with
    // ERR_UNFOUND_CHUNK.
    Load(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(MAT_ENTRY, Cat({Chunk(MAT_NAME, Str("m")), Chunk(MAT_SPECULAR, Bytes{})})))));
    FtkMaterialGetByIndex(db, 0, &material);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_UNFOUND_CHUNK);
}

} // namespace
