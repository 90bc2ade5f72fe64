// Scene information, thumbnails, the "Summary" section and the summary
// update, and the file-event hook of the password check.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "duz/KDuzReaderDuz6TestFixture.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzFileEvent.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzThumbnail.h"

using namespace duzsdk;

namespace {

// A thumbnail whose bytes count up from the seed.
KDuzThumbnail* MakeThumbnail(KDuzSdkManager* manager, int format, int size, int seed) {
    // Format and size are set before the buffer is taken and filled, because the loop's byte count
    // is read back from the thumbnail once both are known. Each byte is (seed + i) cut to eight
    // bits, so with seed 3 byte 300 holds 303 - 256 = 47. This gives each thumbnail a pattern that
    // SameImage can tell apart from another seed's.
    KDuzThumbnail* thumbnail = KDuzThumbnail::Create(manager, "");
    thumbnail->SetDataFormat(format);
    thumbnail->SetSize(size);
    unsigned char* image = thumbnail->GetThumbnailImage();
    for (int i = 0; i < thumbnail->GetSizeInBytes(); ++i) image[i] = static_cast<unsigned char>(seed + i);
    return thumbnail;
}

// A null on either side, or a different size or data format, counts as a mismatch before any byte
// is read. Otherwise the bytes are compared over a's byte count, starting at the first byte of b's
// image.
bool SameImage(const KDuzThumbnail* a, const KDuzThumbnail* b) {
    if (a == nullptr || b == nullptr || a->GetSize() != b->GetSize() || a->GetDataFormat() != b->GetDataFormat())
        return false;
    return std::equal(a->GetThumbnailImage(), a->GetThumbnailImage() + a->GetSizeInBytes(), b->GetThumbnailImage());
}

// Fixture for the summary tests. It builds on the reader fixture's path, manager, reader, scene
// and options, and adds helpers that write a binary file with or without a summary section and
// that build a summary in which every option has a distinct value.
class Duz6SummaryTest : public Duz6ReaderTest {
protected:
    // A binary file with one model in its main section and, when options are
    // given, a summary written from them in a section of its own.
    void WriteBinary(const KDuzStreamOptionsDuzReader* summary) {
        KDuz duz;
        // A failing ASSERT in this helper leaves only the helper, not the test that called it, so
        // the calling test then runs on against a partly written file.
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
        duz.FieldWriteBegin("Model");
        duz.FieldWriteString("Model::Main");
        duz.FieldWriteString("Null");
        duz.FieldWriteEnd();
        // The main section is finished first so that WriteSummary puts the summary into a section
        // after it; the round-trip test finds it by opening the last extra section.
        duz.FinishBeforeClose();
        if (summary != nullptr) {
            ASSERT_TRUE(KDuzReaderDuz6::WriteSummary(duz, *summary, false));
        }
        // An error id of -1 is what these tests take as no error; the error string is printed when
        // the write failed.
        ASSERT_EQ(duz.GetLastErrorID(), -1) << duz.GetLastErrorString();
        duz.ProjectClose();
    }

