/*
 * Tests the option sets carried by the DUZ readers and writers and by the 3ds, DXF, Obj, motion
 * and Collada readers and writers. Each set is a list of named, typed properties in a fixed order,
 * read and written through typed getters and setters keyed by exact name. Every test builds sets
 * on a fresh SDK manager from the fixture, changes some options, and checks what Reset, Clone and
 * the registry's GetReadOptions and GetWriteOptions leave behind. Many checks pass a fallback that
 * is the opposite of the expected value. A pass then shows the option was found, not that the
 * fallback was returned.
 */
#include "sdk/io/KDuzStreamOptions.h"

#include "sdk/base/KTimeModes.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzThumbnail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

// Gives each test its own SDK manager, so object counts asked of it cover only what that test
// creates. A fatal assertion in SetUp stops the test before its body runs.
class KDuzStreamOptionsTest : public testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        // Guards against the null that is left when SetUp's assertion failed.
        if (manager != nullptr) manager->Destroy();
    }

    // Lists option names in position order, from 0 to GetOptionCount() - 1, so comparing with a
    // list checks order as well as names.
    static std::vector<std::string> OptionNames(const KDuzStreamOptions& set) {
        std::vector<std::string> names;
        for (int i = 0; i < set.GetOptionCount(); ++i) names.emplace_back(set.GetPropertyAt(i).GetName());
        return names;
    }

    KDuzSdkManager* manager = nullptr;
};

TEST_F(KDuzStreamOptionsTest, DuzReaderSetHasItsOptionsInOrderWithDefaults) {
    KDuzStreamOptionsDuzReader* set = KDuzStreamOptionsDuzReader::Create(manager, "in");
    ASSERT_NE(set, nullptr);
    // The reader set must also answer as the base stream-options class, the type that the
    // registry's readers and writers hand out.
    EXPECT_TRUE(set->Is(KDuzClassIdOf(eDuzClassStreamOptions)));
    // Holds 24 names. MODEL COUNT sits at index 16, the position a later test addresses by number.
    const std::vector<std::string> expected = {
        "PASSWORD", "PASSWORD ENABLE", "MODEL", "TEXTURE", "MATERIAL", "MEDIA", "LINK", "SHAPE",
        "GOBO", "ANIMATION", "CHARACTER", "GLOBAL SETTINGS", "PIVOT", "TEMPLATE",
        "MERGE LAYER AND TIMEWARP", "CONSTRAINT", "MODEL COUNT", "DEVICE COUNT", "CHARACTER COUNT",
        "ACTOR COUNT", "CONSTRAINT_COUNT", "MEDIA COUNT", "CURRENT TAKE NAME", "MEMORY LIMIT"};
    EXPECT_EQ(OptionNames(*set), expected);

    // Option kinds are named by their data type: PASSWORD is text and the counts are Integer.
    EXPECT_STREQ(set->GetOption("PASSWORD").GetDataType().GetName(), "KString");
    EXPECT_STREQ(set->GetOption("MERGE LAYER AND TIMEWARP").GetLabel().Buffer(),
                 "DUZ Reader Merge Layer and Timewarp Option");
    EXPECT_STREQ(set->GetOption("MEDIA COUNT").GetLabel().Buffer(), "DUZ Reader Constraint Count");
    EXPECT_STREQ(set->GetOption("MODEL COUNT").GetDataType().GetName(), "Integer");

    // Defaults of a new set: most content switches are on, TEMPLATE and the merge option are off,
    // counts are zero, the password is empty, and there are no take records or scene info.
    EXPECT_TRUE(set->GetBoolOption("PASSWORD ENABLE"));
    EXPECT_TRUE(set->GetBoolOption("MODEL"));
    EXPECT_TRUE(set->GetBoolOption("CONSTRAINT"));
    // The fallback true would hide a missing option, so false here proves TEMPLATE exists and is
    // off.
    EXPECT_FALSE(set->GetBoolOption("TEMPLATE", true));
    EXPECT_FALSE(set->GetBoolOption("MERGE LAYER AND TIMEWARP", true));
    // The fallback -1 would show a missing option, so 0 is the stored default.
    EXPECT_EQ(set->GetIntOption("MODEL COUNT", -1), 0);
    EXPECT_STREQ(set->GetStringOption("PASSWORD", "x").Buffer(), "");
    EXPECT_EQ(set->GetTakeDescriptionCount(), 0);
    EXPECT_EQ(set->GetSceneInfo(), nullptr);
}

