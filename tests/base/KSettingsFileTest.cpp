/*
 * Tests KSettingsFile, which reads values by section and key from text settings files kept in the
 * settings folder, either in scan mode or with a cache loaded at construction (the constructor's
 * second argument), and can write that cache back. The fixture points KSettingsFolder() at a
 * scratch folder in SetUp and puts the old value back in TearDown, so every file a test writes or
 * expects lives there. The helpers build the expected per-computer file name from the host name
 * and read or write files byte for byte. The tests cover naming, defaults for a missing file,
 * equal answers from both modes on an awkward file, and saving through a backup file.
 */
#include "sdk/base/KSettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ScratchFolder.h"
#include "platform/SystemInfo.h"

using namespace duzsdk;

namespace {

// Points the settings folder at a scratch folder for one test.
class KSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserting here stops the test before the folder is redirected, so a failed scratch
        // folder never changes the setting.
        ASSERT_TRUE(folder_.IsValid());
        // The old folder is copied into a std::string before it is overwritten on the next line,
        // so TearDown has its own copy to restore and later tests see the folder as it was.
        saved_ = KSettingsFolder().Buffer();
        KSettingsFolder() = folder_.Path().c_str();
    }
    void TearDown() override { KSettingsFolder() = saved_.c_str(); }

    // Gives the computer name, or "?" when GetComputerName fails; the expected per-computer file
    // names below are all built from it.
    std::string Host() const
    {
        std::string name;
        return duzplatform::GetComputerName(&name) ? name : "?";
    }
    // The path that the name "@Application.txt" is expected to resolve to: the scratch folder,
    // then the host name, a dot and the rest of the name.
    std::string ApplicationPath() const { return folder_ / (Host() + ".Application.txt"); }

    static void Write(const std::string& path, const std::string& text)
    {
        // Binary mode keeps "\r\n" pairs in the file as written, and the temporary stream is
        // closed at the end of the statement, so the text is on disk before any KSettingsFile
        // opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        // Reads the whole file byte for byte; a file that cannot be opened reads as an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScratchFolder folder_;
    std::string saved_;
};

}  // namespace

TEST_F(KSettingsFileTest, NamesFollowTheComputerRule)
{
    // A leading '@' is replaced by the host name and a dot, and the backup name gets the same
    // prefix: with host "pc1" the names are "pc1.Application.txt" and "pc1.backupfile.txt". Built
    // with false, so no cache is expected.
    KSettingsFile perComputer("@Application.txt", false);
    EXPECT_STREQ(perComputer.GetPath().Buffer(), ApplicationPath().c_str());
    EXPECT_STREQ(perComputer.GetBackupPath().Buffer(), (folder_ / (Host() + ".backupfile.txt")).c_str());
    EXPECT_FALSE(perComputer.IsCached());

    // Without '@' the name is used as it stands, and the backup is plain "backupfile.txt" in the
    // same folder.
    KSettingsFile plain("plain.txt", false);
    EXPECT_STREQ(plain.GetPath().Buffer(), (folder_ / "plain.txt").c_str());
    EXPECT_STREQ(plain.GetBackupPath().Buffer(), (folder_ / "backupfile.txt").c_str());

    // With the folder set to an empty string the separator is still put in front, so the expected
    // path starts at the root; TearDown restores the folder afterwards.
    KSettingsFolder() = "";
    KSettingsFile atRoot("@Application.txt", false);
    EXPECT_STREQ(atRoot.GetPath().Buffer(), ("/" + Host() + ".Application.txt").c_str());
}

TEST_F(KSettingsFileTest, MissingFileGivesTheDefault)
{
    // Both modes run while no Application file has been written in this test, so every look-up has
    // to fall back to its default.
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "cache" : "scan");
        KSettingsFile settings("@Application.txt", load);
        // The cache mode still reports itself as cached when there was nothing to load.
        EXPECT_EQ(settings.IsCached(), load);
        // GetValue returns text; a numeric setting is read by parsing the returned string, here
        // the default "2".
        EXPECT_EQ(std::atoi(settings.GetValue("NumericField", "Decimal", "2")), 2);
        // A null default comes back as null, so a caller can tell an absent key from an empty
        // value.
        EXPECT_EQ(settings.GetValue("NumericField", "Decimal", nullptr), nullptr);
        // A null section is accepted and also yields the default.
        EXPECT_STREQ(settings.GetValue(nullptr, "Decimal", "d"), "d");
    }
}

