#include "support/TestData.h"

#include "DuzTestPaths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace duztest {
namespace {

// Taken before any test runs: tests change the working folder.
std::filesystem::path& StartFolder() {
    static std::filesystem::path folder;
    return folder;
}

[[maybe_unused]] const bool gStartFolderKept = [] {
    std::error_code error;
    StartFolder() = std::filesystem::current_path(error);
    return true;
}();

}  // namespace

std::filesystem::path TestDataFolder() {
    const char* given = std::getenv("DUZ_TEST_DATA");
    if (given == nullptr || given[0] == '\0') return std::filesystem::path(DUZ_SOURCE_ROOT) / "tests" / "data";
    std::filesystem::path data(given);
    if (data.is_relative()) data = StartFolder() / data;
    // "tests/data/" and "tests/data" alike: no empty last name.
    data = data.lexically_normal();
    if (!data.has_filename()) data = data.parent_path();
    return data;
}

std::filesystem::path RepositoryFolder() { return (TestDataFolder() / ".." / "..").lexically_normal(); }

}  // namespace duztest
