// Temporaries beside a target stay locked for as long as their write
// holds them, whatever the writer does with the name: a temporary
// committed over a held one passes the lock on, and a held one that was
// deleted and made again under its name is refused instead of put in place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/PlatformFile.h"
#include "support/ScratchFolder.h"

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

TEST(TemporaryFile, AHeldTemporaryOutlivesTheSweepOfAnotherWrite)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string target = folder / "scene.duz";
    const std::string held = duzplatform::CreateTemporaryBeside(target, nullptr);
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(duzplatform::IsHeldTemporary(held));
    EXPECT_EQ(duzplatform::RemoveStaleTemporaries(target), 0);
    EXPECT_TRUE(Exists(held));

    // What a killed write leaves: the same name pattern, nobody's lock.
    const std::string stale = held.substr(0, held.size() - 10) + "Stale1.tmp";
    Write(stale, "left");
    EXPECT_FALSE(duzplatform::IsHeldTemporary(stale));
    EXPECT_EQ(duzplatform::RemoveStaleTemporaries(target), 1);
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(held));
    duzplatform::RemoveTemporary(held);
    EXPECT_FALSE(Exists(held));
    EXPECT_FALSE(duzplatform::IsHeldTemporary(held));
}

// A writer given a temporary may write a temporary of its own beside it and
// commit that over it; the name it was given stays locked until the export
// commits it.
TEST(TemporaryFile, ATemporaryCommittedOverAHeldOneKeepsItLocked)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string target = folder / "scene.dae";
    const std::string outer = duzplatform::CreateTemporaryBeside(target, nullptr);
    ASSERT_FALSE(outer.empty());
    const std::string inner = duzplatform::CreateTemporaryBeside(outer, nullptr);
    ASSERT_FALSE(inner.empty());
    Write(inner, "document");
    std::string reason;
    ASSERT_TRUE(duzplatform::CommitTemporary(inner, outer, &reason)) << reason;
    EXPECT_FALSE(duzplatform::IsHeldTemporary(inner));
    EXPECT_TRUE(duzplatform::IsHeldTemporary(outer));
    // Another export to the same target takes nothing away.
    EXPECT_EQ(duzplatform::RemoveStaleTemporaries(target), 0);
    EXPECT_EQ(Contents(outer), "document");
    ASSERT_TRUE(duzplatform::CommitTemporary(outer, target, &reason)) << reason;
    EXPECT_EQ(Contents(target), "document");
    EXPECT_FALSE(duzplatform::IsHeldTemporary(outer));
}

TEST(TemporaryFile, AHeldTemporaryMadeAgainUnderItsNameIsNotPutInPlace)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string target = folder / "scene.duz";
    Write(target, "the file that was there");
    const std::string held = duzplatform::CreateTemporaryBeside(target, nullptr);
    ASSERT_FALSE(held.empty());
    ASSERT_EQ(std::remove(held.c_str()), 0);
    Write(held, "a file nobody locks");
    EXPECT_FALSE(duzplatform::IsHeldTemporary(held));
    std::string reason;
    EXPECT_FALSE(duzplatform::CommitTemporary(held, target, &reason));
    EXPECT_NE(reason.find("was replaced"), std::string::npos) << reason;
    EXPECT_EQ(Contents(target), "the file that was there");
    duzplatform::RemoveTemporary(held);
    EXPECT_FALSE(Exists(held));
}

// Temporaries made under a holder are closed once written: while the
// holder is held, the clean-up of another write leaves them alone; put in
// place, they never replace a file, and a file of their bytes serves.
TEST(TemporaryFile, TemporariesUnderAHeldHolderOutliveSweepsAndNeverReplace)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string source = folder / "source.bmp";
    Write(source, "texture");
    const std::string holder = duzplatform::CreateTemporaryIn(folder.Path(), "scene.obj", nullptr);
    ASSERT_FALSE(holder.empty());
    std::string copies[3];
    for (std::string& copy : copies) {
        copy = duzplatform::CopyToTemporaryUnder(source.c_str(), holder, nullptr, nullptr);
        ASSERT_FALSE(copy.empty());
        EXPECT_FALSE(duzplatform::IsHeldTemporary(copy));
    }
    EXPECT_EQ(duzplatform::RemoveStaleTemporaries(folder / "scene.obj"), 0);
    for (const std::string& copy : copies) EXPECT_EQ(Contents(copy), "texture");
    // A source that cannot be read is the source's failure; a holder this
    // process does not hold, the copy's.
    duzplatform::CopyFailure failure = duzplatform::CopyFailure::eNone;
    EXPECT_EQ(duzplatform::CopyToTemporaryUnder((folder / "none.bmp").c_str(), holder, nullptr, &failure), "");
    EXPECT_EQ(failure, duzplatform::CopyFailure::eSource);
    EXPECT_EQ(duzplatform::CopyToTemporaryUnder(source.c_str(), folder / "scene.obj", nullptr, &failure), "");
    EXPECT_EQ(failure, duzplatform::CopyFailure::eMake);

    struct Case {
        const char* what;
        const char* there;   // the bytes at the target, or null for none
        bool placed;
    } cases[] = {
        {"a free name", nullptr, true},
        {"a file of the same bytes", "texture", true},
        {"a file of other bytes", "another texture", false},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string target = folder / ("copy" + std::to_string(i) + ".bmp");
        if (cases[i].there != nullptr)
            Write(target, cases[i].there);
        std::string reason;
        EXPECT_EQ(duzplatform::CommitNewFile(copies[i], target, &reason), cases[i].placed) << reason;
        EXPECT_EQ(Contents(target), cases[i].there != nullptr ? cases[i].there : "texture");
        EXPECT_EQ(Exists(copies[i]), !cases[i].placed);
        duzplatform::RemoveTemporary(copies[i]);
        EXPECT_FALSE(Exists(copies[i]));
    }

    // Once the holder goes, what a killed write left under it is stale.
    const std::string left = duzplatform::CopyToTemporaryUnder(source.c_str(), holder, nullptr, nullptr);
    ASSERT_FALSE(left.empty());
    const std::string kept = left + ".kept";
    ASSERT_EQ(std::rename(left.c_str(), kept.c_str()), 0);
    duzplatform::RemoveTemporary(left);
    ASSERT_EQ(std::rename(kept.c_str(), left.c_str()), 0);
    duzplatform::RemoveTemporary(holder);
    EXPECT_EQ(duzplatform::RemoveStaleTemporaries(folder / "scene.obj"), 1);
    EXPECT_FALSE(Exists(left));
}

