/*
 * Checks the IDuzObject reader against the SDK's object model: the interfaces it answers, the held
 * object it may own, its name map with short names and "&...&" suffixes, and how it fills a
 * KDuzObject's properties from a Properties60 block or from a versioned Properties block. The
 * fixture gives each test a fresh manager and reader. OpenBody writes a small ASCII file and
 * leaves the reader inside its "Obj" block, which ReadProperties expects as its starting point.
 * The last test, without the fixture, extracts an embedded file and looks for it among the
 * temporary files.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/base/KTemporaryFileManager.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KProperty.h"
#include "sdk/base/KStringList.h"
#include "tests/io/DuzTestSupport.h"

using namespace duzsdk;
using duztest::TempFolder;
using duztest::WriteText;

namespace {

class IDuzObjectTest : public ::testing::Test {
protected:
    // The manager is created before the reader so that MakeObject can use it in every test.
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        file = IDuzObject::Create();
        ASSERT_NE(file, nullptr);
    }
    // Tears down in the reverse of SetUp's order: the reader first, then the manager.
    void TearDown() override {
        file->Destroy();
        manager->Destroy();
    }

    // Objects are made with the fixture's manager; no test destroys them itself.
    KDuzObject* MakeObject(const char* name) { return KDuzObject::Create(manager, name); }

    // Opens a file holding "Obj: { <body> }" and enters the block.
    void OpenBody(const std::string& body) {
        // Every call writes the same path, so a test that opens a second body replaces the first
        // file.
        const std::string path = folder.File("props.duz");
        WriteText(path, "; DUZ 6.1.0 project file\nObj:  {\n" + body + "}\n");
        // On failure the reader's last error text is printed with the assertion.
        ASSERT_TRUE(file->ProjectOpen(path.c_str())) << file->GetLastErrorString();
        // Entering "Obj" and then its block puts the reader where ReadProperties looks for the
        // property block.
        ASSERT_TRUE(file->FieldReadBegin("Obj"));
        ASSERT_TRUE(file->FieldReadBlockBegin());
    }

    // Returns null when the internal object has no property of that name, which the tests use to
    // show an entry made nothing.
    KProperty* Internal(KDuzObject* object, const char* name) {
        return object->GetInternalObject()->FindPropertyByName(name);
    }

    TempFolder folder;
    KDuzSdkManager* manager = nullptr;
    IDuzObject* file = nullptr;
};

TEST_F(IDuzObjectTest, InterfacesAndHeldObject) {
    // The casts matter: with several bases, a base subobject's address can differ from the
    // object's own, so each expected pointer is that base's address. Ids 0 and 1002 give the same
    // interface; id 7 gives none.
    EXPECT_EQ(file->GetInterface(0), static_cast<void*>(static_cast<IKObject*>(file)));
    EXPECT_EQ(file->GetInterface(1002), file->GetInterface(0));
    EXPECT_EQ(file->GetInterface(51), static_cast<void*>(static_cast<IFBObjectHolder*>(file)));
    EXPECT_EQ(file->GetInterface(7), nullptr);
    // The format flag starts cleared; the tests set it before reading a versioned Properties
    // block.
    EXPECT_FALSE(file->GetPropertyFormatFlag());
    file->SetPropertyFormatFlag(true);
    EXPECT_TRUE(file->GetPropertyFormatFlag());

    // An owned held object goes with its holder; a borrowed one stays.
    IDuzObject* owned = IDuzObject::Create();
    IDuzObject* borrowed = IDuzObject::Create();
    file->SetHeldObject(owned, true);
    EXPECT_EQ(file->GetHeldObject(), owned);
    file->SetHeldObject(borrowed, false);   // releases and destroys `owned`
    EXPECT_EQ(file->GetHeldObject(), borrowed);
    // The holder is cleared before `borrowed` is destroyed, so it keeps no pointer to a freed
    // object.
    file->SetHeldObject(nullptr, false);
    borrowed->Destroy();
}

// Lookups are case sensitive, and a short name is the part after "::". A "&...&" suffix is dropped
// both when mapping and when looking up, so "Model::Ball&9.9&" finds the object mapped as
// "Model::Ball&1.2&". Text after the closing "&", or a name without "::", keeps its suffix and
// finds nothing.
TEST_F(IDuzObjectTest, NameMapSuffixShortNameAndCase) {
    KDuzObject* cube = MakeObject("Cube");
    KDuzObject* ball = MakeObject("Ball");
    file->MapObjectName("Model::Cube", cube);
    file->MapObjectName("Model::Ball&1.2&", ball);
    file->MapObjectName("Plain", ball);

    struct Case {
        const char* name;
        KDuzObject* expected;
    } cases[] = {
        {"Model::Cube", cube},       {"Cube", cube},        {"model::cube", nullptr},
        {"Model::Ball", ball},       {"Model::Ball&9.9&", ball}, {"Ball", ball},
        {"Model::Ball&1.2&x", nullptr}, {"Plain", ball},    {"Plain&1.2&", nullptr},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file->FindObjectByName(c.name), c.expected);
    }
    // The first object mapped under a name keeps it.
    file->MapObjectName("Model::Cube", ball);
    EXPECT_EQ(file->FindObjectByName("Model::Cube"), cube);

    // Unmapping reports whether the name was present, so a second call returns false.
    EXPECT_TRUE(file->UnmapObjectName("Model::Cube"));
    EXPECT_FALSE(file->UnmapObjectName("Model::Cube"));
    EXPECT_EQ(file->FindObjectByName("Model::Cube"), nullptr);
    // A null name finds nothing, and mapping under a null name must be accepted without failing.
    EXPECT_EQ(file->FindObjectByName(nullptr), nullptr);
    file->MapObjectName(nullptr, cube);
}

// Names mapped and forgotten before the map is first asked leave it as if
// each had gone in or out at once: the first object keeps a name, a short
// name is the object's name when it was mapped, and a name is forgotten
// only where it finds the object given.
TEST_F(IDuzObjectTest, NamesTakenDownBeforeTheMapIsAskedReadAsMappedAtOnce) {
    KDuzObject* cube = MakeObject("Cube");
    KDuzObject* ball = MakeObject("Ball");
    file->MapObjectName("Model::Cube", cube);
    cube->SetName("Renamed");
    file->MapObjectName("Model::Ball", ball);
    file->ForgetObjectName("Model::Ball", cube);
    file->ForgetObjectName("Cube", cube);
    file->MapObjectName("Model::Cube", ball);
    file->ForgetObjectName("Model::Cube");
    file->MapObjectName("Model::Cube", ball);
    file->ForgetObjectName(nullptr);
    file->MapObjectName(nullptr, cube);

    const struct {
        const char* name;
        KDuzObject* expected;
    } cases[] = {
        {"Model::Cube", ball}, {"Cube", nullptr}, {"Renamed", nullptr}, {"Model::Ball", ball}, {"Ball", ball},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file->FindObjectByName(c.name), c.expected);
    }
    // The three names are "Model::Cube", "Model::Ball" and "Ball"; forgetting "Ball" below brings
    // the count to 2.
    EXPECT_EQ(file->GetMappedNameCount(), 3);
    // Taken down after the map was asked, the same.
    file->ForgetObjectName("Ball", ball);
    EXPECT_FALSE(file->UnmapObjectName("Ball"));
    EXPECT_EQ(file->GetMappedNameCount(), 2);
}

TEST_F(IDuzObjectTest, SuffixRuleNeedsSeparatorAndShape) {
    KString stripped;
    // The suffix rule needs a "::" separator and a closed "&...&" of the right shape. Here "&123&"
    // is stripped, while "&12&", an unclosed "&1234" and a name without "::" are refused, and so
    // is null.
    EXPECT_TRUE(KDuzStripObjectNameSuffix("A::B&123&", stripped));
    EXPECT_STREQ(stripped.Buffer(), "A::B");
    for (const char* name : std::initializer_list<const char*>{"AB&123&", "A::B&12&", "A::B&1234", "&12&", nullptr}) {
        SCOPED_TRACE(name != nullptr ? name : "null");
        EXPECT_FALSE(KDuzStripObjectNameSuffix(name, stripped));
    }
}

TEST_F(IDuzObjectTest, Properties60CreatesAndFillsProperties) {
    KDuzObject* object = MakeObject("Thing");
    // Each entry gives a name, a type, a flag text and its values. A type the SDK does not know is
    // skipped, and the rest of the block is still read.
    OpenBody(
        "    Properties60:  {\n"
        "        Property: \"Count\", \"int\", \"\", 7\n"
        "        Property: \"Scale\", \"double\", \"+\", 2.5\n"
        "        Property: \"Label\", \"KString\", \"\", \"hello\"\n"
        "        Property: \"Tint\", \"ColorRGB\", \"\", 0.1, 0.2, 0.3\n"
        "        Property: \"Flag\", \"bool\", \"\", 5\n"
        "        Property: \"Speed\", \"Number\", \"A\", 4.5\n"
        "        Property: \"Limit\", \"double\", \"U\", 1.5, -1, 10\n"
        "        Property: \"Mode\", \"enum\", \"U\", 1, \"Alpha\"\n"
        "        Property: \"Bogus\", \"NoSuchType\", \"\", 1\n"
        "    }\n");
    // Returns true even though the block holds an entry of unknown type.
    EXPECT_TRUE(file->ReadProperties(object));

    KProperty* count = Internal(object, "Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetInt(), 7);
    EXPECT_TRUE(count->TestFlags(128));   // made for the block, not a user property

    KProperty* scale = Internal(object, "Scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_DOUBLE_EQ(scale->GetDouble(), 2.5);
    // The "+" flag text sets property flag 8.
    EXPECT_TRUE(scale->TestFlags(8));

    KProperty* label = Internal(object, "Label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->ToString().Buffer(), "hello");

    KProperty* tint = Internal(object, "Tint");
    ASSERT_NE(tint, nullptr);
    double rgb[4] = {};
    ASSERT_TRUE(tint->GetDoubles(rgb));
    EXPECT_DOUBLE_EQ(rgb[0], 0.1);
    EXPECT_DOUBLE_EQ(rgb[2], 0.3);

    KProperty* flag = Internal(object, "Flag");
    ASSERT_NE(flag, nullptr);
    // A bool entry with value 5 is stored as 1.
    EXPECT_EQ(flag->GetInt(), 1);

    KProperty* speed = Internal(object, "Speed");
    ASSERT_NE(speed, nullptr);
    // The "A" flag text sets info flag 2 and still reads the value.
    EXPECT_TRUE(speed->TestInfoFlag2());
    EXPECT_DOUBLE_EQ(speed->GetDouble(), 4.5);

    KProperty* limit = Internal(object, "Limit");
    ASSERT_NE(limit, nullptr);
    // With "U", the two values after the first are taken as the minimum and maximum: here 1.5,
    // with a range of -1 to 10. This property does not carry flag 128.
    EXPECT_TRUE(limit->TestInfoFlag64());
    EXPECT_FALSE(limit->TestFlags(128));
    EXPECT_DOUBLE_EQ(limit->GetMin(), -1.0);
    EXPECT_DOUBLE_EQ(limit->GetMax(), 10.0);

    KProperty* mode = Internal(object, "Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetInt(), 1);
    // An enum entry takes its value and then its item names.
    EXPECT_STREQ(mode->GetEnumItem(0), "Alpha");

    // An unknown type makes no property, and the block goes on past it.
    EXPECT_EQ(Internal(object, "Bogus"), nullptr);
    // The public object sees the new properties.
    EXPECT_TRUE(object->FindProperty("Count").IsValid());
}

// Without "Property:" keys, each field's own name becomes the property name, followed by the type,
// the flags and the value.
TEST_F(IDuzObjectTest, Properties60WithoutPropertyFieldsTakesEachField) {
    KDuzObject* object = MakeObject("Thing");
    OpenBody(
        "    Properties60:  {\n"
        "        Width: \"double\", \"\", 3.25\n"
        "        Steps: \"int\", \"\", 12\n"
        "    }\n");
    EXPECT_TRUE(file->ReadProperties(object));
    ASSERT_NE(Internal(object, "Width"), nullptr);
    EXPECT_DOUBLE_EQ(Internal(object, "Width")->GetDouble(), 3.25);
    ASSERT_NE(Internal(object, "Steps"), nullptr);
    EXPECT_EQ(Internal(object, "Steps")->GetInt(), 12);
}

TEST_F(IDuzObjectTest, Properties60ToleratesShortAndRepeatedEntries) {
    KDuzObject* object = MakeObject("Thing");
    // Counted before opening, so the final check counts only what the block adds.
    const int before = object->GetInternalObject()->GetPropertyCount();
    OpenBody(
        "    Properties60:  {\n"
        "        Property: \n"
        "        Property: \"\", \"int\", \"\", 3\n"
        "        Property: \"OnlyName\"\n"
        "        Property: \"NoValue\", \"double\", \"\"\n"
        "        Property: \"Twice\", \"int\", \"\", 1\n"
        "        Property: \"Twice\", \"int\", \"\", 2\n"
        "        Property: \"Ranged\", \"double\", \"U\", 1\n"
        "    }\n");
    EXPECT_TRUE(file->ReadProperties(object));
    ASSERT_NE(Internal(object, "Twice"), nullptr);
    EXPECT_EQ(Internal(object, "Twice")->GetInt(), 2);
    EXPECT_EQ(Internal(object, "Twice 0"), nullptr);
    ASSERT_NE(Internal(object, "NoValue"), nullptr);
    EXPECT_NE(Internal(object, "Ranged"), nullptr);
    // Nameless entries and one without a type make nothing.
    EXPECT_EQ(object->GetInternalObject()->GetPropertyCount(), before + 3);
}

TEST_F(IDuzObjectTest, MissingBlockIsNoError) {
    KDuzObject* object = MakeObject("Thing");
    // The block holds no property block at all.
    OpenBody("    Other: 1\n");
    const int before = object->GetInternalObject()->GetPropertyCount();
    EXPECT_TRUE(file->ReadProperties(object));
    // With the flag set, the reader looks for the other block form, which is absent too, and still
    // succeeds.
    file->SetPropertyFormatFlag(true);
    EXPECT_TRUE(file->ReadProperties(object));
    EXPECT_EQ(object->GetInternalObject()->GetPropertyCount(), before);
    // A null object is the one case reported as a failure.
    EXPECT_FALSE(file->ReadProperties(nullptr));
}

TEST_F(IDuzObjectTest, Version5BlockReadsListedPropertiesOnly) {
    KDuzObject* object = MakeObject("Thing");
    KObject* internal = object->GetInternalObject();
    KProperty* count = internal->CreateProperty("Count", eKPropInt, nullptr, false, false, nullptr, false);
    KProperty* size = internal->CreateProperty("Size", eKPropDouble, nullptr, false, false, nullptr, false);
    KProperty* skipped = internal->CreateProperty("Skipped", eKPropInt, nullptr, false, false, nullptr, false);
    KProperty* matrix = internal->CreateProperty("M", eKPropMatrix, nullptr, false, false, nullptr, false);
    ASSERT_TRUE(count && size && skipped && matrix);
    // A property with flag 16 is left unread, so Skipped keeps 0 below.
    skipped->SetFlags(16, true);
    file->SetPropertyFormatFlag(true);
    OpenBody(
        "    Properties:  {\n"
        "        Version: 100\n"
        "        Count: 42\n"
        "        Size: 0.5\n"
        "        Skipped: 9\n"
        "        M: 1\n"
        "    }\n");
    // Only the properties in the list are read from the block, and only when its Version is at
    // least 100.
    EXPECT_TRUE(file->ReadProperties({count, size, skipped, matrix}, internal));
    EXPECT_EQ(count->GetInt(), 42);
    EXPECT_DOUBLE_EQ(size->GetDouble(), 0.5);
    EXPECT_EQ(skipped->GetInt(), 0);
    // A type the layout cannot hold is reported, not read.
    EXPECT_NE(file->GetLastDiagnostic().Find("Unsupported property type: 18"), -1);
}

TEST_F(IDuzObjectTest, Version5BlockBelowVersion100IsIgnored) {
    KDuzObject* object = MakeObject("Thing");
    KObject* internal = object->GetInternalObject();
    KProperty* count = internal->CreateProperty("Count", eKPropInt, nullptr, false, false, nullptr, false);
    file->SetPropertyFormatFlag(true);
    OpenBody("    Properties:  {\n        Version: 99\n        Count: 42\n    }\n");
    // Below version 100 the block is skipped but the call still succeeds, leaving Count at 0.
    EXPECT_TRUE(file->ReadProperties({count}, internal));
    EXPECT_EQ(count->GetInt(), 0);
}

}  // namespace

namespace {

TEST(IDuzObjectMedia, ExtractedFileIsListedAsTemporary) {
    TempFolder folder;
    WriteText(folder.File("tex.png"), "image bytes");
    const std::string path = folder.File("media.duz");
    {
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
        duz.FieldWriteBegin("Media");
        duz.FieldWriteString("tex.png");
        ASSERT_TRUE(duz.FieldWriteEmbeddedFile(folder.File("tex.png").c_str(), "tex.png"));
        duz.FieldWriteEnd();
        duz.ProjectClose();
    }
    IDuzObject* file = IDuzObject::Create();
    ASSERT_TRUE(file->ProjectOpen(path.c_str())) << file->GetLastErrorString();
    ASSERT_TRUE(file->FieldReadBegin("Media"));
    // The extraction target is built from the name stored in the field, inside the temporary
    // folder.
    KString fileName = folder.File(file->FieldReadString()).c_str();
    KString relative;
    bool extracted = false;
    KDuz* asFieldFile = file;   // through the field file's own slot
    ASSERT_TRUE(asFieldFile->FieldReadEmbeddedFile(fileName, relative, nullptr, &extracted));
    file->FieldReadEnd();
    EXPECT_TRUE(extracted);

    KTemporaryFileManager* files = KTemporaryFileManager::GetInstance();
    bool listed = false;
    // Succeeds if any registered temporary file has exactly the extracted path.
    for (int i = 0; i < files->GetFileCount(); ++i) {
        if (files->GetFile(i)->path.EqualsString(fileName)) listed = true;
    }
    EXPECT_TRUE(listed);
    // Without the fixture, the reader is destroyed here by the test.
    file->Destroy();
}

}  // namespace
