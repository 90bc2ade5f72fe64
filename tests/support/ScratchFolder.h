#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace duztest {

// The test program's own folder, made (mkdtemp) in the temporary folder as
// the process starts and removed as it ends: every scratch file of the tests
// goes in it, so that two runs at once, of one checkout or of two, never
// meet on a name. A program that left something in it keeps the folder and
// fails at its end, naming what.
const std::filesystem::path& ProcessScratchFolder();

}  // namespace duztest

// The running test's own place in the program's folder: the prefix, the
// test's name (with its suite's before it when asked), then the suffix. The
// "/" of a parameterised test's names becomes "_": in a path it would make
// the test's folder inside another, which its clean-up never removes.
inline std::filesystem::path TestScratchPath(const std::string& prefix, const std::string& suffix = "",
                                             bool withSuite = false)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix;
    if (withSuite) name += std::string(info->test_suite_name()) + "_";
    name += std::string(info->name()) + suffix;
    std::replace(name.begin(), name.end(), '/', '_');
    return duztest::ProcessScratchFolder() / name;
}

// A fresh folder in the program's folder, removed with everything in it at
// the end of the test.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (duztest::ProcessScratchFolder() / "scratch-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            mPath = pattern;
    }
    ~ScratchFolder()
    {
        if (!mPath.empty()) {
            std::error_code error;
            std::filesystem::remove_all(mPath, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsValid() const { return !mPath.empty(); }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};