TEST_F(KDuzStreamOptionsTest, DuzWriterSetKeepsEmbeddedAndTemplateOffAndReaderLabels) {
    KDuzStreamOptionsDuzWriter* set = KDuzStreamOptionsDuzWriter::Create(manager, "out");
    ASSERT_NE(set, nullptr);
    // The writer set has 23 options against the reader's 24, with EMBEDDED at index 13 and
    // TEMPLATE at index 15.
    ASSERT_EQ(set->GetOptionCount(), 23);
    EXPECT_STREQ(set->GetPropertyAt(13).GetName(), "EMBEDDED");
    EXPECT_STREQ(set->GetPropertyAt(15).GetName(), "TEMPLATE");
    EXPECT_FALSE(set->GetBoolOption("EMBEDDED", true));
    EXPECT_FALSE(set->GetBoolOption("TEMPLATE", true));
    EXPECT_TRUE(set->GetBoolOption("ANIMATION"));
    // Labels name their side: PASSWORD is labelled as a writer option, while CURRENT TAKE NAME
    // carries a reader label in the writer set, which the test expects as written.
    EXPECT_STREQ(set->GetOption("PASSWORD").GetLabel().Buffer(), "DUZ Writer Password Option");
    EXPECT_STREQ(set->GetOption("CURRENT TAKE NAME").GetLabel().Buffer(),
                 "DUZ Reader Current Take Name");
}

TEST_F(KDuzStreamOptionsTest, LookupIsCaseSensitiveAndSettersCheckTheKind) {
    KDuzStreamOptionsDuzReader* set = KDuzStreamOptionsDuzReader::Create(manager, "in");
    ASSERT_NE(set, nullptr);
    // Names match exactly: the lower-case spelling and a null name both give an invalid property,
    // and a setter on an unknown name returns false.
    EXPECT_FALSE(set->GetOption("password").IsValid());
    EXPECT_FALSE(set->GetOption(nullptr).IsValid());
    EXPECT_FALSE(set->SetBoolOption("password enable", false));

    ASSERT_TRUE(set->SetStringOption("PASSWORD", "secret"));
    // A setter must match the option's kind: a bool written to the text option PASSWORD fails, and
    // the stored text stays.
    EXPECT_FALSE(set->SetBoolOption("PASSWORD", true));
    EXPECT_STREQ(set->GetStringOption("PASSWORD").Buffer(), "secret");

    EXPECT_TRUE(set->SetBoolOption("MODEL", false));
    EXPECT_FALSE(set->GetBoolOption("MODEL", true));
    // An int written to the bool option MODEL also fails. An int getter on a bool option returns
    // the caller's fallback, 7, rather than converting the value.
    EXPECT_FALSE(set->SetIntOption("MODEL", 3));
    EXPECT_EQ(set->GetIntOption("MODEL", 7), 7);
}

