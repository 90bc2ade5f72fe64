/*
 * Checks KDuzVideo through its public calls: its defaults, its fixed list of thirteen properties,
 * enum texts, how the path buffer is reused, how names pass to a connected texture or light,
 * cloning, and the embedded-content settings. Each fixture test gets a new manager from SetUp and
 * destroys it in TearDown. Videos, textures and lights are created through that manager, and only
 * the clone test destroys one itself. Most tests read values two ways, through the video's own
 * getters and through property handles found by name, to show that both reach the same stored
 * data.
 */
#include "sdk/geometry/KDuzVideo.h"

#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KProperty.h"
#include "sdk/scene/KDuzLight.h"

#include <gtest/gtest.h>

#include <vector>

namespace duzsdk {
namespace {

class KDuzVideoTest : public ::testing::Test {
protected:
    // A new manager per test keeps FindVideo and name lookups from seeing objects created in
    // another test.
    void SetUp() override { manager = KDuzSdkManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    KDuzSdkManager* manager = nullptr;
};

TEST_F(KDuzVideoTest, NewVideoHasItsDefaults) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    ASSERT_NE(video, nullptr);
    // The file name starts as a null pointer, while the relative and original names start as empty
    // text, so the two kinds of getter differ on a fresh video.
    EXPECT_EQ(video->GetFileName(), nullptr);
    EXPECT_STREQ(video->GetRelativeFileName(), "");
    EXPECT_FALSE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFilename(), "");
    // PlaySpeed is the one number that defaults to 1.0. The loop checks that the ten others, bools
    // and enums included, all read 0.0 through GetDouble.
    EXPECT_EQ(video->FindProperty("PlaySpeed").GetDouble(), 1.0);
    for (const char* name : {"FrameRate", "LastFrame", "Width", "Height", "StartFrame", "StopFrame",
                             "InterlaceMode", "AccessMode", "FreeRunning", "Loop"}) {
        SCOPED_TRACE(name);
        KDuzProperty property = video->FindProperty(name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_EQ(property.GetDouble(), 0.0);
    }
    EXPECT_EQ(video->FindProperty("Offset").GetTime().Get(), 0);
    EXPECT_TRUE(video->FindProperty("Path").IsValid());
    EXPECT_STREQ(video->GetTypeName().Buffer(), "Clip");
    KStringList flags = video->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Clip");
    EXPECT_EQ(video->GetNameKind(), 5);
    // Index 7 of AccessMode is the last of the eight texts that TextsOfBothEnumerations lists.
    EXPECT_STREQ(video->FindProperty("AccessMode").GetEnumValue(7), "Full Frame Odd/Even");
    // Create registers the video with the manager under the name it was given.
    EXPECT_EQ(manager->FindVideo("clip"), video);
}

// A reader stores each value it reads and a writer reads each one back
// without making a property or a handle; the video's own calls see the
// values, and a handle made afterwards shows them with the type and flags
// the listing gave.
TEST_F(KDuzVideoTest, ValuesStoredAndReadWithoutMakingThePropertiesAreTheVideos) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    ASSERT_NE(video, nullptr);
    const KObject* internal = video->GetInternalObject();
    // The listing order is fixed, and the cases table below must follow it index by index, because
    // the name at each index is checked against cases[i].
    ASSERT_EQ(video->GetPropertyCount(), 13);
    struct Case {
        const char* name;
        int kind;
        double number;   // every kind but the text
    };
    const Case cases[] = {
        {"FrameRate", eValueKindDouble, 29.97}, {"LastFrame", eValueKindInt, 250},
        {"Width", eValueKindInt, 720},          {"Height", eValueKindInt, 576},
        {"Path", eValueKindString, 0},          {"StartFrame", eValueKindInt, 10},
        {"StopFrame", eValueKindInt, 200},      {"PlaySpeed", eValueKindDouble, 0.5},
        {"Offset", eValueKindTime, 0},          {"InterlaceMode", eValueKindEnum, 2},
        {"FreeRunning", eValueKindBool, 1},     {"Loop", eValueKindBool, 1},
        {"AccessMode", eValueKindEnum, 7},
    };
    std::vector<PropertyDataType> types;
    std::vector<unsigned> flags;
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_STREQ(video->GetPropertyNameAt(i), cases[i].name);
        PropertyDataType type;
        unsigned flag = 0;
        ASSERT_TRUE(video->GetPropertyFacts(i, type, flag));
        EXPECT_EQ(type.GetValueKind(), cases[i].kind);
        types.push_back(type);
        flags.push_back(flag);
        // Each kind is passed as its own C++ type: double, KString, KTime, bool or int. The int is
        // cut from the number, so 250.0 becomes 250, and the bool is true only where the number is
        // nonzero, here FreeRunning and Loop.
        const int number = static_cast<int>(cases[i].number);
        const bool truth = cases[i].number != 0.0;
        const KString text("maps/a much longer name than the last.avi");
        const KTime time(4242);
        const void* value = cases[i].kind == eValueKindDouble ? static_cast<const void*>(&cases[i].number)
                            : cases[i].kind == eValueKindString ? static_cast<const void*>(&text)
                            : cases[i].kind == eValueKindTime   ? static_cast<const void*>(&time)
                            : cases[i].kind == eValueKindBool   ? static_cast<const void*>(&truth)
                                                                : static_cast<const void*>(&number);
        ASSERT_TRUE(video->StorePropertyValue(i, value, cases[i].kind));
        double read = -1.0;
        // Every kind but text and time reads back as a double, so LastFrame, stored as the int
        // 250, reads as 250.0, and the enum AccessMode, stored as 7, reads as 7.0.
        if (cases[i].kind != eValueKindString && cases[i].kind != eValueKindTime) {
            ASSERT_TRUE(video->ReadPropertyValue(i, &read, eValueKindDouble));
            EXPECT_EQ(read, cases[i].number);
        }
        // Storing and reading by index go straight to the video's data: no handle is made, and the
        // internal object still holds nothing at that index.
        EXPECT_FALSE(video->IsPropertyHandleMade(i));
        EXPECT_EQ(internal->PeekProperty(i), nullptr);
    }
    KString path;
    // Index 4 is Path and index 8 is Offset, as the cases table orders them.
    ASSERT_TRUE(video->ReadPropertyValue(4, &path, eValueKindString));
    EXPECT_STREQ(path.Buffer(), "maps/a much longer name than the last.avi");
    // Storing Path by index changes the text that GetFileName returns.
    EXPECT_STREQ(video->GetFileName(), "maps/a much longer name than the last.avi");
    KTime offset;
    ASSERT_TRUE(video->ReadPropertyValue(8, &offset, eValueKindTime));
    EXPECT_EQ(offset.Get(), 4242);
    // The data fields hold the stored values in their own types, for example width 720 as an int
    // and loop as a bool.
    const KDuzVideoData& data = video->GetVideoInternal()->Data();
    EXPECT_EQ(data.frameRate, 29.97);
    EXPECT_EQ(data.width, 720);
    EXPECT_EQ(data.accessMode, 7);
    EXPECT_TRUE(data.loop);
    EXPECT_TRUE(video->IsTakeContentPending());