    // Each count gets its own value, from 3 for models up to 8 for media, so a value read back
    // shows which option it came from. The caller owns the returned options and destroys them when
    // done.
    KDuzStreamOptionsDuzReader* FullSummary() {
        auto* summary = KDuzStreamOptionsDuzReader::Create(manager, "");
        summary->SetBoolOption("TEMPLATE", true);
        summary->SetBoolOption("PASSWORD ENABLE", false);
        summary->SetIntOption("MODEL COUNT", 3);
        summary->SetIntOption("DEVICE COUNT", 4);
        summary->SetIntOption("CHARACTER COUNT", 5);
        summary->SetIntOption("ACTOR COUNT", 6);
        summary->SetIntOption("CONSTRAINT_COUNT", 7);
        summary->SetIntOption("MEDIA COUNT", 8);
        summary->SetStringOption("CURRENT TAKE NAME", "Run");
        // The scene information carries five text fields and a 64x64 RGBA thumbnail seeded with 3,
        // so its bytes differ from those of the take thumbnail.
        KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "");
        info->title = "Title";
        info->subject = "Subject";
        info->author = "Author";
        info->keywords = "Keys";
        info->revision = "2";
        info->comment = "Comment";
        info->SetSceneThumbnail(MakeThumbnail(manager, KDuzThumbnail::eRGBA_32, KDuzThumbnail::e64x64, 3));
        summary->SetSceneInfo(info);
        const char* names[] = {"Walk", "Run", "Jump"};
        const char* comments[] = {"slow", "", "high"};
        // Take i spans local time 10*i to 10*i + 5 and reference time -i to 100 + i, so take 2
        // ("Jump") gets 20 to 25 and -2 to 102. The middle take "Run", which is also the current
        // take, has empty comments, and the layout check relies on that. Only "Jump" gets a
        // thumbnail, a 128x128 RGB one seeded with 9.
        for (int i = 0; i < 3; ++i) {
            auto* take = new KDuzTakeDescription();
            take->name = names[i];
            take->comments = comments[i];
            take->localStart = KTime(10 * i);
            take->localStop = KTime(10 * i + 5);
            take->referenceStart = KTime(-i);
            take->referenceStop = KTime(100 + i);
            if (i == 2) take->SetThumbnail(MakeThumbnail(manager, KDuzThumbnail::eRGB_24, KDuzThumbnail::e128x128, 9));
            summary->AddTakeDescription(take);
        }
        return summary;
    }
};

}  // namespace

// Writes the full summary and reads it back through the reader, comparing every option, the scene
// information and each take. It then reopens the file with the low-level reader to check how the
// summary was laid out.
TEST_F(Duz6SummaryTest, SummaryWrittenFromOptionsReadsBackWhole) {
    KDuzStreamOptionsDuzReader* written = FullSummary();
    WriteBinary(written);
    ASSERT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
    // GetReadOptions returns the base options type, so the cast is needed to reach the scene
    // information and the take descriptions. A null result means the file gave no summary.
    auto* read = dynamic_cast<KDuzStreamOptionsDuzReader*>(reader->GetReadOptions(false));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetBoolOption("TEMPLATE"));
    EXPECT_FALSE(read->GetBoolOption("PASSWORD ENABLE"));
    const char* counts[] = {"MODEL COUNT", "DEVICE COUNT", "CHARACTER COUNT", "ACTOR COUNT", "CONSTRAINT_COUNT",
                            "MEDIA COUNT"};
    // The names are listed in the order FullSummary set them, so entry i expects 3 + i; for
    // example "MEDIA COUNT", at index 5, expects 8.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(read->GetIntOption(counts[i]), 3 + i) << counts[i];
    EXPECT_STREQ(read->GetStringOption("CURRENT TAKE NAME").Buffer(), "Run");

    const KDuzSceneInfo* info = read->GetSceneInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->title.Buffer(), "Title");
    EXPECT_STREQ(info->keywords.Buffer(), "Keys");
    EXPECT_STREQ(info->comment.Buffer(), "Comment");
    // The thumbnail must come back with the same size, the same format and every byte equal.
    EXPECT_TRUE(SameImage(info->GetSceneThumbnail(), written->GetSceneInfo()->GetSceneThumbnail()));

    ASSERT_EQ(read->GetTakeDescriptionCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KDuzTakeDescription* expected = written->GetTakeDescription(i);
        const KDuzTakeDescription* take = read->GetTakeDescription(i);
        EXPECT_EQ(take->name, expected->name);
        EXPECT_EQ(take->comments, expected->comments);
        EXPECT_EQ(take->localStart.Get(), expected->localStart.Get());
        EXPECT_EQ(take->localStop.Get(), expected->localStop.Get());
        EXPECT_EQ(take->referenceStart.Get(), expected->referenceStart.Get());
        EXPECT_EQ(take->referenceStop.Get(), expected->referenceStop.Get());
        // Only the third take was written with a thumbnail; the other two must read back with no
        // thumbnail at all.
        EXPECT_EQ(take->thumbnail != nullptr, i == 2);
    }
    EXPECT_TRUE(SameImage(read->GetTakeDescription(2)->thumbnail, written->GetTakeDescription(2)->thumbnail));
    read->Destroy();
    // The reader closes the file before the same path is opened again with the low-level reader.
    ASSERT_TRUE(reader->FileClose());

    // The layout as written: "ContentCount" says its version as text, and
    // a take without comments has no "Comments".
    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str(), true, false));
    // The summary was written after the main section was finished, so it is the last extra
    // section.
    ASSERT_TRUE(duz.ProjectOpenExtraSection(duz.GetExtraSectionCount() - 1));
    ASSERT_TRUE(duz.FieldReadBegin("Summary"));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    ASSERT_TRUE(duz.FieldReadBegin("ContentCount"));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    ASSERT_TRUE(duz.FieldReadBegin("Version"));
    // 'S' is the type code reported for a string value; here it is the version, written as text.
    EXPECT_EQ(duz.FieldReadGetNextValueType(), 'S');
    EXPECT_STREQ(duz.FieldReadString(), "100");
    duz.FieldReadEnd();
    duz.FieldReadBlockEnd();
    duz.FieldReadEnd();
    ASSERT_TRUE(duz.FieldReadBegin("Takes"));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    // Instance 1 is the second take, "Run", the one whose comments were empty.
    ASSERT_TRUE(duz.FieldReadBeginInstance("Take", 1));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    EXPECT_EQ(duz.FieldGetInstanceCount("Comments"), 0);
    // Its local time is still written, so only the empty field is left out, not the take's other
    // data.
    EXPECT_EQ(duz.FieldGetInstanceCount("LocalTime"), 1);
    duz.ProjectClose();
    // The written options stay alive until this point because every take comparison above reads
    // from them.
    written->Destroy();
}