TEST_F(KDuzStreamOptionsTest, CopyOptionValueCopiesOnlyTheSameKind) {
    KDuzStreamOptionsDuzReader* set = KDuzStreamOptionsDuzReader::Create(manager, "in");
    ASSERT_NE(set, nullptr);
    // Index 16 in the reader's order; the assertion below stops the test if that order changes.
    const int modelCount = 16;   // "MODEL COUNT"
    ASSERT_STREQ(set->GetPropertyAt(modelCount).GetName(), "MODEL COUNT");

    // A property made on the manager outside any set, holding the text "12". Text is not
    // converted, so copying it into the Integer option fails and MODEL COUNT stays 0.
    KDuzProperty text(manager, "t", PropertyDataTypeFromName("KString"));
    const KString value("12");
    ASSERT_TRUE(text.SetValue(&value, eValueKindString));
    EXPECT_FALSE(set->CopyOptionValue(modelCount, text));
    EXPECT_EQ(set->GetIntOption("MODEL COUNT"), 0);

    // A property of the same Integer kind copies, so the option then reads 12.
    KDuzProperty number(manager, "n", PropertyDataTypeFromName("Integer"));
    const int twelve = 12;
    ASSERT_TRUE(number.SetValue(&twelve, eValueKindInt));
    EXPECT_TRUE(set->CopyOptionValue(modelCount, number));
    EXPECT_EQ(set->GetIntOption("MODEL COUNT"), 12);

    // The index must lie in 0..GetOptionCount()-1, and a default-constructed, invalid property is
    // refused too.
    EXPECT_FALSE(set->CopyOptionValue(-1, number));
    EXPECT_FALSE(set->CopyOptionValue(set->GetOptionCount(), number));
    EXPECT_FALSE(set->CopyOptionValue(modelCount, KDuzProperty()));
    // These properties were made outside any set, so the test destroys them itself.
    text.DestroyProperty();
    number.DestroyProperty();
}

TEST_F(KDuzStreamOptionsTest, ResetDeletesTakesForgetsSummaryAndRestoresDefaults) {
    KDuzStreamOptionsDuzReader* set = KDuzStreamOptionsDuzReader::Create(manager, "in");
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "info");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(info, nullptr);
    // The record is allocated here and handed to the set; a null record is refused.
    auto* take = new KDuzTakeDescription;
    take->name = "Walk";
    ASSERT_TRUE(set->AddTakeDescription(take));
    EXPECT_FALSE(set->AddTakeDescription(nullptr));
    set->SetSceneInfo(info);
    set->SetBoolOption("TEMPLATE", true);
    set->SetBoolOption("MODEL", false);
    set->SetIntOption("MODEL COUNT", 5);
    set->SetStringOption("CURRENT TAKE NAME", "Walk");

    // Reset clears the take records and the scene-info pointer, and returns each of the four
    // options changed above to its default.
    set->Reset();
    EXPECT_EQ(set->GetTakeDescriptionCount(), 0);
    EXPECT_EQ(set->GetSceneInfo(), nullptr);
    EXPECT_FALSE(set->GetBoolOption("TEMPLATE", true));
    EXPECT_TRUE(set->GetBoolOption("MODEL"));
    EXPECT_EQ(set->GetIntOption("MODEL COUNT"), 0);
    EXPECT_STREQ(set->GetStringOption("CURRENT TAKE NAME").Buffer(), "");
    // The summary is not the set's: it survives the reset.
    EXPECT_EQ(manager->GetObjectCount(KDuzSceneInfo::ClassId()), 1);
}