    // Made now, each shows what the listing told.
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(cases[i].name);
        // The handle is made only here. Its type and flags must equal the facts that
        // GetPropertyFacts gave before it existed.
        KDuzProperty property = video->GetPropertyAt(i);
        ASSERT_TRUE(property.IsValid());
        EXPECT_EQ(property.GetDataType(), types[static_cast<size_t>(i)]);
        EXPECT_EQ(property.GetFlags(), flags[static_cast<size_t>(i)]);
        if (cases[i].kind != eValueKindString && cases[i].kind != eValueKindTime) {
            EXPECT_EQ(property.GetDouble(), cases[i].number);
        }
    }
    EXPECT_STREQ(video->FindProperty("Path").GetString().Buffer(), "maps/a much longer name than the last.avi");
    EXPECT_EQ(video->FindProperty("Offset").GetTime().Get(), 4242);
    // An empty text is stored as the made property's setter stores it.
    const KString empty;
    // Unlike SetFileName(""), which returns false and keeps the old name, the property's setter
    // takes the empty text, and GetFileName then gives "" rather than null.
    ASSERT_TRUE(video->FindProperty("Path").SetValue(&empty, eValueKindString));
    EXPECT_STREQ(video->GetFileName(), "");
}

TEST(KDuzVideoEnumNameTest, TextsOfBothEnumerations) {
    static constexpr const char* kInterlace[] = {"Disk", "Memory", "Disk Async"};
    static constexpr const char* kAccess[] = {"None", "Fields", "Half Frame Even", "Half Frame Odd",
                                              "Full Frame Even", "Full Frame Odd",
                                              "Full Frame Even/Odd", "Full Frame Odd/Even"};
    // Valid indices are 0 to 2 for interlace mode and 0 to 7 for access mode.
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(KDuzVideoEnumName(eDuzVideoEnumInterlaceMode, i), kInterlace[i]);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(KDuzVideoEnumName(eDuzVideoEnumAccessMode, i), kAccess[i]);
    // One past the end, a negative index and the unknown enumeration id 2 all give null instead of
    // a text.
    EXPECT_EQ(KDuzVideoEnumName(eDuzVideoEnumInterlaceMode, 3), nullptr);
    EXPECT_EQ(KDuzVideoEnumName(eDuzVideoEnumAccessMode, 8), nullptr);
    EXPECT_EQ(KDuzVideoEnumName(eDuzVideoEnumAccessMode, -1), nullptr);
    EXPECT_EQ(KDuzVideoEnumName(2, 0), nullptr);
}

