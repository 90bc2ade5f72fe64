/*
 * Provides file and folder services on POSIX calls and std::filesystem. Every path first passes
 * through ToNativePath, and each function reports failure as false rather than by exception. The
 * unique-file and unique-folder functions share UniquePattern to build the template that mkstemp
 * and mkdtemp fill in.
 */
#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace duzplatform {

namespace fs = std::filesystem;

std::string ToNativePath(std::string_view path)
{
    std::string native(path);
    // Only separators change; nothing else in the path is normalised.
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool ListFolder(std::string_view folder, std::vector<FolderEntry>* entries)
{
    if (entries == nullptr)
        return false;
    // The list is cleared first, so a false result leaves only the entries read before the
    // failure.
    entries->clear();
    const std::string native = ToNativePath(folder);
    if (native.empty())
        return false;

    std::error_code error;
    // The error_code overloads keep std::filesystem from throwing.
    fs::directory_iterator it(native, error);
    if (error)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return false;
        std::error_code typeError;
        FolderEntry entry;
        entry.name = it->path().filename().string();
        // A type that cannot be read is ignored, and the entry is then listed as not a folder.
        entry.isFolder = it->is_directory(typeError);
        entries->push_back(std::move(entry));
    }
    if (error)
        return false;
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

bool PathExists(std::string_view path)
{
    struct stat info;
    // stat follows links, so a link counts by its target, and a broken link does not exist.
    return !path.empty() && stat(ToNativePath(path).c_str(), &info) == 0;
}

bool IsFolder(std::string_view path)
{
    struct stat info;
    return !path.empty() && stat(ToNativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(std::string_view path)
{
    struct stat info;
    return !path.empty() && stat(ToNativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool MakeFolder(std::string_view path)
{
    return !path.empty() && mkdir(ToNativePath(path).c_str(), 0777) == 0;
}

bool MakeFolders(std::string_view path)
{
    if (path.empty())
        return false;
    const std::string native = ToNativePath(path);
    std::error_code error;
    // The creation error is ignored, because success is judged by the folder existing afterwards,
    // and a folder that already existed counts as success.
    fs::create_directories(native, error);
    return IsFolder(native);
}

bool DeleteFile(std::string_view path)
{
    if (path.empty())
        return false;
    const std::string native = ToNativePath(path);
    struct stat info;
    // unlink on a folder fails on Linux anyway; the check keeps the promise explicit.
    if (lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return unlink(native.c_str()) == 0;
}

bool DeleteEmptyFolder(std::string_view path)
{
    return !path.empty() && rmdir(ToNativePath(path).c_str()) == 0;
}

namespace {

// "<folder>/<prefix>XXXXXX", the pattern mkstemp and mkdtemp fill in.
std::string UniquePattern(std::string_view folder, std::string_view prefix)
{
    std::string pattern = ToNativePath(folder);
    // An empty folder yields a bare prefix, relative to the working directory.
    if (!pattern.empty() && pattern.back() != '/')
        pattern += '/';
    pattern += ToNativePath(prefix);
    pattern += "XXXXXX";
    return pattern;
}

}  // namespace

bool CreateUniqueFile(std::string_view folder, std::string_view prefix, std::string* path)
{
    if (path == nullptr)
        return false;
    std::string pattern = UniquePattern(folder, prefix);
    // mkstemp overwrites the six X's in place, which is why the string's own buffer is passed.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    // Only the descriptor is closed; the empty file stays for the caller.
    close(fd);
    *path = std::move(pattern);
    return true;
}

bool CreateUniqueFolder(std::string_view folder, std::string_view prefix, std::string* path)
{
    if (path == nullptr)
        return false;
    std::string pattern = UniquePattern(folder, prefix);
    // mkdtemp creates the folder with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    *path = std::move(pattern) + "/";
    return true;
}

} // namespace duzplatform
