// The converted copies of media files a DUZ write makes to embed them (a
// TIFF of the user's image). They are the write's own temporaries, beside
// the written file and never under a name a user's file may have: the
// owner deletes every one when it goes, however the write ends (done,
// failed, or left by memory running out). A write killed meanwhile leaves
// them to the next export to the same file, which deletes them with its
// own stale temporaries.
#pragma once

#include <string>
#include <vector>

namespace duzsdk {

class KDuzMediaCopies {
public:
    // `writtenFile`: the file the write makes (empty: the copies go in the
    // working folder, named after "media").
    explicit KDuzMediaCopies(std::string writtenFile) : mWrittenFile(std::move(writtenFile)) {}
    KDuzMediaCopies(const KDuzMediaCopies&) = delete;
    KDuzMediaCopies& operator=(const KDuzMediaCopies&) = delete;
    ~KDuzMediaCopies() { RemoveAll(); }

    // The copy this write made of the image at `source`; null for none.
    const std::string* Find(const char* source) const;
    // Makes a new empty copy of `source`, recorded at once, and opens it
    // for writing: its descriptor (the caller closes it) and its recorded
    // path in `path` (until the next Make). -1, with `reason` and nothing
    // made, when no file can be made beside the written one. Throws
    // std::bad_alloc, nothing then made.
    int Make(const char* source, const std::string** path, std::string* reason);
    // The copy at `path` could not be written whole: deleted and forgotten.
    void Drop(const std::string& path) noexcept;
    // Deletes every copy recorded so far. Allocates nothing.
    void RemoveAll() noexcept;

private:
    struct Copy {
        std::string source;
        std::string path;
    };
    std::string mWrittenFile;
    // The locked temporary that keeps the copies (closed once written) from
    // other writes' clean-up while this write lasts.
    std::string mHolder;
    std::vector<Copy> mCopies;
};

}  // namespace duzsdk
