/*
 * Tests KFolderEnumerator, which walks the entries of a folder or of a folder plus a wildcard
 * pattern, and the helpers KFolderIsEmpty and DeleteTree, against scratch folders. Open positions
 * the search on its first entry, FindNext steps on until it returns false, and GetName and
 * IsFolder describe the current entry. The tests expect "." and ".." first and the other names in
 * byte order. They accept both '/' and '\\' before a pattern, match patterns without regard to
 * case, and expect DeleteTree to remove only the top level of a folder.
 */
#include "sdk/base/KFolderEnumerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

void Touch(const std::string& path)
{
    // Creates or overwrites the file with one byte of content.
    std::ofstream(path) << "x";
}

std::vector<std::string> Walk(KFolderEnumerator& search)
{
    std::vector<std::string> names;
    // Open already sits on the first entry, so the do-while records it before the first FindNext;
    // a closed search gives an empty list.
    if (!search.IsOpen())
        return names;
    do {
        names.push_back(search.GetName());
    } while (search.FindNext());
    return names;
}

}  // namespace

TEST(KFolderEnumerator, ListsDotEntriesThenSortedNames)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    Touch(folder / "b.duz");
    Touch(folder / "A.DUZ");
    Touch(folder / "!first");     // sorts before "." by byte value
    Touch(folder / "readme");
    std::filesystem::create_directory(folder / "sub");

    KFolderEnumerator search;
    EXPECT_FALSE(search.IsOpen());
    // Before any Open the name is an empty string rather than null.
    EXPECT_STREQ(search.GetName(), "");
    ASSERT_TRUE(search.Open(folder.Path().c_str()));
    EXPECT_TRUE(search.IsFolder());   // "."
    // The dot entries come first even though "!first" sorts below "."; the rest follow in byte
    // order, uppercase before lowercase.
    EXPECT_EQ(Walk(search), (std::vector<std::string>{".", "..", "!first", "A.DUZ", "b.duz", "readme", "sub"}));
    // Past the last entry FindNext stays false and the name goes back to empty.
    EXPECT_FALSE(search.FindNext());
    EXPECT_STREQ(search.GetName(), "");

    struct PatternCase {
        std::string path;
        std::vector<std::string> names;
    };
    // A backslash before "*.*" works as a separator, and "*.*" also matches names with no dot;
    // "*.duz" and "?.duz" both match "A.DUZ", so case is ignored.
    const PatternCase patterns[] = {
        {folder.Path() + "\\*.*", {".", "..", "!first", "A.DUZ", "b.duz", "readme", "sub"}},
        {folder / "*.duz", {"A.DUZ", "b.duz"}},
        {folder / "?.duz", {"A.DUZ", "b.duz"}},
        {folder / "s*", {"sub"}},
    };
    for (const PatternCase& c : patterns) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(search.Open(c.path.c_str()));
        EXPECT_EQ(Walk(search), c.names);
    }
    // A pattern that matches nothing makes Open fail and leaves the search closed.
    EXPECT_FALSE(search.Open((folder / "*.none").c_str()));
    EXPECT_FALSE(search.IsOpen());
    EXPECT_FALSE(search.Open((folder / "absent").c_str()));
    EXPECT_FALSE(search.Open("/.."));

    // A trailing slash lists the folder itself, and an empty folder gives only the two dot
    // entries.
    ASSERT_TRUE(search.Open((folder.Path() + "/sub/").c_str()));
    EXPECT_EQ(Walk(search), (std::vector<std::string>{".", ".."}));
    search.Close();
    // Once Close has run, FindNext returns false.
    EXPECT_FALSE(search.FindNext());

    // No path means the current folder.
    ASSERT_TRUE(search.Open(""));
    EXPECT_STREQ(search.GetName(), ".");
}

TEST(KFolderEnumerator, CreateFolderAndOpen)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    KFolderEnumerator search;
    EXPECT_TRUE(search.CreateFolderAndOpen((folder / "made").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "made"));
    // Creating a folder that already exists still succeeds and opens it; a missing parent is not
    // created, so the next call fails.
    EXPECT_TRUE(search.CreateFolderAndOpen((folder / "made").c_str()));   // already there
    EXPECT_FALSE(search.CreateFolderAndOpen((folder / "no/parent").c_str()));
}

TEST(KFolderEnumerator, DeleteTreeRemovesFilesButDoesNotDescend)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string flat = folder / "flat";
    std::filesystem::create_directory(flat);
    Touch(flat + "/!a");            // listed before "." and ".." would be
    Touch(flat + "/b");
    EXPECT_FALSE(KFolderIsEmpty(flat.c_str()));
    // A backslash before the folder name is accepted here just as in Open.
    EXPECT_TRUE(KFolderEnumerator::DeleteTree((folder.Path() + "\\flat").c_str()));
    EXPECT_FALSE(std::filesystem::exists(flat));

    const std::string deep = folder / "deep";
    std::filesystem::create_directories(deep + "/sub");
    Touch(deep + "/file");
    Touch(deep + "/sub/kept");
    // DeleteTree deletes the files it finds but does not descend, so the non-empty subfolder stays
    // and the call returns false.
    EXPECT_FALSE(KFolderEnumerator::DeleteTree(deep.c_str()));
    EXPECT_FALSE(std::filesystem::exists(deep + "/file"));
    EXPECT_TRUE(std::filesystem::exists(deep + "/sub/kept"));

    // A link to a file outside goes, the file it points at stays.
    const std::string outside = folder / "outside";
    Touch(outside);
    const std::string linked = folder / "linked";
    std::filesystem::create_directory(linked);
    std::filesystem::create_symlink(outside, linked + "/link");
    EXPECT_TRUE(KFolderEnumerator::DeleteTree(linked.c_str()));
    EXPECT_TRUE(std::filesystem::exists(outside));

    // Missing, empty and null paths all give false.
    EXPECT_FALSE(KFolderEnumerator::DeleteTree((folder / "absent").c_str()));
    EXPECT_FALSE(KFolderEnumerator::DeleteTree(""));
    EXPECT_FALSE(KFolderEnumerator::DeleteTree(nullptr));
}

TEST(KFolderEnumerator, FolderIsEmpty)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // A fresh scratch folder holds only the dot entries, and these do not count as content.
    EXPECT_TRUE(KFolderIsEmpty(folder.Path().c_str()));
    Touch(folder / "!x");
    EXPECT_FALSE(KFolderIsEmpty(folder.Path().c_str()));
    EXPECT_TRUE(KFolderIsEmpty((folder / "absent").c_str()));   // cannot be searched
}
