/*
 * Tests KTemporaryFileManager, which lists file paths and, on a release, deletes the listed files
 * flagged for deletion, removes folders emptied by that and clears the list, and
 * KTemporaryFileCreate, which makes new uniquely named files. The process-wide instance keeps its
 * files on release, and GetInstance gives the same pointer even after Destroy is called on it. A
 * link function set with SetNotificationLink is called with attach true when a manager is built
 * and false when it goes; gLinkCalls records those calls. Tests that change the link or the
 * current folder set them back before they end.
 */
#include "sdk/base/KTemporaryFileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include "platform/SystemInfo.h"

using namespace duzsdk;

namespace {

void TouchFile(const std::string& path)
{
    // The temporary stream is closed at the end of the statement, so the file exists once this
    // returns.
    std::ofstream(path) << "x";
}

struct LinkCall {
    KTemporaryFileManager* manager;
    bool attach;
};
// Filled by RecordingLink; the test that uses it clears it first.
std::vector<LinkCall> gLinkCalls;

// Returns true, so registration through the link counts as done.
bool RecordingLink(KTemporaryFileManager* manager, bool attach)
{
    gLinkCalls.push_back({manager, attach});
    return true;
}

}  // namespace

TEST(KTemporaryFileManager, ListsEachPathOnce)
{
    KTemporaryFileManager manager;
    // AddFile returns true only for a path not yet listed; the first add's flag stays, since
    // GetFile(0) still has deleteOnRelease after the second add asked for false.
    EXPECT_TRUE(manager.AddFile("/tmp/media/a.tif", true));
    EXPECT_FALSE(manager.AddFile("/tmp/media/a.tif", false));
    EXPECT_TRUE(manager.AddFile("/tmp/media/A.tif", false));   // paths compare with case
    // A null path is refused and not counted.
    EXPECT_FALSE(manager.AddFile(nullptr, false));
    ASSERT_EQ(manager.GetFileCount(), 2);
    // Entries keep the order they were added in.
    EXPECT_STREQ(manager.GetFile(0)->path.Buffer(), "/tmp/media/a.tif");
    EXPECT_TRUE(manager.GetFile(0)->deleteOnRelease);
    // Indices outside 0 to count - 1 give null.
    EXPECT_EQ(manager.GetFile(2), nullptr);
    EXPECT_EQ(manager.GetFile(-1), nullptr);
}

TEST(KTemporaryFileManager, ProcessWideManagerKeepsItsFiles)
{
    KTemporaryFileManager* manager = KTemporaryFileManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, KTemporaryFileManager::GetInstance());
    // Files kept: the release below clears the list but leaves a.tif on disk.
    EXPECT_TRUE(manager->KeepsFiles());
    // GetInterface returns the manager itself for its own id and null for an id it does not know.
    EXPECT_EQ(manager->GetInterface(KTemporaryFileManager::kInterfaceId), manager);
    EXPECT_EQ(manager->GetInterface(3), nullptr);
    manager->Destroy();   // not for the process-wide one
    EXPECT_EQ(manager, KTemporaryFileManager::GetInstance());

    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string media = folder / "media";
    std::filesystem::create_directory(media);
    TouchFile(media + "/a.tif");
    EXPECT_TRUE(manager->AddFile((media + "/a.tif").c_str(), true));
    manager->OnNotification(KTemporaryFileManager::kReleaseCode);
    EXPECT_EQ(manager->GetFileCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(media + "/a.tif"));
    // Released paths can be listed again.
    EXPECT_TRUE(manager->AddFile((media + "/a.tif").c_str(), true));
    // ReleaseAll does the release directly, with no notification code, and again keeps the file.
    manager->ReleaseAll();
    EXPECT_TRUE(std::filesystem::exists(media + "/a.tif"));
}

