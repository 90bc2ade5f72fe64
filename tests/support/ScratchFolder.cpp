#include "support/ScratchFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace duztest {
namespace {

struct Folder {
    std::filesystem::path path;
    // A child forked from the process shares the path but neither checks
    // nor removes the folder.
    pid_t owner;
};

const Folder& TheFolder();

// Run at exit: the tests clean up after themselves, so the folder is empty
// and goes. What a test left (a failed one's, mostly) stays for a look, and
// the program fails naming it.
void RemoveFolder()
{
    const Folder& folder = TheFolder();
    if (::getpid() != folder.owner)
        return;
    std::error_code error;
    std::string left;
    for (std::filesystem::directory_iterator entry(folder.path, error), end; !error && entry != end;
         entry.increment(error))
        left += " " + entry->path().filename().string();
    if (left.empty()) {
        std::filesystem::remove(folder.path, error);
        return;
    }
    std::fprintf(stderr, "The tests left in %s:%s\n", folder.path.c_str(), left.c_str());
    std::_Exit(1);
}

const Folder* MakeFolder()
{
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    // The program's name says whose it is (the file's: a fresh process is
    // started as /proc/self/exe), and the name's length is the same in every
    // run, as the allocation-failure sweeps need of their paths.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    std::string pattern = (temporary / ((program.empty() ? std::string("duztest") : program) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "Cannot make the tests' folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::_Exit(1);
    }
    std::atexit(RemoveFolder);
    return new Folder{pattern, ::getpid()};
}

// Never destroyed: the exit handler reads it after the statics are gone.
const Folder& TheFolder()
{
    static const Folder* const folder = MakeFolder();
    return *folder;
}

// Made before any test runs: in the temporary folder the program started
// with (a test may point TMPDIR elsewhere for a while), and before any test
// forks a child that would otherwise make its own.
[[maybe_unused]] const bool gMade = (TheFolder(), true);

}  // namespace

const std::filesystem::path& ProcessScratchFolder()
{
    return TheFolder().path;
}

}  // namespace duztest
