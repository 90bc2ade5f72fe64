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

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/formats/collada/ColladaOrderedTable.h"

namespace duzsdk {

// What else the pass notes for the reader: which of the names it was given
// stand as elements below the top level, and the "url" values of the
// instance_visual_scene elements of top-level "scene" elements (as written;
// sceneUrlsKnown is false when one holds a reference or is very long).
struct ColladaScanFacts {
    std::vector<std::string> watched;
    std::vector<bool> seen;
    std::vector<std::string> sceneUrls;
    bool sceneUrlsKnown = true;
    // How many instance_geometry elements give each "url" value, in the
    // order the values first appear; false in urlsKnown when one value
    // holds a reference or is very long.
    ColladaOrderedTable<std::string, int> geometryUses;
    bool urlsKnown = true;
    // The node elements below the top level, and the bytes of text held by
    // elements without child elements (the arrays of numbers, mostly): the
    // work the read will do besides the parse, told to its progress.
    int64_t nodes = 0;
    int64_t leafTextBytes = 0;
};

// Reads the file from its current position to its end. True with the names
// in document order when the text closes its root element; false for text
// the pass cannot follow (or a read error).
bool ColladaScanTopLevel(std::FILE* file, std::vector<std::string>& names, ColladaScanFacts* facts = nullptr);

// The same over a text in memory.
bool ColladaScanTopLevelText(const char* text, std::size_t length, std::vector<std::string>& names,
                             ColladaScanFacts* facts = nullptr);

}  // namespace duzsdk