TEST_F(KDuzStreamOptionsTest, CloneCopiesOptionsAndOwnsItsOwnTakeRecords) {
    KDuzStreamOptionsDuzReader* set = KDuzStreamOptionsDuzReader::Create(manager, "in");
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "info");
    KDuzThumbnail* thumbnail = KDuzThumbnail::Create(manager, "thumb");
    ASSERT_NE(set, nullptr);
    auto* take = new KDuzTakeDescription;
    take->name = "Run";
    take->localStop = KTime(100);
    // The record points at a thumbnail made on the manager. The clone must copy the record while
    // sharing that pointer.
    take->SetThumbnail(thumbnail);
    set->AddTakeDescription(take);
    set->SetSceneInfo(info);
    set->SetIntOption("MODEL COUNT", 3);
    set->SetBoolOption("LINK", false);

    // Only clone type 2 gives a copy here; types 0 and 1 give null.
    EXPECT_EQ(set->Clone(0), nullptr);
    EXPECT_EQ(set->Clone(1), nullptr);
    // Clone returns the base object type, so the cast checks that the copy kept the reader class.
    auto* copy = dynamic_cast<KDuzStreamOptionsDuzReader*>(set->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "in");
    EXPECT_EQ(copy->GetIntOption("MODEL COUNT"), 3);
    EXPECT_FALSE(copy->GetBoolOption("LINK", true));
    // The scene info is shared by pointer, not copied.
    EXPECT_EQ(copy->GetSceneInfo(), info);
    ASSERT_EQ(copy->GetTakeDescriptionCount(), 1);
    // The record is a new allocation carrying the same name, stop time and thumbnail.
    EXPECT_NE(copy->GetTakeDescription(0), take);
    EXPECT_STREQ(copy->GetTakeDescription(0)->name.Buffer(), "Run");
    EXPECT_EQ(copy->GetTakeDescription(0)->localStop.Get(), 100);
    EXPECT_EQ(copy->GetTakeDescription(0)->thumbnail, thumbnail);

    // Resetting the source leaves the clone's records intact (ASan would
    // report a shared record here).
    set->Reset();
    ASSERT_EQ(copy->GetTakeDescriptionCount(), 1);
    EXPECT_STREQ(copy->GetTakeDescription(0)->name.Buffer(), "Run");
    copy->Destroy();
}

TEST_F(KDuzStreamOptionsTest, BaseSetHasNoOptionsAndClonesOnlyType2) {
    KDuzStreamOptions* set = KDuzStreamOptions::Create(manager, "plain");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetOptionCount(), 0);
    // The base set refuses type 3 as well. Type 2 gives a copy of the base class itself.
    EXPECT_EQ(set->Clone(3), nullptr);
    KDuzObject* copy = set->Clone(2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClassId(), KDuzStreamOptions::ClassId());
}

TEST_F(KDuzStreamOptionsTest, BaseResetZeroesEveryKnownType) {
    KDuzStreamOptions* set = KDuzStreamOptions::Create(manager, "plain");
    ASSERT_NE(set, nullptr);
    // Options are added to the empty base set by name and data-type name.
    set->AddOption("b", "Bool", "");
    set->AddOption("f", "Float", "");
    set->AddOption("d", "Number", "");
    set->AddOption("t", "Time", "");
    set->AddOption("v", "Vector", "");
    set->SetBoolOption("b", true);
    const float f = 2.5f;
    // Float and Vector options have no typed setter here, so values go through the property's
    // SetValue with the matching kind.
    set->GetOption("f").SetValue(&f, eValueKindFloat);
    set->SetDoubleOption("d", 4.0);
    set->SetTimeOption("t", KTime(77));
    const duzVectorTemplate3<double> v(1.0, 2.0, 3.0);
    set->GetOption("v").SetValue(&v, eValueKindDouble3);

    // Reset zeroes the Bool, Float, Number and Time options. The Vector option set to (1, 2, 3)
    // still reads 2.0 at index 1.
    set->Reset();
    EXPECT_FALSE(set->GetBoolOption("b", true));
    EXPECT_EQ(set->GetOption("f").GetDouble(), 0.0);
    EXPECT_EQ(set->GetDoubleOption("d", 1.0), 0.0);
    EXPECT_EQ(set->GetTimeOption("t").Get(), 0);
    // A type the reset does not know keeps its value.
    EXPECT_EQ(set->GetOption("v").GetDouble3()[1], 2.0);
}

// ---- the other formats ---------------------------------------------------------

struct Expectation {
    // One boolean option and the value a new set must give it.
    const char* option;
    bool value;
};

