#include "sdk/formats/collada/ColladaUri.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "sdk/base/KPath.h"

namespace duzsdk {

namespace {

bool IsPathCharacter(unsigned char c, bool keepColon) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == ':') return keepColon;
    return c != 0 && std::strchr("-._~!$&'()*+,;=@/", c) != nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path that could not be made (an invalid string) names no file: the
// reference fails as memory run out rather than point elsewhere.
const KString& Whole(const KString& path) {
    if (!path.IsValid()) throw std::bad_alloc();
    return path;
}

// The same for a path kept: taken over, never copied (a copy could fail too).
KString Whole(KString&& path) {
    if (!path.IsValid()) throw std::bad_alloc();
    return std::move(path);
}

bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:/", "C|\\" and the like at the start: a Windows drive.
bool StartsWithDrive(std::string_view path) {
    return path.size() >= 3 && IsLetter(path[0]) && (path[1] == ':' || path[1] == '|') &&
           (path[2] == '/' || path[2] == '\\');
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ColladaImageFile ColladaImageFileOf(const std::string& reference) {
    // The query and the fragment end the path; an escaped "?" or "#" is
    // part of a name.
    std::string_view rest = std::string_view(reference).substr(0, reference.find_first_of("?#"));
    ColladaImageFile file;
    const auto named = [&](ColladaImageFile::Kind kind, std::string_view path) {
        // "/C:/..." is the drive's.
        if (kind == ColladaImageFile::eAbsolute && path.size() >= 2 && path[0] == '/' &&
            StartsWithDrive(path.substr(1)))
            path.remove_prefix(1);
        file.kind = kind;
        file.path = ColladaDecodeUri(std::string(path));
        if (kind == ColladaImageFile::eAbsolute && StartsWithDrive(file.path)) file.path[1] = ':';
        return file;
    };
    if (rest.size() >= 5 && strncasecmp(rest.data(), "file:", 5) == 0) {
        std::string_view path = rest.substr(5);
        if (StartsWith(path, "//")) {
            // An authority: none, or "localhost", is this machine.
            path.remove_prefix(2);
            const size_t slash = path.find('/');
            const std::string_view host = path.substr(0, slash);
            if (host.empty() || (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0))
                return named(ColladaImageFile::eAbsolute, slash == std::string_view::npos ? "" : path.substr(slash));
            // "file://C:/p", as some writers put a drive.
            if (StartsWithDrive(path)) return named(ColladaImageFile::eAbsolute, path);
            file.kind = ColladaImageFile::eNetwork;
            file.path = "//" + ColladaDecodeUri(std::string(path));
            return file;
        }
        // The short form: "file:/p".
        if (StartsWith(path, "/")) return named(ColladaImageFile::eAbsolute, path);
        // "file:name" is no form of the scheme: read as the name.
        file.known = false;
        return named(ColladaImageFile::eRelative, path);
    }
    if (StartsWith(rest, "//") || StartsWith(rest, "\\\\")) return named(ColladaImageFile::eNetwork, rest);
    if (StartsWith(rest, "/") || StartsWith(rest, "\\") || StartsWithDrive(rest))
        return named(ColladaImageFile::eAbsolute, rest);
    if (StartsWith(rest, "./"))
        rest.remove_prefix(2);
    else if (!StartsWith(rest, "../"))
        file.known = false;
    return named(ColladaImageFile::eRelative, rest);
}

std::string ColladaEncodeUriPath(const std::string& path, bool keepColon) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsPathCharacter(byte, keepColon)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string ColladaDecodeUri(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string ColladaImageReference(const KString& documentPath, const char* fileName) {
    return ColladaImageReference(documentPath, fileName, Whole(KPathGetCurrentDirectory()));
}

std::string ColladaImageReference(const KString& documentPath, const char* fileName, const KString& currentFolder) {
    std::string file = fileName != nullptr ? fileName : "";
    const size_t bar = file.find('|');
    if (bar == 1) file[bar] = ':';
    if (file.empty()) return "";
    // Windows names: a drive, or a share, never relative to a document here.
    if (HasDriveLetter(file)) return "file:///" + ColladaEncodeUriPath(Whole(KPathClean(file)).Buffer(), true);
    // Made absolute as KPathMakeAbsolute makes them, against the folder given.
    const KString absolute = Whole(KPathJoin(currentFolder, file));
    const KString document = Whole(KPathJoin(currentFolder, Whole(documentPath)));
    const KString relative = Whole(KPathGetRelativePath(document, absolute));
    // The file has no drive here: a relative path has no root ("a:b.png"
    // is a file beside the document).
    if (relative.IsEmpty() || relative[0] == '/' || relative[0] == '\\') {
        const std::string path = absolute.IsEmpty() ? file : std::string(absolute.Buffer());
        // "//server/share/..." names its host after "file:".
        return (path.rfind("//", 0) == 0 ? "file:" : "file://") + ColladaEncodeUriPath(path, true);
    }
    const std::string encoded = ColladaEncodeUriPath(relative.Buffer(), false);
    // Beside the document or below it: "./" as before; above it, "../".
    return encoded.rfind("../", 0) == 0 ? encoded : "./" + encoded;
}

}  // namespace duzsdk