// A file placed so that it can be taken back: kept, the file it replaced
// goes; taken back, that file returns (none was there: the new one goes),
// and a sweep of stale temporaries meanwhile never takes the file waiting
// under the temporary's name.
TEST(TemporaryFile, APlacementIsKeptOrTakenBackWhole)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    for (const bool there : {true, false}) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(there ? "replacing" : "new") + (keep ? ", kept" : ", taken back"));
            const std::string target = folder / "scene.mtl";
            std::remove(target.c_str());
            if (there)
                Write(target, "old library");
            const std::string temporary = duzplatform::CreateTemporaryBeside(target, nullptr);
            ASSERT_FALSE(temporary.empty());
            Write(temporary, "new library");
            duzplatform::Placement placement;
            std::string reason;
            ASSERT_TRUE(duzplatform::PlaceUndoably(temporary, target, &placement, &reason)) << reason;
            EXPECT_TRUE(placement.undoable);
            EXPECT_EQ(placement.replaced, there);
            EXPECT_EQ(Contents(target), "new library");
            EXPECT_EQ(duzplatform::RemoveStaleTemporaries(target), 0);
            if (keep) {
                duzplatform::KeepPlacement(&placement);
                EXPECT_EQ(Contents(target), "new library");
            } else {
                EXPECT_TRUE(duzplatform::UndoPlacement(&placement));
                EXPECT_EQ(Exists(target), there);
                if (there) {
                    EXPECT_EQ(Contents(target), "old library");
                }
            }
            EXPECT_FALSE(Exists(temporary));
            EXPECT_FALSE(duzplatform::IsHeldTemporary(temporary));
        }
    }
    // A file another write put in place since is not taken back over.
    const std::string target = folder / "raced.mtl";
    Write(target, "old library");
    const std::string temporary = duzplatform::CreateTemporaryBeside(target, nullptr);
    Write(temporary, "new library");
    duzplatform::Placement placement;
    ASSERT_TRUE(duzplatform::PlaceUndoably(temporary, target, &placement, nullptr));
    const std::string other = folder / "other.mtl";
    Write(other, "another write's library");
    ASSERT_EQ(std::rename(other.c_str(), target.c_str()), 0);
    EXPECT_FALSE(duzplatform::UndoPlacement(&placement));
    EXPECT_EQ(Contents(target), "another write's library");
    EXPECT_FALSE(Exists(temporary));
}

// A copy's name taken meanwhile by other bytes is told as taken, and the
// copy stays for the next name; a file it made is known by what it is.
TEST(TemporaryFile, ANewCopyTellsWhatBecameOfIt)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string source = folder / "source.bmp";
    Write(source, "texture");
    const std::string holder = duzplatform::CreateTemporaryIn(folder.Path(), "scene.obj", nullptr);
    const std::string copy = duzplatform::CopyToTemporaryUnder(source.c_str(), holder, nullptr, nullptr);
    ASSERT_FALSE(copy.empty());
    Write(folder / "tex.bmp", "another texture");
    std::string reason;
    EXPECT_EQ(duzplatform::PlaceNewCopy(copy, folder / "tex.bmp", &reason), duzplatform::PlaceResult::eTaken);
    EXPECT_NE(reason.find("made by another write meanwhile"), std::string::npos) << reason;
    EXPECT_TRUE(Exists(copy));
    duzplatform::FileId made;
    EXPECT_EQ(duzplatform::PlaceNewCopy(copy, folder / "tex_1.bmp", &reason, 07777, &made),
              duzplatform::PlaceResult::eCreated);
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(Contents(folder / "tex_1.bmp"), "texture");
    // Removed only while it is still the file made.
    EXPECT_FALSE(duzplatform::RemovePlacedFile(folder / "tex.bmp", made));
    EXPECT_TRUE(duzplatform::RemovePlacedFile(folder / "tex_1.bmp", made));
    EXPECT_FALSE(Exists(folder / "tex_1.bmp"));
    duzplatform::RemoveTemporary(holder);
}

}  // namespace

// Writes take turns at a folder through its lock: a lock another holds is
// waited for up to the wait given, and one held past it is given up, and
// said so, rather than waited for for good.
TEST(FolderLock, WaitsForAnotherHolderUpToItsWait)
{
    ScratchFolder scratch;
    const std::string folder = scratch.Path();
    const int other = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    {
        const duzplatform::FolderLock given(folder, std::chrono::milliseconds(50));
        EXPECT_TRUE(given.WaitedOut());
    }
    // The other lets go within the wait: taken, and held against it.
    std::thread letGo([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flock(other, LOCK_UN);
    });
    {
        const duzplatform::FolderLock taken(folder, std::chrono::seconds(60));
        letGo.join();
        EXPECT_FALSE(taken.WaitedOut());
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock goes with the object";
    close(other);
}