TEST_F(KDuzStreamOptionsTest, ThreeDsSetsDifferOnlyInTheEleventhOption) {
    auto* reader = KDuzStreamOptions3dsReader::Create(manager, "r");
    auto* writer = KDuzStreamOptions3dsWriter::Create(manager, "w");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // The reader's set ends with the read's memory limit, as every reader's does.
    ASSERT_EQ(reader->GetOptionCount(), 16);
    ASSERT_EQ(writer->GetOptionCount(), 15);
    EXPECT_STREQ(reader->GetPropertyAt(15).GetName(), "MEMORY LIMIT");
    // Index 10 is the one position that differs: SMOOTHGROUP in the reader, TEXUVBYPOLY in the
    // writer.
    EXPECT_STREQ(reader->GetPropertyAt(10).GetName(), "SMOOTHGROUP");
    EXPECT_STREQ(writer->GetPropertyAt(10).GetName(), "TEXUVBYPOLY");
    // Each lookup passes the opposite of the expected value as fallback, and the option name is
    // added to the failure message.
    for (const Expectation& e : {Expectation{"REFERENCENODE", false}, {"FILTER", false},
                                 {"SMOOTHGROUP", true}, {"MATERIAL", true}, {"AMBIENT LIGHT", true}})
        EXPECT_EQ(reader->GetBoolOption(e.option, !e.value), e.value) << e.option;
    EXPECT_TRUE(writer->GetBoolOption("TEXUVBYPOLY"));
    EXPECT_STREQ(writer->GetOption("AMBIENT LIGHT").GetLabel().Buffer(),
                 "3ds Writer Ambiant Light Option");
}

TEST_F(KDuzStreamOptionsTest, DxfSetsGetTheirDefaultsOnlyFromReset) {
    auto* reader = KDuzStreamOptionsDxfReader::Create(manager, "r");
    auto* writer = KDuzStreamOptionsDxfWriter::Create(manager, "w");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // Straight from Create, the DXF sets hold false where their reset defaults are true.
    EXPECT_FALSE(reader->GetBoolOption("REFERENCENODE", true));
    EXPECT_FALSE(writer->GetBoolOption("TRIANGULATE", true));
    // GetObjectDerivation reads the OBJECT DERIVATION int option, so the 2 set here shows through
    // it.
    reader->SetIntOption("OBJECT DERIVATION", 2);
    EXPECT_EQ(reader->GetObjectDerivation(), 2);

    // After Reset the table defaults apply: reference node, vertex welding, triangulation and
    // deformation are on, the derivation label is off, and derivation is 0.
    reader->Reset();
    writer->Reset();
    EXPECT_TRUE(reader->GetBoolOption("REFERENCENODE"));
    EXPECT_TRUE(reader->GetBoolOption("WELD VERTICES"));
    EXPECT_FALSE(reader->GetBoolOption("OBJECT DERIVATION LABEL", true));
    EXPECT_EQ(reader->GetObjectDerivation(), 0);
    EXPECT_TRUE(writer->GetBoolOption("TRIANGULATE"));
    EXPECT_TRUE(writer->GetBoolOption("DEFORMATION"));
}