// A summary of version 100 is written by hand with a scene information block inside it. The reader
// still returns options for it, but without scene information.
TEST_F(Duz6SummaryTest, SummaryOfVersion100CarriesNoSceneInformation) {
    KDuz duz;
    ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
    duz.FinishBeforeClose();
    // The main section is finished empty, and a second section then holds only the summary.
    ASSERT_TRUE(duz.ProjectCreateSection(false));
    duz.FieldWriteBegin("Summary");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Version");
    // The version is written here as an integer, whereas WriteSummary writes it as text; the
    // non-null options below show that the reader accepts this form too.
    duz.FieldWriteInt(100);
    duz.FieldWriteEnd();
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "");
    info->title = "Ignored";
    // The scene information is written inside the summary block, right after the version, so it is
    // present in the file yet must not surface in the options.
    KDuzReaderDuz6::WriteSceneInfo(duz, info);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FinishBeforeClose();
    duz.ProjectClose();
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    KDuzStreamOptions* read = reader->GetReadOptions(false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(dynamic_cast<KDuzStreamOptionsDuzReader*>(read)->GetSceneInfo(), nullptr);
    read->Destroy();
}

// "SceneInfo" records of "Objects" become the scene's information; only the
// "UserData" type (any case) makes one, and a thumbnail is kept only when
// its encoding, format and size are known.
TEST_F(Duz6SummaryTest, SceneInfoRecordsAndThumbnails) {
    // Each case gives the "Type" value and the lines of the "Thumbnail" block. It also states
    // whether scene information is expected at all and whether its thumbnail survives.
    struct Case {
        const char* name;
        const char* type;
        const char* thumbnail;
        bool info;
        bool thumbnailKept;
    };
    // The image line ends every thumbnail block. Its last value, 259, keeps only 259 - 256 = 3,
    // which is the byte checked at index 2.
    const char* const image = "            ImageData: 1,2,259\n";
    const Case cases[] = {
        {"user data, lower case", "userdata", "Format: 0\n            Size: 64\n", true, true},
        {"other type", "Other", "Format: 0\n            Size: 64\n", false, false},
        {"encoded image", "UserData", "Format: 0\n            Size: 64\n            ImageEncoding: 1\n", true,
         false},
        {"unknown size", "UserData", "Format: 0\n            Size: 7\n", true, false},
        {"unknown format", "UserData", "Format: 5\n            Size: 64\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first thumbnail line of each case is indented by the literal just before it, while
        // the image line carries its own indent. Each case therefore only has to indent its second
        // and later lines.
        const std::string body = std::string("Definitions:  {\n    ObjectType: \"SceneInfo\"\n}\n"
                                             "Objects:  {\n"
                                             "    SceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\n"
                                             "        Type: \"") +
                                 c.type +
                                 "\"\n"
                                 "        Thumbnail:  {\n"
                                 "            " +
                                 c.thumbnail + image +
                                 "        }\n"
                                 "        MetaData:  {\n"
                                 "            Title: \"T\"\n"
                                 "            Author: \"A\"\n"
                                 "        }\n"
                                 "    }\n"
                                 "}\n";
        ASSERT_TRUE(Load(body));
        // The information hangs on the scene, not on the reader's name maps.
        KDuzSceneInfo* info = scene->GetSceneInfo();
        ASSERT_EQ(info != nullptr, c.info);
        // Not registered: connections cannot name it.
        EXPECT_EQ(reader->FindObjectByName("SceneInfo::GlobalInfo"), nullptr);
        if (info != nullptr) {
            EXPECT_STREQ(info->title.Buffer(), "T");
            EXPECT_STREQ(info->author.Buffer(), "A");
            // "Subject" is absent from MetaData, so it stays an empty string.
            EXPECT_STREQ(info->subject.Buffer(), "");
            const KDuzThumbnail* thumbnail = info->GetSceneThumbnail();
            ASSERT_EQ(thumbnail != nullptr, c.thumbnailKept);
            if (thumbnail != nullptr) {
                // Three values for 12288 bytes: the rest stays zero; each
                // value keeps its low eight bits.
                ASSERT_EQ(thumbnail->GetSizeInBytes(), 64 * 64 * 3);
                EXPECT_EQ(thumbnail->GetThumbnailImage()[0], 1);
                EXPECT_EQ(thumbnail->GetThumbnailImage()[2], 3);
                EXPECT_EQ(thumbnail->GetThumbnailImage()[3], 0);
            }
        }
        // The file is closed at the end of each case, so the next case's Load starts from a closed
        // reader.
        ASSERT_TRUE(reader->FileClose());
    }
}

// A "Thumbnail" block inside a take of "Takes" is read into that take's description in the parsed
// options. The full read then gives the scene's take description a thumbnail of its own.
TEST_F(Duz6SummaryTest, TakeThumbnailsFromTakeBlocksAndTakes) {
    const std::string body = "Definitions:  {\n    ObjectType: \"Model\"\n}\n"
                             "Objects:  {\n    Model: \"Model::Cube\", \"Null\" {\n    }\n}\n"
                             "Takes:  {\n"
                             "    Current: \"Run\"\n"
                             "    Take: \"Run\" {\n"
                             "        Model: \"Model::Cube\" {\n        }\n"
                             "        LocalTime: 0,100\n"
                             "        Thumbnail:  {\n"
                             "            Format: 1\n"
                             "            Size: 64\n"
                             "            ImageData: 7\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    // Only the main section is written, with no summary, so the options must be parsed from it.
    Write(body);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    // Passing true lets the reader parse the main section when no summary exists; the main-section
    // options test shows that false gives no options for such a file.
    auto* read = dynamic_cast<KDuzStreamOptionsDuzReader*>(reader->GetReadOptions(true));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetTakeDescriptionCount(), 1);
    const KDuzThumbnail* thumbnail = read->GetTakeDescription(0)->thumbnail;
    ASSERT_NE(thumbnail, nullptr);
    // Format 1 reads as 32-bit RGBA.
    EXPECT_EQ(thumbnail->GetDataFormat(), KDuzThumbnail::eRGBA_32);
    EXPECT_EQ(thumbnail->GetThumbnailImage()[0], 7);

    // The read takes the take's thumbnail into the scene's description.
    read->GetTakeDescription(0)->SetThumbnail(nullptr);
    ASSERT_TRUE(reader->Read(scene, read));
    ASSERT_EQ(scene->GetTakeDescriptionCount(), 1);
    ASSERT_NE(scene->GetTakeDescriptionAt(0)->thumbnail, nullptr);
    EXPECT_EQ(scene->GetTakeDescriptionAt(0)->thumbnail->GetThumbnailImage()[0], 7);
    read->Destroy();
}

