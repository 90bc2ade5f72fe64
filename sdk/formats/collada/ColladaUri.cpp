#include "sdk/formats/collada/ColladaUri.h"

#include <cstring>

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

bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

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
    std::string file = fileName != nullptr ? fileName : "";
    const size_t bar = file.find('|');
    if (bar == 1) file[bar] = ':';
    if (file.empty()) return "";
    // Windows names: a drive, or a share, never relative to a document here.
    if (HasDriveLetter(file)) return "file:///" + ColladaEncodeUriPath(KPathClean(file).Buffer(), true);
    const KString absolute = KPathMakeAbsolute(file);
    const KString document = KPathMakeAbsolute(documentPath);
    const KString relative = KPathGetRelativePath(document, absolute);
    if (relative.IsEmpty() || !KPathIsRelative(relative)) {
        const std::string path = absolute.IsEmpty() ? file : std::string(absolute.Buffer());
        // "//server/share/..." names its host after "file:".
        return (path.rfind("//", 0) == 0 ? "file:" : "file://") + ColladaEncodeUriPath(path, true);
    }
    const std::string encoded = ColladaEncodeUriPath(relative.Buffer(), false);
    // Beside the document or below it: "./" as before; above it, "../".
    return encoded.rfind("../", 0) == 0 ? encoded : "./" + encoded;
}

}  // namespace duzsdk
