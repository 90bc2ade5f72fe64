/*
 * Gives tests a temporary file: the constructor creates an empty, uniquely named file in the
 * process scratch folder with mkstemp, and the destructor removes it. Contents and SetContents
 * read and replace its bytes in binary mode.
 */
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ScratchFolder.h"

namespace duzsdk::test {

// An empty file made with mkstemp in the test program's folder, removed at the
// end of the test.
class TempFile {
public:
    TempFile()
    {
        std::string pattern = (duztest::ProcessScratchFolder() / "duzfile-XXXXXX").string();
        // mkstemp rewrites the XXXXXX in place, so pattern becomes the created path; on failure
        // path_ stays empty and IsValid reports false.
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            path_ = pattern;
        }
    }
    ~TempFile()
    {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    // Copying is deleted so that only one object ever removes the file.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool IsValid() const { return !path_.empty(); }
    const char* Path() const { return path_.c_str(); }

    std::string Contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void SetContents(const std::string& bytes) const
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string path_;
};

}  // namespace duzsdk::test
