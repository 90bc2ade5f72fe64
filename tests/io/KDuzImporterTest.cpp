/*
 * Checks KDuzImporter against a fake reader registered for the extension "fake", whose answers
 * come from the global gScript and which records what the importer passed it. SetUp resets
 * gScript, creates a manager, registers FakeFactory and FakeInfo, and points the registry's first
 * DUZ reader index at them; TearDown restores that index and destroys the manager. Each test sets
 * gScript fields, calls Initialize or Import, and checks the importer's error id and text plus the
 * counters the fake wrote. A last test checks that the registry exists only while some manager is
 * alive.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "tests/io/DuzTestSupport.h"

using namespace duzsdk;

namespace {

// What the fake reader of the test format does; reset by every test.
struct FakeScript {
    // When false, FakeFactory returns null, as if no reader took the file.
    bool makeReader = true;
    bool openResult = true;
    // Error id that FileOpen sets when openResult is false.
    int openError = -1;
    // Version that GetVersion reports; a major of 7 makes the importer refuse the file.
    int major = 6, minor = 1, revision = 0;
    bool resolution = false;
    bool readResult = true;
    int readError = -1;
    // Number of take descriptions GetReadOptions adds, named "Take 0" up to "Take n-1".
    int takeCount = 2;
    bool withSummary = true;
    // Counters and records written by the fake, so tests can see how often and with what the
    // importer called it; lastReadTakeCount is -1 when Read got options that are not
    // KDuzStreamOptionsDuzReader.
    int optionCalls = 0;
    int readCalls = 0;
    int lastReadTakeCount = -1;
    KDuzStreamOptions* lastReadOptions = nullptr;
};
// Global because FakeFactory is a plain function pointer with no context argument; SetUp
// overwrites it with defaults before every test.
FakeScript gScript;

class FakeReader : public KDuzReader {
public:
    using KDuzReader::KDuzReader;
    void GetVersion(int& major, int& minor, int& revision) override {
        major = gScript.major;
        minor = gScript.minor;
        revision = gScript.revision;
    }
    // The path is ignored; on failure the id and the text "reader says no" are set, and
    // OpenFailureMapsReaderErrors expects the importer to pass that text on.
    bool FileOpen(const char*) override {
        if (gScript.openResult) return true;
        mError.SetLastErrorWithText(gScript.openError, "reader says no");
        return false;
    }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return true; }
    // Each call makes a new KDuzStreamOptionsDuzReader and counts itself; with the default
    // takeCount of 2, the current take "Take 1" names the second take.
    KDuzStreamOptions* GetReadOptions(bool) override {
        ++gScript.optionCalls;
        auto* options = KDuzStreamOptionsDuzReader::Create(mManager, "");
        for (int i = 0; i < gScript.takeCount; ++i) {
            auto* take = new KDuzTakeDescription;
            take->name = KStringConcatInt(KString("Take "), i);
            options->AddTakeDescription(take);
        }
        options->SetStringOption("CURRENT TAKE NAME", "Take 1");
        if (gScript.withSummary) {
            // The summary's title "From file" is what tests later find in the scene's info after a
            // successful import.
            mSummary = KDuzSceneInfo::Create(mManager, "");
            mSummary->title = "From file";
            options->SetSceneInfo(mSummary);
        }
        return options;
    }
    // Records the options pointer and, through dynamic_cast, their take count; plain
    // KDuzStreamOptions give a null cast and so -1.
    bool Read(KDuzScene*, KDuzStreamOptions* options) override {
        ++gScript.readCalls;
        gScript.lastReadOptions = options;
        auto* duz = dynamic_cast<KDuzStreamOptionsDuzReader*>(options);
        gScript.lastReadTakeCount = duz != nullptr ? duz->GetTakeDescriptionCount() : -1;
        mMessageText = "read note";
        // The message text is set on every read; the error only when the read is scripted to fail.
        if (!gScript.readResult) mError.SetLastError(gScript.readError);
        return gScript.readResult;
    }
    bool GetDefaultRenderResolution(KString& camera, KString& mode, double& width,
                                    double& height) override {
        if (!gScript.resolution) return false;
        camera = "Producer Perspective";
        mode = "Fixed Resolution";
        width = 640.0;
        height = 480.0;
        return true;
    }

private:
    KDuzSceneInfo* mSummary = nullptr;
};

// The third argument is ignored; every call makes a new reader unless gScript says none.
KDuzReader* FakeFactory(KDuzSdkManager* manager, KDuzImporter*, int) {
    return gScript.makeReader ? new FakeReader(manager) : nullptr;
}

// Answers registry queries with null-terminated extension and description lists and a flag; all
// three are static, so the returned pointers stay valid after return, and unknown requests get
// null.
const void* FakeInfo(int request, int) {
    static const char* const extensions[] = {"fake", nullptr};
    static const char* const descriptions[] = {"Fake (*.fake)", nullptr};
    static const unsigned char flag = 1;
    switch (request) {
        case eDuzFormatInfoExtensions: return extensions;
        case eDuzFormatInfoDescriptions: return descriptions;
        case eDuzFormatInfoFlag: return &flag;
        default: return nullptr;
    }
}

class ImporterTest : public ::testing::Test {
protected:
    // The manager comes before the registry lookup, because the registry exists only while a
    // manager lives.
    void SetUp() override {
        gScript = FakeScript();
        manager = KDuzSdkManager::Create();
        KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        ASSERT_NE(registry, nullptr);
        // Saved so TearDown can restore it; otherwise later tests would still start from the fake
        // reader.
        savedFirst = registry->GetFirstDuzReaderIndex();
        int first = -1;
        // RegisterReaders writes the index of the first newly registered reader into first.
        ASSERT_TRUE(registry->RegisterReaders(&FakeFactory, &FakeInfo, &first, nullptr));
        registry->SetFirstDuzReaderIndex(first);
        importer = KDuzImporter::Create(manager, "");
        ASSERT_NE(importer, nullptr);
        scene = KDuzScene::Create(manager, "");
    }
    void TearDown() override {
        // Restored before the manager is destroyed, while the registry still exists.
        KDuzFormatRegistry::Get()->SetFirstDuzReaderIndex(savedFirst);
        manager->Destroy();
    }

    KDuzSdkManager* manager = nullptr;
    KDuzImporter* importer = nullptr;
    KDuzScene* scene = nullptr;
    int savedFirst = -1;
};

// Both Import before any Initialize and Initialize with an empty name give eUninitializedFilename.
TEST_F(ImporterTest, NeedsAFileName) {
    EXPECT_FALSE(importer->Import(scene));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eUninitializedFilename);
    EXPECT_FALSE(importer->Initialize(""));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eUninitializedFilename);
    EXPECT_STREQ(importer->GetLastErrorString(),
                 "Uninitialized filename, use method Initialize(char* pFilename) first");
}

TEST_F(ImporterTest, OpenFailureMapsReaderErrors) {
    struct Case {
        int readerError;
        int importerError;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 9}, {7, 7}};
    // The file is there: the reader's error and text stand.
    duztest::TempFolder folder;
    // A real file exists, so the failure comes from the reader and not from the file system.
    const std::string path = folder.File("scene.fake");
    duztest::WriteText(path, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readerError);
        gScript.openResult = false;
        gScript.openError = c.readerError;
        EXPECT_FALSE(importer->Initialize(path.c_str()));
        EXPECT_EQ(importer->GetLastErrorID(), c.importerError);
        EXPECT_STREQ(importer->GetLastErrorString(), "reader says no");
        // After a failed open the importer keeps no reader.
        EXPECT_EQ(importer->GetReader(), nullptr);
    }
}

// With no reader made, Initialize fails but sets no error, so the id stays at -1.
TEST_F(ImporterTest, NoReaderSetsNoError) {
    gScript.makeReader = false;
    EXPECT_FALSE(importer->Initialize("does-not-exist.fake"));
    EXPECT_EQ(importer->GetLastErrorID(), -1);
}

// The fake opens fine but reports major 7; the importer refuses it after the open and drops the
// reader.
TEST_F(ImporterTest, NewerMajorVersionIsRefused) {
    gScript.major = 7;
    EXPECT_FALSE(importer->Initialize("scene.fake"));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileVersionNotSupportedYet);
    EXPECT_STREQ(importer->GetLastErrorString(), "DUZ File version 7 is not supported in this product");
    EXPECT_EQ(importer->GetReader(), nullptr);
}

// makeReader is false, so the version 7 refusal here can only come from reading the file's own
// header line.
TEST_F(ImporterTest, NewerFileRefusedBeforeAnyReaderIsNamed) {
    // The field file itself refuses a version 7 file, so no reader is made;
    // the caller still learns why.
    duztest::TempFolder folder;
    const std::string path = folder.File("future.duz");
    duztest::WriteText(path, "; DUZ 7.0.0 project file\nA: 1\n");
    gScript.makeReader = false;
    EXPECT_FALSE(importer->Initialize(path.c_str()));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileVersionNotSupportedYet);
    EXPECT_STREQ(importer->GetLastErrorString(), "DUZ File version 7 is not supported in this product");

    // A version 6 file that no reader takes gets no error index.
    duztest::WriteText(path, "; DUZ 6.1.0 project file\nA: 1\n");
    // Cleared so the -1 checked below is not the stale version error from the first attempt.
    importer->GetError().ClearError();
    EXPECT_FALSE(importer->Initialize(path.c_str()));
    EXPECT_EQ(importer->GetLastErrorID(), -1);
}

// Version 5.8 is accepted, so only a newer major is refused; the second Initialize reuses the same
// importer with the resolution turned off.
TEST_F(ImporterTest, VersionAndRenderResolution) {
    gScript.major = 5;
    gScript.minor = 8;
    gScript.resolution = true;
    ASSERT_TRUE(importer->Initialize("scene.fake"));
    int major = 0, minor = 0, revision = -1;
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 8);
    EXPECT_EQ(revision, 0);
    KString camera, mode;
    double width = 0, height = 0;
    ASSERT_TRUE(importer->GetDefaultRenderResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.Buffer(), "Producer Perspective");
    EXPECT_EQ(width, 640.0);

    gScript.resolution = false;
    ASSERT_TRUE(importer->Initialize("scene.fake"));
    EXPECT_FALSE(importer->GetDefaultRenderResolution(camera, mode, width, height));
}

// The first import asks the reader for options once and passes both takes to Read; the importer
// keeps the takes, the current take name, the reader's message and a copy of the summary in the
// scene.
TEST_F(ImporterTest, ImportGathersTakesOnceAndCopiesSummary) {
    ASSERT_TRUE(importer->Initialize("scene.fake"));
    ASSERT_TRUE(importer->Import(scene));
    EXPECT_EQ(gScript.optionCalls, 1);
    EXPECT_EQ(gScript.lastReadTakeCount, 2);
    ASSERT_EQ(importer->GetTakeDescriptionCount(), 2);
    EXPECT_STREQ(importer->GetTakeDescription(1)->name.Buffer(), "Take 1");
    EXPECT_STREQ(importer->GetCurrentTakeName().Buffer(), "Take 1");
    EXPECT_STREQ(importer->GetMessageText().Buffer(), "read note");
    ASSERT_NE(scene->GetSceneInfo(), nullptr);
    EXPECT_STREQ(scene->GetSceneInfo()->title.Buffer(), "From file");

    // The second import reuses the takes and asks the reader for nothing,
    // and the set it makes for the read does not stay behind.
    const int objectsBefore = manager->GetObjectCount();
    ASSERT_TRUE(importer->Import(scene));
    EXPECT_EQ(gScript.optionCalls, 1);
    EXPECT_EQ(gScript.readCalls, 2);
    EXPECT_EQ(gScript.lastReadTakeCount, 2);
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
}

// GetImportOptions hands back an options object the test destroys itself; then given DuzReader
// options reach Read as they are and get the 2 takes filled in.
TEST_F(ImporterTest, GivenOptionsGetTheTakesOnlyWhenTheyAreDuzReaderOptions) {
    ASSERT_TRUE(importer->Initialize("scene.fake"));
    KDuzStreamOptions* fetched = importer->GetImportOptions();
    ASSERT_NE(fetched, nullptr);
    fetched->Destroy();

    auto* duzOptions = KDuzStreamOptionsDuzReader::Create(manager, "");
    ASSERT_TRUE(importer->Import(scene, duzOptions));
    EXPECT_EQ(gScript.lastReadOptions, duzOptions);
    EXPECT_EQ(duzOptions->GetTakeDescriptionCount(), 2);

    // Plain options are also passed through, but get no takes (the fake sees -1) and no added
    // options.
    KDuzStreamOptions* plain = KDuzStreamOptions::Create(manager, "");
    const int optionCount = plain->GetOptionCount();
    ASSERT_TRUE(importer->Import(scene, plain));
    EXPECT_EQ(gScript.lastReadOptions, plain);
    EXPECT_EQ(gScript.lastReadTakeCount, -1);
    EXPECT_EQ(plain->GetOptionCount(), optionCount);
}

// The same eWrongPassword from the reader becomes one of two texts, depending on whether the
// PASSWORD option was given.
TEST_F(ImporterTest, ReadFailureErrors) {
    ASSERT_TRUE(importer->Initialize("scene.fake"));
    gScript.readResult = false;
    gScript.readError = KDuzReader::eWrongPassword;
    // Without a password the error says it is missing, with one that it is wrong.
    EXPECT_FALSE(importer->Import(scene));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::ePasswordError);
    EXPECT_STREQ(importer->GetLastErrorString(),
                 "File is password protected and no password was provided (import option \"PASSWORD\").");
    KDuzStreamOptionsDuzReader* withPassword = KDuzStreamOptionsDuzReader::Create(manager, "");
    withPassword->SetStringOption("PASSWORD", "guess");
    EXPECT_FALSE(importer->Import(scene, withPassword));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::ePasswordError);
    EXPECT_STREQ(importer->GetLastErrorString(),
                 "File is password protected and the provided password is wrong.");
    withPassword->Destroy();

    // The reader's reason goes with the error, and the index says what the
    // text says.
    const struct {
        int reader;
        int importer;
    } kErrors[] = {
        {KDuzReader::eFileCorrupted, KDuzIO::eFileCorrupted},
        {KDuzReader::eFileVersionNotSupportedYet, KDuzIO::eFileVersionNotSupportedYet},
        {KDuzReader::eFileNotOpened, KDuzIO::eFileNotOpened},
        {KDuzReader::eStreamOptionsNotSet, KDuzIO::eStreamOptionsNotSet},
        {KDuzReader::eUnidentifiedError, KDuzIO::eUnidentifiedError},
        {KDuzReader::eOutOfMemory, KDuzIO::eOutOfMemory},
    };
    // Each reader id maps to its importer id, and the error text is the reader's own entry in
    // KDuzReader::kErrorTexts.
    for (const auto& row : kErrors) {
        gScript.readError = row.reader;
        EXPECT_FALSE(importer->Import(scene));
        EXPECT_EQ(importer->GetLastErrorID(), row.importer) << row.reader;
        EXPECT_STREQ(importer->GetLastErrorString(), KDuzReader::kErrorTexts[row.reader]);
    }
    // No import in this test succeeded, so the scene never received the reader's summary.
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);   // no summary after a failed read
}

// A null file gives eFileNotCreated; null options give eStreamOptionsNotSet even when a file is
// given.
TEST_F(ImporterTest, NestedDuz5HelpersReportTheirErrors) {
    IDuzObject* file = IDuzObject::Create();
    KDuzStreamOptions* options = KDuzStreamOptions::Create(manager, "");
    EXPECT_EQ(importer->GetOptionsWithDuz5Reader(nullptr), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileNotCreated);
    EXPECT_FALSE(importer->ReadWithDuz5Reader(scene, nullptr, file));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eStreamOptionsNotSet);
    EXPECT_FALSE(importer->ReadWithDuz5Reader(scene, options, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileNotCreated);
    file->Destroy();
}

// Progress updates, even with null texts, set no error and leave the message empty.
TEST_F(ImporterTest, ProgressStatusChangesNothing) {
    importer->SetProgressStatus(0, "Storing models", "detail", 50.0f);
    importer->SetProgressStatus(0, nullptr, nullptr, 0.0f);
    EXPECT_EQ(importer->GetLastErrorID(), -1);
    EXPECT_TRUE(importer->GetMessageText().IsEmpty());
}

// Relies on no manager being alive at the start; the registry stays while the second manager lives
// and goes when the last one is destroyed.
TEST(ImporterRegistry, WithoutManagerThereIsNoRegistry) {
    EXPECT_EQ(KDuzFormatRegistry::Get(), nullptr);
    KDuzSdkManager* first = KDuzSdkManager::Create();
    KDuzSdkManager* second = KDuzSdkManager::Create();
    first->Destroy();
    EXPECT_NE(KDuzFormatRegistry::Get(), nullptr);
    second->Destroy();
    EXPECT_EQ(KDuzFormatRegistry::Get(), nullptr);
}

}  // namespace
