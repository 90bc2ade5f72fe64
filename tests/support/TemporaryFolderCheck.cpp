// Every test program checks, as it ends, that it left nothing of its own in
// the temporary folder. The tests' scratch files go in the program's own
// folder (support/ScratchFolder.h), which checks itself; this check catches
// what is named with the process's id (after "_" or "-") beside it, and runs
// after every exit handler that removes what a process keeps for its life.
// What is older than the process is another's, killed earlier under the
// same id.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// When the process started, as the file system tells times, less a second
// for the file system's coarser clock.
const std::filesystem::file_time_type gStarted =
    std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);

// Run at exit: a program that left something fails, naming it.
void CheckTemporaryFolder()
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
        std::error_code timeError;
        const auto written = entry->last_write_time(timeError);
        if (NamesProcess(name, id) && (timeError || written >= gStarted))
            left += " " + name;
    }
    if (!left.empty()) {
        std::fprintf(stderr, "The tests left in %s:%s\n", folder.c_str(), left.c_str());
        std::_Exit(1);
    }
}

// Registered before any test runs, so after every handler a test registers.
[[maybe_unused]] const int gTemporaryFolderCheck = std::atexit(CheckTemporaryFolder);

}  // namespace
