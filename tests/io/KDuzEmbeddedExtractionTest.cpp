// Media embedded in a DUZ file are written out under names the file gives:
// whatever already has such a name (a user's file, a link planted beside the
// file as an unpacked archive carries one, a link in the temporary folder)
// is never followed, written or truncated, and the fallback for a media
// folder that cannot be written is a folder made for the file, not a
// shared name in the temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "DuzTestSupport.h"
#include "sdk/io/KDuz.h"
#include "tests/support/ScopedEnvironment.h"

using namespace duzsdk;
using namespace duztest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMedia = "the embedded image";

std::string Text(const fs::path& path)
{
    const Bytes bytes = ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// Every entry under a folder: a link's text, a file's bytes or "<folder>".
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = Text(entry.path());
    }
    return entries;
}

// A binary DUZ file holding one embedded file named "tex.png".
void WriteProject(const fs::path& path, const fs::path& source)
{
    KDuz duz;
    ASSERT_TRUE(duz.ProjectCreateFile(path.string().c_str(), true, false));
    duz.FieldWriteBegin("Media");
    duz.FieldWriteString("tex.png");
    ASSERT_TRUE(duz.FieldWriteEmbeddedFile(source.string().c_str(), "tex.png"));
    duz.FieldWriteEnd();
    duz.ProjectClose();
}

struct Extraction {
    bool result = false;
    bool extracted = false;
    std::string path;
};

Extraction Extract(const fs::path& project)
{
    Extraction out;
    KDuz duz;
    EXPECT_TRUE(duz.ProjectOpen(project.string().c_str())) << duz.GetLastErrorString();
    EXPECT_TRUE(duz.FieldReadBegin("Media"));
    KString fileName = (project.parent_path() / duz.FieldReadString()).string().c_str();
    KString relative = "tex.png";
    out.result = duz.FieldReadEmbeddedFile(fileName, relative, nullptr, &out.extracted);
    duz.FieldReadEnd();
    out.path = fileName.Buffer();
    return out;
}

TEST(KDuzEmbeddedExtraction, NothingAlreadyThereIsFollowedOrWritten)
{
    TempFolder folder;
    const fs::path root = folder.Path();
    const fs::path home = root / "home";       // the user's files the planted names point at
    const fs::path tmp = root / "tmp";         // the temporary folder
    const fs::path source = root / "source.png";
    WriteText(source.string(), kMedia);

    struct Case {
        const char* what;
        // Plants things beside the project (its folder given) and in the
        // temporary folder.
        std::function<void(const fs::path&)> plant;
        // Where the media must end up, relative to the project's folder;
        // empty: inside a private folder made in the temporary folder.
        std::string expected;
        bool extracted;   // false when the same bytes were found already there
    } cases[] = {
        {"a link in the media folder",
         [&](const fs::path& at) {
             fs::create_directories(at / "media.fbm");
             fs::create_symlink(home / "secret.txt", at / "media.fbm" / "tex.png");
         },
         "media.fbm/1/tex.png", true},
        {"a user's file in the media folder",
         [&](const fs::path& at) {
             fs::create_directories(at / "media.fbm");
             WriteText((at / "media.fbm" / "tex.png").string(), "the user's own image");
         },
         "media.fbm/1/tex.png", true},
        {"a link in place of the numbered folder",
         [&](const fs::path& at) {
             fs::create_directories(at / "media.fbm");
             WriteText((at / "media.fbm" / "tex.png").string(), "the user's own image");
             fs::create_directory_symlink(home, at / "media.fbm" / "1");
         },
         "media.fbm/2/tex.png", true},
        {"the same bytes already there",
         [&](const fs::path& at) {
             fs::create_directories(at / "media.fbm");
             WriteText((at / "media.fbm" / "tex.png").string(), kMedia);
         },
         "media.fbm/tex.png", false},
        {"a link in the temporary folder",
         [&](const fs::path& at) {
             WriteText((at / "media.fbm").string(), "a file where the media folder should be");
             fs::create_symlink(home / "secret.txt", tmp / "tex.png");
         },
         "", true},
        {"a user's file in the temporary folder",
         [&](const fs::path& at) {
             WriteText((at / "media.fbm").string(), "a file where the media folder should be");
             WriteText((tmp / "tex.png").string(), "the user's own image");
         },
         "", true},
        {"a media folder that is a link",
         [&](const fs::path& at) { fs::create_directory_symlink(home, at / "media.fbm"); }, "", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove_all(tmp);
        fs::create_directories(home);
        fs::create_directories(tmp);
        WriteText((home / "secret.txt").string(), "the user's secret");
        const ScopedEnvironment temporary("TMPDIR", tmp.string().c_str());
        const fs::path at = root / ("case" + std::to_string(index++));
        fs::create_directories(at);
        WriteProject(at / "media.duz", source);
        c.plant(at);
        const auto homeBefore = Snapshot(home);
        const auto tmpBefore = Snapshot(tmp);

        const Extraction got = Extract(at / "media.duz");
        ASSERT_TRUE(got.result);
        EXPECT_EQ(got.extracted, c.extracted);
        EXPECT_EQ(Text(got.path), kMedia);
        EXPECT_EQ(Snapshot(home), homeBefore);
        if (!c.expected.empty()) {
            EXPECT_EQ(got.path, (at / c.expected).string());
            EXPECT_EQ(Snapshot(tmp), tmpBefore);
        } else {
            // A folder of its own, readable by its owner alone.
            const fs::path made = fs::path(got.path).parent_path();
            EXPECT_EQ(made.parent_path(), tmp);
            EXPECT_EQ(made.filename().string().rfind("duz-media-", 0), 0u) << made;
            struct stat info {};
            ASSERT_EQ(lstat(made.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            auto after = Snapshot(tmp);
            for (auto it = after.begin(); it != after.end();)
                it = it->first.rfind(made.filename().string(), 0) == 0 ? after.erase(it) : std::next(it);
            EXPECT_EQ(after, tmpBefore);
        }
    }
}

TEST(KDuzEmbeddedExtraction, MediaWrittenNowhereStandForNoFileOfTheUser)
{
    // Neither the media folder nor a private folder can be made: the file
    // the record names stands for the media, and it is not one the read
    // wrote (a reader may only replace or remove files it wrote).
    // A folder nothing can be made in, even by root.
    if (!fs::is_directory("/proc"))
        GTEST_SKIP() << "no /proc";
    TempFolder folder;
    const fs::path root = folder.Path();
    WriteText((root / "source.png").string(), kMedia);
    WriteProject(root / "media.duz", root / "source.png");
    WriteText((root / "media.fbm").string(), "a file where the media folder should be");
    WriteText((root / "tex.png").string(), "the user's own image");
    const ScopedEnvironment temporary("TMPDIR", "/proc");
    const Extraction got = Extract(root / "media.duz");
    EXPECT_TRUE(got.result);
    EXPECT_FALSE(got.extracted);
    EXPECT_EQ(got.path, (root / "tex.png").string());
    EXPECT_EQ(Text(root / "tex.png"), "the user's own image");
}

}  // namespace
