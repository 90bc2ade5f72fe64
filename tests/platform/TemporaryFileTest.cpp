// Temporaries beside a target stay locked for as long as their write
// holds them, whatever the writer does with the name: a temporary
// committed over a held one passes the lock on, and a held one that was
// deleted and made again under its name is refused instead of put in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