TEST_F(KSettingsFileTest, ScanAndCacheReadTheSameValues)
{
    // A 5000-character value checks that a long line is read whole, in both modes.
    const std::string longValue(5000, 'v');
    // The file mixes "\r\n" and "\n" endings, has ';' comments after headers and values, tabs and
    // spaces around keys, a line with no '=', a section named again in other case, and a last line
    // with no line ending.
    Write(ApplicationPath(),
          "Decimal = 9\r\n"                 // before any section: ignored
          "[NumericFieldOld]\r\n"
          "Decimal = 7\r\n"
          "[NumericField]   ; numbers\r\n"
          "DecimalSeparator = ,\r\n"
          "\t Decimal = 4 ; four\r\n"
          "Spaced Key  =  a b  \r\n"
          "NoEquals 5\r\n"
          "\r\n"
          "[numericfield]\r\n"               // named again: adds to the first
          "Extra=x\r\n"
          "Decimal = 8\r\n"
          "[Other]\n"
          "Decimal=5\n"
          "Empty =\n"
          "Long = " + longValue + "\n"
          "Twice = == 6");
    struct Lookup {
        const char* section;
        const char* key;
        std::string expected;
    };
    // What the rows expect, taken together: names match without case but only whole; blanks around
    // keys and values and ';' comments are stripped while inner spaces stay ("a b"); the 8 under
    // the repeated header does not replace the earlier 4; in "Twice = == 6" the extra '=' signs
    // are skipped to give "6"; a key before the first header and an empty section name are never
    // found.
    const Lookup lookups[] = {
        {"NumericField", "Decimal", "4"},
        {"numericFIELD", "DECIMAL", "4"},
        {"NumericField", "DecimalSeparator", ","},
        {"NumericField", "Dec", "<default>"},          // keys match whole
        {"NumericFie", "Decimal", "<default>"},        // and so do sections
        {"NumericFieldOld", "Decimal", "7"},
        {"NumericField", "Spaced Key", "a b"},
        {"NumericField", "NoEquals", "<default>"},
        {"NumericField", "Extra", "x"},
        {"Other", "Decimal", "5"},                     // the previous section ended
        {"Other", "Empty", ""},
        {"Other", "Long", longValue},
        {"Other", "Twice", "6"},
        {"Missing", "Decimal", "<default>"},
        {"", "Decimal", "<default>"},
    };
    // Both objects are built after the file is written, so the cache loads the same text that the
    // scan reads.
    KSettingsFile scan("@Application.txt", false);
    KSettingsFile cache("@Application.txt", true);
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(std::string(lookup.section) + "/" + lookup.key);
        // A const char* is compared with a std::string here, so the text is compared, not the
        // pointer.
        EXPECT_EQ(scan.GetValue(lookup.section, lookup.key, "<default>"), lookup.expected);
        EXPECT_EQ(cache.GetValue(lookup.section, lookup.key, "<default>"), lookup.expected);
    }
    EXPECT_EQ(scan.GetValue("Other", "Missing", nullptr), nullptr);
    EXPECT_EQ(cache.GetValue("Other", "Missing", nullptr), nullptr);

    // The last value can serve as the next default.
    const char* previous = scan.GetValue("Other", "Decimal", "0");
    // The default pointer is handed back as given, and the text it points at, returned by the call
    // before, must still read "5"; the look-up of the missing key may not overwrite it.
    EXPECT_STREQ(scan.GetValue("Other", "Missing", previous), "5");
}

TEST_F(KSettingsFileTest, SimpleForms)
{
    // Three spellings of one value: "\n" endings with a comment, a lower-case header with no
    // blanks, and "\r\n" endings with tabs around '='.
    const char* files[] = {
        "[NumericField]\nDecimal = 4 ; four\n",
        "[numericfield]\nDecimal=4\n",
        "[NumericField]\r\nDecimal\t=\t4\r\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // The same file is overwritten each time and fresh objects are built after it, so the
        // cache reloads each version.
        Write(ApplicationPath(), text);
        KSettingsFile scan("@Application.txt", false);
        KSettingsFile cache("@Application.txt", true);
        EXPECT_STREQ(scan.GetValue("NumericField", "Decimal", "2"), "4");
        EXPECT_STREQ(cache.GetValue("NumericField", "Decimal", "2"), "4");
    }
}

TEST_F(KSettingsFileTest, SavingWritesSortedSectionsThroughTheBackup)
{
    // A name without '@', so neither path gets the host prefix.
    const std::string path = folder_ / "plain.txt";
    const std::string backup = folder_ / "backupfile.txt";
    Write(path, "[b]\nz = 1\nA = 2\n[A]\nk = v ; note\n");
    // The saved form has sections sorted by name and keys sorted within each, each line written as
    // "key = value" with the comment dropped, and one blank line between sections.
    const std::string expected = "[A]\nk = v\n\n[b]\nA = 2\nz = 1\n";

    // A settings file that does not exist is written directly.
    {
        // The cache is loaded at construction and the file then deleted, so SaveCache can only
        // write what is held in memory; it is called without SetDirty and still writes.
        KSettingsFile settings("plain.txt", true);
        std::filesystem::remove(path);
        EXPECT_TRUE(settings.SaveCache());
        EXPECT_EQ(Read(path), expected);
        EXPECT_FALSE(std::filesystem::exists(backup));
    }
    // An existing one is replaced by the backup, and the backup goes.
    {
        KSettingsFile settings("plain.txt", true);
        // The disk is changed after the cache loaded; the save on destruction replaces it with the
        // cached text.
        Write(path, "[old]\nx = 1\n");
        settings.SetDirty(true);   // saved by the destructor
    }
    // Read only after the scope closes, since the write happens in the destructor.
    EXPECT_EQ(Read(path), expected);
    EXPECT_FALSE(std::filesystem::exists(backup));

    // Not dirty: nothing written.
    {
        KSettingsFile settings("plain.txt", true);
        // The object is never marked dirty, so its destructor leaves this text on disk.
        Write(path, "[kept]\n");
    }
    EXPECT_EQ(Read(path), "[kept]\n");

    KSettingsFile scanOnly("plain.txt", false);
    // An object in scan mode has no cache, so SaveCache reports false.
    EXPECT_FALSE(scanOnly.SaveCache());

    // A backup that cannot be made leaves the file alone.
    std::filesystem::create_directory(backup);
    {
        KSettingsFile settings("plain.txt", true);
        Write(path, "[kept]\n");
        // The save fails, and the file keeps the text written after the cache loaded.
        EXPECT_FALSE(settings.SaveCache());
    }
    EXPECT_EQ(Read(path), "[kept]\n");
}
