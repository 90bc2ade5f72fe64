// The names of a document's top-level elements (the children of its root),
// found by a quick pass over the bytes before the real parse. The reader
// plans its streamed read with them: a library can be read while it is
// parsed only when nothing it names can come later in the document.
//
// The pass knows just enough XML to find tags: comments, processing
// instructions, CDATA sections, declarations and quoted attribute values.
// It checks nothing; the parse does. When it cannot make sense of the text
// it says so, and the reader then keeps the whole document before reading.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace duzsdk {

// Reads the file from its current position to its end. True with the names
// in document order when the text closes its root element; false for text
// the pass cannot follow (or a read error).
bool ColladaScanTopLevel(std::FILE* file, std::vector<std::string>& names);

// The same over a text in memory.
bool ColladaScanTopLevelText(const char* text, std::size_t length, std::vector<std::string>& names);

}  // namespace duzsdk