// The file being read is never written: the updated summary is kept by the
// reader and answers the next request for options, every given take
// description included.
TEST_F(Duz6SummaryTest, UpdatedSummaryIsKeptInMemory) {
    auto* original = KDuzStreamOptionsDuzReader::Create(manager, "");
    auto* take = new KDuzTakeDescription();
    take->name = "Only";
    original->AddTakeDescription(take);
    WriteBinary(original);
    // The file's text is saved before the update, so the test can show afterwards that not a byte
    // changed.
    const std::string before = FileText();

    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    KDuzStreamOptionsDuzReader* given = FullSummary();
    EXPECT_TRUE(reader->UpdateFileSummary(given));
    EXPECT_EQ(FileText(), before);
    auto* read = dynamic_cast<KDuzStreamOptionsDuzReader*>(reader->GetReadOptions(false));
    ASSERT_NE(read, nullptr);
    // All three given takes replace the file's single take.
    ASSERT_EQ(read->GetTakeDescriptionCount(), 3);
    EXPECT_STREQ(read->GetTakeDescription(0)->name.Buffer(), "Walk");
    EXPECT_STREQ(read->GetTakeDescription(2)->name.Buffer(), "Jump");
    ASSERT_NE(read->GetSceneInfo(), nullptr);
    // The reader answers with a separate scene information object that carries the same title as
    // the one passed in.
    EXPECT_NE(read->GetSceneInfo(), given->GetSceneInfo());
    EXPECT_STREQ(read->GetSceneInfo()->title.Buffer(), "Title");
    read->Destroy();
    // The counts still come from the file.
    KDuzStreamOptions* again = reader->GetReadOptions(false);
    // The original summary set no counts, so the model count here is 0 and not the 3 that the
    // given summary carried.
    EXPECT_EQ(again->GetIntOption("MODEL COUNT"), 0);
    again->Destroy();
    ASSERT_TRUE(reader->FileClose());

    // Reopened, the file says what it said before.
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    read = dynamic_cast<KDuzStreamOptionsDuzReader*>(reader->GetReadOptions(false));
    // Once the file is closed the update is gone: the reopened file still lists only "Only".
    ASSERT_EQ(read->GetTakeDescriptionCount(), 1);
    read->Destroy();
    ASSERT_TRUE(reader->FileClose());

    // A file without a summary has nothing to update.
    WriteBinary(nullptr);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    EXPECT_FALSE(reader->UpdateFileSummary(given));
    given->Destroy();
    original->Destroy();
}