TEST_F(KDuzVideoTest, PathBufferGrowsOnlyForLongerNames) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    ASSERT_NE(video, nullptr);
    // Empty and null names are refused and leave the file name null.
    EXPECT_FALSE(video->SetFileName(""));
    EXPECT_FALSE(video->SetFileName(nullptr));
    EXPECT_EQ(video->GetFileName(), nullptr);

    ASSERT_TRUE(video->SetFileName("a/one.avi"));
    const char* first = video->GetFileName();
    const size_t capacity = video->GetVideoInternal()->Data().GetPathCapacity();
    // The capacity of 10 is the 9 characters of "a/one.avi" plus its terminator.
    EXPECT_EQ(capacity, 10u);
    // A name of the same length keeps the same buffer, as the equal pointers show.
    ASSERT_TRUE(video->SetFileName("b/two.avi"));
    EXPECT_EQ(video->GetFileName(), first);
    EXPECT_STREQ(video->GetFileName(), "b/two.avi");
    // The shorter "c.avi" keeps both the pointer and the capacity.
    ASSERT_TRUE(video->SetFileName("c.avi"));
    EXPECT_EQ(video->GetFileName(), first);
    EXPECT_EQ(video->GetVideoInternal()->Data().GetPathCapacity(), capacity);
    // At 22 characters plus a terminator, this name no longer fits in 10, so the buffer grows.
    ASSERT_TRUE(video->SetFileName("a/much/longer/name.avi"));
    EXPECT_STREQ(video->GetFileName(), "a/much/longer/name.avi");
    EXPECT_GT(video->GetVideoInternal()->Data().GetPathCapacity(), capacity);
    EXPECT_FALSE(video->SetFileName(""));
    EXPECT_STREQ(video->GetFileName(), "a/much/longer/name.avi");

    // The "Path" property is the same text.
    KString path;
    // The Path property reads the same text that SetFileName stored.
    ASSERT_TRUE(video->FindProperty("Path").GetValue(&path, eValueKindString));
    EXPECT_STREQ(path.Buffer(), "a/much/longer/name.avi");
}

TEST_F(KDuzVideoTest, ConnectingToATextureHandsOverItsNames) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    KDuzTexture* texture = KDuzTexture::Create(manager, "wood");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(texture, nullptr);
    video->SetFileName("maps/wood.avi");
    video->SetRelativeFileName("wood.avi");
    // Connecting copies the video's file name and relative name into the texture and gives it the
    // video's object name, "clip", as its media name.
    ASSERT_TRUE(texture->ConnectSrcObject(video));
    EXPECT_STREQ(texture->GetFileName(), "maps/wood.avi");
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.avi");
    EXPECT_STREQ(texture->GetMediaName(), "clip");

    // Both ways, once each.
    EXPECT_TRUE(texture->SetFileName("maps/oak.avi"));
    // Setting either side updates the other, and the call still returns true, so the forwarding
    // does not loop back.
    EXPECT_STREQ(video->GetFileName(), "maps/oak.avi");
    EXPECT_TRUE(video->SetFileName("maps/pine.avi"));
    EXPECT_STREQ(texture->GetFileName(), "maps/pine.avi");
    EXPECT_TRUE(texture->SetRelativeFileName("oak.avi"));
    EXPECT_STREQ(video->GetRelativeFileName(), "oak.avi");
    EXPECT_TRUE(video->SetRelativeFileName("pine.avi"));
    EXPECT_STREQ(texture->GetRelativeFileName(), "pine.avi");
}

