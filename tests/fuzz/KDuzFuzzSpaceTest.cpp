// The fuzz targets leave nothing behind: what an input writes goes before
// the next input, and the scratch folder of a target process that ended
// without its exit handler (a crash, a timeout, running out of memory) is
// removed by the next target to start, so a long campaign's memory stays
// flat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>

#include "KDuzFuzzSpace.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// A process id no process has any more.
pid_t GonePid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

class FuzzScratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = duztest::ProcessScratchFolder() / "fuzzscratch";
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(FuzzScratch, OwnersAreReadFromTheFolderName)
{
    const struct {
        const char* name;
        long pid;
    } cases[] = {
        {"duz-write-fuzz-1234-Ab3dEf", 1234}, {"duz-3ds-fuzz-7-XXXXXX", 7},  {"duz-write-fuzz-Ab3dEf", 0},
        {"duz-12-", 0},                       {"other-write-fuzz-12-abcdef", 0}, {"duz--abcdef", 0},
        {"duz-x-99999999999-abcdef", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(duzfuzz::ScratchFolderOwner(c.name), c.pid) << c.name;
}

TEST_F(FuzzScratch, OnlyFoldersOfGoneProcessesAreRemoved)
{
    const std::string gone = std::to_string(GonePid());
    const std::string alive = std::to_string(getpid());
    for (const std::string& name : {"duz-write-fuzz-" + gone + "-aaaaaa", "duz-write-fuzz-" + alive + "-bbbbbb",
                                    std::string("duz-write-fuzz-cccccc"), "other-" + gone + "-dddddd"}) {
        fs::create_directories(root / name / "written.fbm");
        std::ofstream(root / name / "written-0.duz") << "what an input wrote";
    }
    fs::create_directories(root / "victim");
    std::ofstream(root / "victim" / "kept") << "the user's";
    fs::create_directory_symlink(root / "victim", root / ("duz-write-fuzz-" + gone + "-eeeeee"));
    // Held by a running target whose process id means nothing here.
    const fs::path held = root / ("duz-write-fuzz-" + gone + "-ffffff");
    fs::create_directories(held);
    const int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    EXPECT_EQ(duzfuzz::RemoveStaleScratchFolders(root), 1);
    EXPECT_TRUE(fs::exists(held));
    close(lock);
    EXPECT_FALSE(fs::exists(root / ("duz-write-fuzz-" + gone + "-aaaaaa")));
    for (const std::string& name : {"duz-write-fuzz-" + alive + "-bbbbbb", std::string("duz-write-fuzz-cccccc"),
                                    "other-" + gone + "-dddddd"})
        EXPECT_TRUE(fs::exists(root / name / "written-0.duz")) << name;
    EXPECT_TRUE(fs::is_symlink(root / ("duz-write-fuzz-" + gone + "-eeeeee")));
    EXPECT_TRUE(fs::exists(root / "victim" / "kept"));
}

TEST_F(FuzzScratch, AFolderIsLockedFromItsCreation)
{
    const std::string made = duzfuzz::MakeScratchFolder(root, "test-fuzz");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(duzfuzz::ScratchFolderOwner(fs::path(made).filename().string()), getpid());
    EXPECT_TRUE(fs::is_directory(made));
    const int other = open(made.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    EXPECT_EQ(duzfuzz::RemoveStaleScratchFolders(root), 0);
    // The inputs' folder inside is free for an export's own folder lock.
    const std::string work = duzfuzz::MakeWorkFolder(made);
    ASSERT_FALSE(work.empty());
    const int writer = open(work.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    close(writer);
    // Nothing is left under a hidden name.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(FuzzScratch, AnInputLeavesNothingInTheFolder)
{
    fs::create_directories(root / "victim");
    std::ofstream(root / "victim" / "kept") << "the user's";
    const fs::path folder = root / "scratch";
    {
        fs::create_directories(folder / "written.fbm" / "1");
        std::ofstream(folder / "written.fbm" / "1" / "tex.png") << "media";
        std::ofstream(folder / "input.obj") << "v 0 0 0";
        fs::create_directory_symlink(root / "victim", folder / "link");
        const duzfuzz::EmptiedAfterInput emptied(folder.string());
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(root / "victim" / "kept"));
}

}  // namespace
