// Image references as the documents hold them: URI references (RFC 3986),
// with every byte a path segment cannot hold as it is written as a
// percent-escape, and read back the same way.
#pragma once

#include <string>

#include "sdk/base/KString.h"

namespace duzsdk {

// The path with every byte outside the characters a URI path may hold
// (letters, digits, "-._~!$&'()*+,;=@" and "/") written as "%XX"; ":" stays
// only with keepColon (in a relative reference it would read as a scheme).
std::string ColladaEncodeUriPath(const std::string& path, bool keepColon);

// The text with each "%XX" made the byte it stands for; other text, and a
// "%" not followed by two hexadecimal digits, as it is.
std::string ColladaDecodeUri(const std::string& text);

// The file an image reference names.
struct ColladaImageFile {
    enum Kind {
        eRelative,   // to the document's folder
        eAbsolute,   // a path of this machine, or with a drive
        eNetwork,    // "//host/share/...", a file on another machine
    };
    Kind kind = eRelative;
    std::string path;   // decoded; "/" and "\\" as the reference has them
    // Whether the reference has a form we know: "./", "../", "file:", or
    // an absolute path (else the reader warns that the file may not be found).
    bool known = true;
};

// The file of an image reference: a relative reference (RFC 3986) is the
// document's, whatever its name holds ("a:b.png" is a file of that name,
// not a drive); "file:" URIs (RFC 8089) in their long ("file:///p",
// "file://localhost/p") and short ("file:/p") forms are absolute paths,
// with a host ("file://host/share/p") a network path; a drive letter with
// ":" or "|" and a separator is a Windows drive. A query ("?") or a
// fragment ("#") is no part of the file's name.
ColladaImageFile ColladaImageFileOf(const std::string& reference);

// The reference to write in a document at documentPath for the file: the
// file relative to the document's folder (a relative file name is taken
// from the current folder), or an absolute "file:" URI where no relative
// one exists (another drive or share: "//host/share/p" as
// "file://host/share/p"). A "|" after a drive letter is read as ":".
// Throws std::bad_alloc where memory runs out.
std::string ColladaImageReference(const KString& documentPath, const char* fileName);
// The same with the current folder given (KPathGetCurrentDirectory), for a
// writer that names many files: the system is not asked for it each time.
std::string ColladaImageReference(const KString& documentPath, const char* fileName, const KString& currentFolder);

}  // namespace duzsdk
