// Input files a benchmark makes once in the temporary folder, named after
// the program and the process, and removes at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace duzbench {

// The path of a file of that name for this process, "PREFIX-PID-NAME".
inline std::string TempPath(const std::string& prefix, const std::string& name) {
    return (std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name)).string();
}

// The files made so far, by key, removed when the set goes.
struct TempFiles {
    std::map<std::string, std::string> paths;
    TempFiles() = default;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() {
        for (const auto& [key, path] : paths) std::filesystem::remove(path);
    }
};

}  // namespace duzbench