namespace {

// Shared between a test and its hook through the hook's user data. The calls field counts
// invocations, event and file keep the last ones seen, and a non-null unlockWith is the password
// the hook tries.
struct HookRecord {
    int calls = 0;
    int event = 0;
    IDuzObject* file = nullptr;
    const char* unlockWith = nullptr;
};

// Has the signature that KDuzSetFileEventHook takes; userData is the record given when the hook
// was registered.
void RecordingHook(IDuzObject* file, int event, void* userData) {
    auto* record = static_cast<HookRecord*>(userData);
    ++record->calls;
    record->event = event;
    record->file = file;
    // The result of CheckPassword is ignored here; whether the unlock worked shows only in the
    // result of the read.
    if (record->unlockWith != nullptr) file->CheckPassword(record->unlockWith);
}

}  // namespace

// A refused password goes to the application's hook, which may unlock the
// file; without a hook, or when it does not, the read fails.
TEST_F(Duz6SummaryTest, WrongPasswordGoesThroughTheFileEventHook) {
    {
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
        // The file holds nothing but its password field.
        ASSERT_TRUE(duz.WritePasswordField("secret"));
        duz.FinishBeforeClose();
        duz.ProjectClose();
    }
    // Every read gives the wrong password, so every case reaches the hook.
    options->SetStringOption("PASSWORD", "wrong");
    struct Case {
        const char* unlockWith;
        bool read;
    };
    // The cases are no unlock attempt, a second wrong password, and the right one; only "secret"
    // lets the read go on.
    for (const Case& c : {Case{nullptr, false}, Case{"wrong too", false}, Case{"secret", true}}) {
        SCOPED_TRACE(c.unlockWith != nullptr ? c.unlockWith : "no unlock");
        HookRecord record;
        record.unlockWith = c.unlockWith;
        // The hook is registered afresh with each iteration's own record, and that record lives
        // only for that iteration.
        KDuzSetFileEventHook(&RecordingHook, &record);
        ASSERT_TRUE(reader->FileOpen(path.c_str()));
        EXPECT_EQ(reader->Read(scene, options), c.read);
        if (!c.read) {
            EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eWrongPassword);
        }
        // There is exactly one call per read, even when the hook unlocked the file.
        EXPECT_EQ(record.calls, 1);
        EXPECT_EQ(record.event, eDuzFileEventWrongPassword);
        EXPECT_EQ(record.file, reader->GetFileObject());
        ASSERT_TRUE(reader->FileClose());
    }
    // The hook is removed before the last read because the record it pointed at went out of scope
    // with the loop. This read then shows the failure without any hook.
    KDuzSetFileEventHook(nullptr, nullptr);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    EXPECT_FALSE(reader->Read(scene, options));
}

