#include "support/FreshProcess.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace duztest {
namespace {

// Names the test a process was started for.
constexpr char kFreshTestVariable[] = "DUZ_TEST_FRESH_PROCESS";

// Counts the tests this process started: the first one runs in a process
// that has done nothing else.
class StartCounter : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { ++started; }
    int started = 0;
};

StartCounter* Counter() {
    // Handed to GoogleTest, which deletes it at the end.
    static StartCounter* counter = [] {
        auto* made = new StartCounter;
        ::testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return counter;
}

// The folder the process started in: the new process starts there too, so
// that relative paths (DUZ_TEST_DATA) mean what they meant here.
std::string& StartFolder() {
    static std::string folder;
    return folder;
}

// Before any test runs (and changes the working folder).
[[maybe_unused]] const bool gReady = [] {
    std::error_code error;
    StartFolder() = std::filesystem::current_path(error).string();
    Counter();
    return true;
}();

}  // namespace

bool RunsInFreshProcess() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const char* startedFor = std::getenv(kFreshTestVariable);
    if (startedFor != nullptr && name == startedFor) return true;
    if (Counter()->started <= 1) return true;

    // The same program, this test alone: without GoogleTest's variables (a
    // shard, a filter, an output file of this run's), with ours.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "GTEST_", 6) == 0 ||
            std::strncmp(*variable, kFreshTestVariable, sizeof kFreshTestVariable - 1) == 0)
            continue;
        variables.emplace_back(*variable);
    }
    variables.push_back(std::string(kFreshTestVariable) + "=" + name);
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + name;
    std::string brief = "--gtest_brief=1";
    char* arguments[] = {program.data(), filter.data(), brief.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!StartFolder().empty()) posix_spawn_file_actions_addchdir_np(&actions, StartFolder().c_str());
    std::fflush(nullptr);
    pid_t child = -1;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ADD_FAILURE() << "could not start a fresh process for " << name << ": " << std::strerror(failed);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << name << " failed in a fresh process of its own ("
                      << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status)))
                      << "), as printed above";
    }
    return false;
}

}  // namespace duztest
