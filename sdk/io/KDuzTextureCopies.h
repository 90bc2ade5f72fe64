// The names of the texture files a writer copies beside the file it writes
// (OBJ, 3DS). Texture names may come from a hostile file, and two folders
// may hold files of one name, so a copy is made once per distinct source
// file and never stands for another one: a second source of a name already
// used in the write gets a name of its own ("tex_1.bmp"), which the written
// file names. A file already at a name is used as it is when it holds the
// source's bytes; a file of other bytes is never replaced, since it may be
// the copy another export names (models converted into one folder often
// share texture names), so the copy takes the next name. A link, or
// anything but a regular file, is never written through either.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace duzsdk {

class KDuzTextureCopies {
public:
    // Starts a write of `writtenFile`, whose copies go into its folder; a
    // name made up for a second source is kept within `maxNameLength`
    // characters (0: no limit).
    void Start(const std::string& writtenFile, size_t maxNameLength = 0);
    const std::string& GetFolder() const { return mFolder; }
    // The file name of the written file ("texture" when it has none).
    const std::string& GetWrittenName() const { return mWrittenName; }

    // The name given to the source file earlier in this write; null for a
    // source not seen yet.
    const std::string* Find(const struct stat& source) const;
    // Chooses and keeps the name of a source not seen yet; `copy` tells
    // whether its bytes must be copied there (false when a file of the same
    // bytes is there already). Empty when no name can be had.
    std::string Choose(const char* sourcePath, const struct stat& source, bool* copy);
    // The name chosen for the source was taken by another write before the
    // copy reached it: the source has no name yet, and the name stays
    // passed by, so the next Choose gives the next one.
    void Forget(const struct stat& source);

private:
    enum class Place { eFree, eSame, eTaken };
    Place Look(const std::string& path, const char* sourcePath, const struct stat& source) const;
    std::string NameFor(const std::string& base, int number) const;

    std::string mFolder;
    std::string mWrittenName;
    size_t mMaxNameLength = 0;
    std::map<std::pair<uint64_t, uint64_t>, std::string> mCopies;   // (device, inode) -> name
    std::set<std::string> mNames;                                    // names taken in this write
};

}  // namespace duzsdk