// Bytes after the last footer. Fewer than 16 zeros are padding to the
// footer's 16-byte alignment: the file reads whole, its summary with it.
// Anything else there (a byte not zero, or 16 bytes or more) cannot be told
// from a file cut inside a section that followed: refused, whatever its
// length and whether or not the file has a summary.
TEST_F(Duz6SummaryTest, BytesAfterTheLastFooterArePaddingOrRefused) {
    struct Tail {
        const char* name;
        std::string bytes;
        bool reads;
    };
    // The tails sit on both sides of each rule: 15 zeros read and 16 do not. A single non-zero
    // byte is refused whether it stands alone, follows 14 zeros, or comes among 1000 bytes.
    const Tail tails[] = {
        {"none", "", true},
        {"one zero", std::string(1, '\0'), true},
        {"fifteen zeros", std::string(15, '\0'), true},
        {"sixteen zeros", std::string(16, '\0'), false},
        {"one byte", "x", false},
        {"zeros then a byte", std::string(14, '\0') + "x", false},
        {"fifteen bytes", std::string(15, 'x'), false},
        {"sixteen bytes", std::string(16, 'x'), false},
        {"many bytes", std::string(1000, 'x'), false},
    };
    KDuzStreamOptionsDuzReader* written = FullSummary();
    // Each tail is tried once on a file holding only the main section and once on a file with a
    // summary section.
    for (const bool withSummary : {false, true}) {
        for (const Tail& tail : tails) {
            SCOPED_TRACE(std::string(withSummary ? "summary, " : "main only, ") + tail.name);
            // WriteBinary creates the file anew each time, so every tail is added to a file with
            // nothing after its last footer.
            WriteBinary(withSummary ? written : nullptr);
            {
                // Appending puts the tail after the last footer. The stream closes at the end of
                // the block, so the bytes are in the file before the reader opens it.
                std::ofstream out(path, std::ios::binary | std::ios::app);
                out << tail.bytes;
            }
            // Opening still succeeds for a refused tail; the refusal shows only in the options and
            // in the read.
            ASSERT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
            KDuzStreamOptions* summary = reader->GetReadOptions(false);
            // Options are expected only when a summary was written and the tail is padding; a
            // main-only file has no summary to give, even when it reads.
            if (tail.reads && withSummary) {
                ASSERT_NE(summary, nullptr) << reader->GetLastErrorString();
                EXPECT_EQ(summary->GetIntOption("MODEL COUNT"), 3);
            } else {
                EXPECT_EQ(summary, nullptr);
            }
            if (summary != nullptr) summary->Destroy();
            const bool read = reader->Read(scene, options);
            EXPECT_EQ(read, tail.reads) << reader->GetLastErrorString();
            if (!read) {
                // Every refusal is reported with a message that contains "corrupted".
                EXPECT_NE(std::string(reader->GetLastErrorString()).find("corrupted"), std::string::npos)
                    << reader->GetLastErrorString();
            }
            ASSERT_TRUE(reader->FileClose());
        }
    }
    written->Destroy();
}
