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

// The reference to write in a document at documentPath for the file: the
// file relative to the document's folder (a relative file name is taken
// from the current folder), or an absolute "file:" URI where no relative
// one exists (another drive or share). A "|" after a drive letter is read
// as ":".
std::string ColladaImageReference(const KString& documentPath, const char* fileName);

}  // namespace duzsdk