TEST(KTemporaryFileManager, ReleaseDeletesFlaggedFilesAndEmptiedFolders)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string single = folder / "single.fbm";
    const std::string shared = folder / "shared.fbm";
    std::filesystem::create_directory(single);
    std::filesystem::create_directory(shared);
    TouchFile(single + "/a.tif");
    TouchFile(shared + "/b.tif");
    TouchFile(shared + "/c.tif");
    TouchFile(shared + "/kept.tif");

    // Made with false, so flagged files are deleted; it is never deleted here, and Destroy below
    // is its last use.
    auto* manager = new KTemporaryFileManager(false);
    EXPECT_FALSE(manager->KeepsFiles());
    manager->AddFile((single + "/a.tif").c_str(), true);
    // A backslash before the file name; b.tif is still deleted below, so both separators are
    // accepted.
    manager->AddFile((shared + "\\b.tif").c_str(), true);
    manager->AddFile((shared + "/c.tif").c_str(), true);
    // Listed without the flag: kept.tif stays, so shared.fbm is never emptied and is not removed.
    manager->AddFile((shared + "/kept.tif").c_str(), false);
    manager->OnNotification(3);   // other codes do nothing
    EXPECT_EQ(manager->GetFileCount(), 4);
    manager->OnNotification(KTemporaryFileManager::kReleaseCode);
    EXPECT_EQ(manager->GetFileCount(), 0);

    // single.fbm held only a.tif, so it goes once a.tif is deleted.
    EXPECT_FALSE(std::filesystem::exists(single));   // emptied, so removed
    EXPECT_FALSE(std::filesystem::exists(shared + "/b.tif"));
    EXPECT_FALSE(std::filesystem::exists(shared + "/c.tif"));
    EXPECT_TRUE(std::filesystem::exists(shared + "/kept.tif"));

    // A file straight in the current folder goes; the folder stays although it is left empty.
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string work = folder / "work";
    std::filesystem::create_directory(work);
    std::filesystem::current_path(work);
    KString local;
    // Makes a new file in work whose name starts with "release-" and puts its full path in local.
    ASSERT_TRUE(KTemporaryFileCreate(work.c_str(), "release-", &local));
    manager->AddFile(local.Buffer(), true);
    manager->Destroy();   // releases what is left
    std::filesystem::current_path(previous);
    // local holds the folder as given, so the check still finds the right place after the current
    // folder is restored.
    EXPECT_FALSE(std::filesystem::exists(local.Buffer()));
    EXPECT_TRUE(std::filesystem::is_directory(work));
}

TEST(KTemporaryFileManager, RegistersThroughTheNotificationLink)
{
    // The link is process-wide; it is cleared here and set back to null below, so managers in
    // other tests record nothing.
    gLinkCalls.clear();
    KTemporaryFileManager::SetNotificationLink(&RecordingLink);
    {
        KTemporaryFileManager manager;
        ASSERT_EQ(gLinkCalls.size(), 1u);
        // The manager registers itself once, with its own address, while it is being built.
        EXPECT_EQ(gLinkCalls[0].manager, &manager);
        EXPECT_TRUE(gLinkCalls[0].attach);
        // A path that does not exist: the release still empties the list.
        manager.AddFile("/nowhere/x", true);
        manager.OnNotification(KTemporaryFileManager::kReleaseCode);
        EXPECT_EQ(manager.GetFileCount(), 0);
    }
    // Destruction calls the link a second time, to detach.
    ASSERT_EQ(gLinkCalls.size(), 2u);
    EXPECT_FALSE(gLinkCalls[1].attach);
    KTemporaryFileManager::SetNotificationLink(nullptr);

    // Made without a link: nothing to unregister.
    { KTemporaryFileManager manager; }
    EXPECT_EQ(gLinkCalls.size(), 2u);
}

TEST(KTemporaryFileManager, CreatesUniqueFiles)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    KString first, second;
    // Two files made with the same prefix get different names; both exist as regular files and
    // start with the folder path followed by "tex".
    ASSERT_TRUE(KTemporaryFileCreate(folder.Path().c_str(), "tex", &first));
    ASSERT_TRUE(KTemporaryFileCreate(folder.Path().c_str(), "tex", &second));
    EXPECT_NE(std::string(first.Buffer()), std::string(second.Buffer()));
    EXPECT_TRUE(std::filesystem::is_regular_file(first.Buffer()));
    EXPECT_EQ(std::string(first.Buffer()).rfind(folder / "tex", 0), 0u);
    // A folder that does not exist fails; so does a null output pointer.
    EXPECT_FALSE(KTemporaryFileCreate((folder / "absent").c_str(), "tex", &first));
    EXPECT_FALSE(KTemporaryFileCreate(nullptr, "tex", nullptr));

    KString inTemp;
    // A null folder means the system's temporary folder; the file is removed by hand, since it is
    // outside the scratch folder.
    ASSERT_TRUE(KTemporaryFileCreate(nullptr, "duzsdk-test-", &inTemp));
    EXPECT_EQ(std::string(inTemp.Buffer()).rfind(duzplatform::GetTemporaryFolder(), 0), 0u);
    std::filesystem::remove(inTemp.Buffer());
}
