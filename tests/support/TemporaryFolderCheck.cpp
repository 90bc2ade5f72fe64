// Every test program checks, as it ends, that it left nothing of its own in
// the temporary folder: what the tests make there is named with the
// process's id (after "_" or "-"), and goes with the test that made it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// True when `name` holds `id` as a whole number after "_" or "-".
bool NamesProcess(const std::string& name, const std::string& id)
{
    for (size_t at = name.find(id); at != std::string::npos; at = name.find(id, at + 1)) {
        const size_t end = at + id.size();
        if (at > 0 && (name[at - 1] == '_' || name[at - 1] == '-') &&
            (end == name.size() || std::isdigit(static_cast<unsigned char>(name[end])) == 0))
            return true;
    }
    return false;
}

class TemporaryFolderCheck : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        const std::string id = std::to_string(::getpid());
        std::string left;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (NamesProcess(name, id))
                left += " " + name;
        }
        EXPECT_EQ(left, "") << "left in " << folder.string();
    }
};

[[maybe_unused]] ::testing::Environment* const gTemporaryFolderCheck =
    ::testing::AddGlobalTestEnvironment(new TemporaryFolderCheck);

}  // namespace