TEST_F(KDuzVideoTest, AnEqualNameIsNotForwarded) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    KDuzTexture* texture = KDuzTexture::Create(manager, "wood");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(texture, nullptr);
    video->SetFileName("a.avi");
    ASSERT_TRUE(texture->ConnectSrcObject(video));
    // The path property changes the video's text without forwarding it, so
    // the two differ; setting the video's current text again leaves the
    // texture alone.
    const KString changed("b.avi");
    // The Path property changes only the video's text, so the texture keeps "a.avi".
    ASSERT_TRUE(video->FindProperty("Path").SetValue(&changed, eValueKindString));
    ASSERT_STREQ(video->GetFileName(), "b.avi");
    // Setting a name equal to the current one returns true but sends nothing on, and the texture
    // stays at "a.avi".
    EXPECT_TRUE(video->SetFileName("b.avi"));
    EXPECT_STREQ(texture->GetFileName(), "a.avi");
    // And a texture name equal to the video's does not call the video.
    const char* buffer = video->GetFileName();
    // The video's buffer pointer stays the same, which shows the texture did not pass an equal
    // name back to the video.
    EXPECT_TRUE(texture->SetFileName("b.avi"));
    EXPECT_EQ(video->GetFileName(), buffer);
    EXPECT_STREQ(video->GetFileName(), "b.avi");
}

TEST_F(KDuzVideoTest, ConnectingToALightSetsItsGobo) {
    KDuzVideo* video = KDuzVideo::Create(manager, "gobo");
    KDuzLight* light = KDuzLight::Create(manager, "spot");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(light, nullptr);
    video->SetFileName("gobos/leaves.bmp");
    // A light connected to the video takes its file name as well.
    ASSERT_TRUE(light->ConnectSrcObject(video));
    EXPECT_STREQ(light->GetFileName(), "gobos/leaves.bmp");
}

TEST_F(KDuzVideoTest, OnlyTheFirstTextureHearsANewName) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    KDuzTexture* first = KDuzTexture::Create(manager, "first");
    KDuzTexture* second = KDuzTexture::Create(manager, "second");
    ASSERT_TRUE(first->ConnectSrcObject(video));
    ASSERT_TRUE(second->ConnectSrcObject(video));
    // Only the first connected texture receives the new name, and the second keeps the empty text
    // it had when it connected.
    EXPECT_TRUE(video->SetFileName("x.avi"));
    EXPECT_STREQ(first->GetFileName(), "x.avi");
    EXPECT_STREQ(second->GetFileName(), "");
}

TEST_F(KDuzVideoTest, CloneSharesNamesAndValuesAndOutlivesItsSource) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    ASSERT_NE(video, nullptr);
    video->SetFileName("movie.avi");
    video->SetUseMipMap(true);
    const double speed = 2.0;
    video->FindProperty("PlaySpeed").SetValue(&speed, eValueKindDouble);

    // Clone(0) gives null and Clone(2) gives a KDuzVideo with the same name and values.
    EXPECT_EQ(video->Clone(0), nullptr);
    auto* clone = dynamic_cast<KDuzVideo*>(video->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "clip");
    EXPECT_STREQ(clone->GetFileName(), "movie.avi");
    EXPECT_TRUE(clone->GetUseMipMap());
    EXPECT_EQ(clone->FindProperty("PlaySpeed").GetDouble(), 2.0);

    // A change on either side shows on the other.
    const int width = 640;
    // A value set on the clone shows on the source, and the file name set next does the same.
    clone->FindProperty("Width").SetValue(&width, eValueKindInt);
    EXPECT_EQ(video->FindProperty("Width").GetDouble(), 640.0);
    clone->SetFileName("other.avi");
    EXPECT_STREQ(video->GetFileName(), "other.avi");

    // Destroying one leaves the other's values alive.
    video->Destroy();
    EXPECT_STREQ(clone->GetFileName(), "other.avi");
    EXPECT_EQ(clone->FindProperty("PlaySpeed").GetDouble(), 2.0);
}

TEST_F(KDuzVideoTest, EmbeddedContentSettings) {
    KDuzVideo* video = KDuzVideo::Create(manager, "clip");
    ASSERT_NE(video, nullptr);
    video->SetOriginalFormat(false);
    // The doubled backslashes are C++ escapes, so the stored text has single backslashes.
    video->SetOriginalFilename("C:\\media\\clip.avi");
    EXPECT_FALSE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFilename(), "C:\\media\\clip.avi");
    // Setting a null original filename gives empty text, not null, unlike the file name.
    video->SetOriginalFilename(nullptr);
    EXPECT_STREQ(video->GetOriginalFilename(), "");
}

}  // namespace
}  // namespace duzsdk