// The sets the readers and writers make (GetReadOptions, GetWriteOptions:
// the guide's way) hold their tables' defaults, as a set reset does: a
// DXF read or write set up so behaves as one without options.
TEST_F(KDuzStreamOptionsTest, SetsFromReadersAndWritersHoldTheirTablesDefaults) {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    ASSERT_NE(registry, nullptr);
    // Clones the set that was made, resets the clone to its table defaults and compares each
    // option as text. Any option the made set leaves off its default fails under its own name.
    auto expectDefaults = [](KDuzStreamOptions* made) {
        KDuzObject* copy = made->Clone(2);
        auto* reset = dynamic_cast<KDuzStreamOptions*>(copy);
        ASSERT_NE(reset, nullptr);
        reset->Reset();
        ASSERT_EQ(made->GetOptionCount(), reset->GetOptionCount());
        for (int i = 0; i < made->GetOptionCount(); ++i) {
            SCOPED_TRACE(made->GetPropertyAt(i).GetName());
            EXPECT_STREQ(KDuzPropertyGetKString(made->GetPropertyAt(i)).Buffer(),
                         KDuzPropertyGetKString(reset->GetPropertyAt(i)).Buffer());
        }
        // Only the clone is destroyed here; the caller destroys the set that was made.
        reset->Destroy();
    };
    int sets = 0;
    // Walks every registered writer by index.
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        SCOPED_TRACE(registry->GetWriterEntry(i)->extension);
        std::unique_ptr<KDuzWriter> writer(registry->CreateWriter(manager, nullptr, i));
        ASSERT_NE(writer, nullptr);
        // The set is checked and destroyed within the iteration, before the writer's unique_ptr
        // releases the writer.
        KDuzStreamOptions* made = writer->GetWriteOptions();
        ASSERT_NE(made, nullptr);
        expectDefaults(made);
        made->Destroy();
        ++sets;
    }
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
        // Readers that make their set from the open file are left out here.
        KDuzStreamOptions* made = reader != nullptr ? reader->GetReadOptions(false) : nullptr;
        if (made == nullptr) continue;
        SCOPED_TRACE(registry->GetReaderEntry(i)->extension);
        expectDefaults(made);
        // DXF reader sets must already hold the true defaults that plain Create lacks (see the DXF
        // test above). Here they are read with false as the fallback.
        if (dynamic_cast<KDuzStreamOptionsDxfReader*>(made) != nullptr) {
            EXPECT_TRUE(made->GetBoolOption("WELD VERTICES", false));
            EXPECT_TRUE(made->GetBoolOption("REFERENCENODE", false));
        }
        made->Destroy();
        ++sets;
    }
    // At least 8 sets, readers and writers together, must have been checked, so a nearly empty
    // registry cannot pass.
    EXPECT_GE(sets, 8);
    // The DXF writer's set triangulates, as an export without options does.
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        // Only writers registered under the extension dxf.
        if (std::string(registry->GetWriterEntry(i)->extension) != "dxf") continue;
        std::unique_ptr<KDuzWriter> writer(registry->CreateWriter(manager, nullptr, i));
        KDuzStreamOptions* made = writer->GetWriteOptions();
        EXPECT_TRUE(made->GetBoolOption("TRIANGULATE", false));
        made->Destroy();
    }
}

TEST_F(KDuzStreamOptionsTest, ObjSetsDefaults) {
    auto* reader = KDuzStreamOptionsObjReader::Create(manager, "r");
    auto* writer = KDuzStreamOptionsObjWriter::Create(manager, "w");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // Unlike DXF, the Obj sets have their defaults from Create: reference node and deformation on,
    // triangulation off.
    EXPECT_TRUE(reader->GetBoolOption("REFERENCENODE"));
    EXPECT_FALSE(writer->GetBoolOption("TRIANGULATE", true));
    EXPECT_TRUE(writer->GetBoolOption("DEFORMATION"));
    EXPECT_STREQ(writer->GetOption("TRIANGULATE").GetLabel().Buffer(), "Object Writer Triangulate Option");
}

