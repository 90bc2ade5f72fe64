// The converted copies of media files a DUZ write makes to embed them (a
// TIFF beside the user's image). They are the write's own: the owner
// deletes every one when it goes, however the write ends (done, failed, or
// left by memory running out), and the user's files are never among them.
#pragma once

#include <string>
#include <vector>

namespace duzsdk {

class KDuzMediaCopies {
public:
    KDuzMediaCopies() = default;
    KDuzMediaCopies(const KDuzMediaCopies&) = delete;
    KDuzMediaCopies& operator=(const KDuzMediaCopies&) = delete;
    ~KDuzMediaCopies() { RemoveAll(); }

    // Room for one more copy, made before the copy is, so that nothing can
    // fail between the file's making and its recording. Throws
    // std::bad_alloc.
    void Reserve();
    // Records the copy just made at `path` (its room reserved); the
    // recorded path.
    const std::string& Add(std::string&& path) noexcept;
    // Deletes every copy recorded so far. Allocates nothing.
    void RemoveAll() noexcept;

private:
    std::vector<std::string> mPaths;
};

}  // namespace duzsdk