TEST_F(KDuzStreamOptionsTest, ClonesKeepTheirClassAndOptionValues) {
    // Ten sets, a reader and a writer for each of five formats. They are named a to j so the trace
    // tells them apart.
    KDuzStreamOptions* sets[] = {
        KDuzStreamOptionsMotionReader::Create(manager, "a"), KDuzStreamOptionsMotionWriter::Create(manager, "b"),
        KDuzStreamOptions3dsReader::Create(manager, "c"),    KDuzStreamOptions3dsWriter::Create(manager, "d"),
        KDuzStreamOptionsDxfReader::Create(manager, "e"),    KDuzStreamOptionsDxfWriter::Create(manager, "f"),
        KDuzStreamOptionsObjReader::Create(manager, "g"),    KDuzStreamOptionsObjWriter::Create(manager, "h"),
        KDuzStreamOptionsColladaReader::Create(manager, "i"), KDuzStreamOptionsColladaWriter::Create(manager, "j"),
    };
    for (KDuzStreamOptions* set : sets) {
        ASSERT_NE(set, nullptr);
        SCOPED_TRACE(set->GetName());
        // Flip the first option so that the copy shows it was copied.
        KDuzProperty first = set->GetPropertyAt(0);
        // The first option is negated if it is boolean, otherwise set to the text "take". A copy
        // that only held defaults would then fail the value check.
        if (first.GetValueKind() == eValueKindBool) {
            set->SetBoolOption(first.GetName(), !set->GetBoolOption(first.GetName()));
        } else {
            set->SetStringOption(first.GetName(), "take");
        }
        // These classes refuse clone type 1 as well.
        EXPECT_EQ(set->Clone(1), nullptr);
        KDuzObject* object = set->Clone(2);
        ASSERT_NE(object, nullptr);
        auto* copy = dynamic_cast<KDuzStreamOptions*>(object);
        ASSERT_NE(copy, nullptr);
        // The copy keeps the exact class, the name, the option count and each option's value,
        // compared with ValueEquals position by position.
        EXPECT_EQ(copy->GetClassId(), set->GetClassId());
        EXPECT_STREQ(copy->GetName(), set->GetName());
        ASSERT_EQ(copy->GetOptionCount(), set->GetOptionCount());
        for (int i = 0; i < set->GetOptionCount(); ++i)
            EXPECT_TRUE(copy->GetPropertyAt(i).ValueEquals(set->GetPropertyAt(i))) << i;
    }
}

TEST_F(KDuzStreamOptionsTest, MotionResetDestroysAnOwnedSceneOnly) {
    auto* set = KDuzStreamOptionsMotionReader::Create(manager, "m");
    ASSERT_NE(set, nullptr);
    // 19 options. Time mode and frame rate follow the global time mode at creation.
    EXPECT_EQ(set->GetOptionCount(), 19);
    EXPECT_EQ(set->GetTimeMode(), KTimeGetGlobalTimeMode());
    EXPECT_EQ(set->GetDoubleOption("FRAME RATE"), KTimeGetFrameRate(KTimeGetGlobalTimeMode()));

    const KClassId thumbnails = KDuzThumbnail::ClassId();
    KDuzThumbnail* kept = KDuzThumbnail::Create(manager, "kept");
    // A scene the set does not own: Reset drops the pointer, but the thumbnail survives, so the
    // count stays 1.
    set->SetAsfScene(kept);
    set->Reset();
    EXPECT_EQ(set->GetAsfScene(), nullptr);
    EXPECT_EQ(manager->GetObjectCount(thumbnails), 1);

    // A new thumbnail, marked as owned, is destroyed by Reset, so the count stays 1 with only
    // "kept" left. Reset also clears the owned flag and returns the time mode from ePal to the
    // global one.
    set->SetAsfScene(KDuzThumbnail::Create(manager, "owned"));
    set->SetBoolOption("ASF SCENE OWNED", true);
    set->SetTimeMode(ePal);
    set->Reset();
    EXPECT_EQ(manager->GetObjectCount(thumbnails), 1);
    EXPECT_FALSE(set->GetBoolOption("ASF SCENE OWNED", true));
    EXPECT_EQ(set->GetTimeMode(), KTimeGetGlobalTimeMode());

    // Owned and null: nothing to destroy.
    set->SetBoolOption("ASF SCENE OWNED", true);
    set->Reset();
    EXPECT_EQ(manager->GetObjectCount(thumbnails), 1);
}

TEST_F(KDuzStreamOptionsTest, MotionCloneSharesTheSceneWithoutOwningIt) {
    auto* set = KDuzStreamOptionsMotionWriter::Create(manager, "m");
    ASSERT_NE(set, nullptr);
    set->SetAsfScene(KDuzThumbnail::Create(manager, "asf"));
    set->SetBoolOption("ASF SCENE OWNED", true);
    set->SetTimeMode(ePal);
    // The clone shares the scene pointer and copies the time mode, but its owned flag is false.
    // The copy's Reset therefore leaves the thumbnail (count 1), and only the source's Reset
    // destroys it (count 0).
    auto* copy = dynamic_cast<KDuzStreamOptionsMotionWriter*>(set->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAsfScene(), set->GetAsfScene());
    EXPECT_EQ(copy->GetTimeMode(), static_cast<int>(ePal));
    EXPECT_FALSE(copy->GetBoolOption("ASF SCENE OWNED", true));
    copy->Reset();
    EXPECT_EQ(manager->GetObjectCount(KDuzThumbnail::ClassId()), 1);
    set->Reset();
    EXPECT_EQ(manager->GetObjectCount(KDuzThumbnail::ClassId()), 0);
}

TEST_F(KDuzStreamOptionsTest, ColladaReaderSetTimeMode) {
    auto* set = KDuzStreamOptionsColladaReader::Create(manager, "c");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDoubleOption("FRAME RATE"), 30.0);
    // A new set runs at 30 frames a second, and its mode is the one found for 30.0 within 0.001.
    EXPECT_EQ(set->GetTimeMode(), static_cast<int>(KTimeModeFromFrameRate(30.0, 0.001)));

    struct Case {
        int mode;
        double rate;
        int expectedMode;
        double expectedRate;
    };
    // Each case gives mode and rate, then the expected mode and rate. With mode 0 the rate picks
    // the mode: 24 gives eFrames24, and 17 matches none, so the mode stays 0 at rate 17. A named
    // mode wins over the rate: ePal with 99 gives 25. Mode 0 with rate 0 falls back to the global
    // mode and its rate.
    const Case cases[] = {
        {0, 24.0, eFrames24, 24.0},
        {0, 17.0, 0, 17.0},
        {ePal, 99.0, ePal, 25.0},
        {0, 0.0, KTimeGetGlobalTimeMode(), KTimeGetFrameRate(KTimeGetGlobalTimeMode())},
    };
    for (const Case& c : cases) {
        // SetTimeMode returns true in every case, even for the unmatched rate and the zero rate.
        EXPECT_TRUE(set->SetTimeMode(c.mode, c.rate));
        EXPECT_EQ(set->GetTimeMode(), c.expectedMode) << c.rate;
        EXPECT_DOUBLE_EQ(set->GetDoubleOption("FRAME RATE"), c.expectedRate) << c.rate;
    }
}

TEST_F(KDuzStreamOptionsTest, ColladaWriterFramePeriod) {
    auto* set = KDuzStreamOptionsColladaWriter::Create(manager, "c");
    ASSERT_NE(set, nullptr);
    // A new set runs at 30 frames a second.
    EXPECT_EQ(set->GetFramePeriod().Get(), KTime::kTicksPerSecond / 30);
    set->SetTimeMode(ePal);
    // PAL gives 25 frames a second.
    EXPECT_EQ(set->GetFramePeriod().Get(), KTime::kTicksPerSecond / 25);

    // Mode 0 hands control to the frame-rate option: 17 gives a period of one seventeenth of a
    // second, built here through SetSecondDouble.
    set->SetTimeMode(0);
    set->SetDoubleOption("FRAME RATE", 17.0);
    KTime expected;
    expected.SetSecondDouble(1.0 / 17.0);
    EXPECT_EQ(set->GetFramePeriod().Get(), expected.Get());

    // Unusable rates fall back to 30 frames a second.
    KTime thirtieth;
    thirtieth.SetSecondDouble(1.0 / 30.0);
    // Zero and a negative rate both give the 1/30 s period.
    for (double rate : {0.0, -5.0}) {
        set->SetDoubleOption("FRAME RATE", rate);
        EXPECT_EQ(set->GetFramePeriod().Get(), thirtieth.Get()) << rate;
    }
}

}  // namespace
}  // namespace duzsdk
