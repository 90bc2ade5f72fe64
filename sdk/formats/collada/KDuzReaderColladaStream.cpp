// The streamed read: libxml2 parses the document through our SAX handlers,
// which build the tree only as far as the read needs it. The read order
// (libraries before those that name their elements, the scene last) comes
// from a quick scan of the top-level names; a library whose turn has come
// while it is parsed is read child by child as each child ends, and each
// child read is freed. What must wait (visual scenes, which name anything,
// animations, which are read last, and libraries that come before what they
// name) stays in the tree and is read when the parse ends, in the same order.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "sdk/formats/collada/ColladaTopLevelScan.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"

namespace duzsdk {

namespace {

// What the SAX handlers share while one document is parsed.
struct StreamParse {
    std::string* failure = nullptr;
    KDuzReaderCollada* reader = nullptr;
    int depth = 0;
    // What a handler threw (memory ran out, the read's budget was passed):
    // no exception may cross libxml2's frames, so the parse is stopped and
    // it is thrown again once libxml2 has returned.
    std::exception_ptr thrown;
    // libxml2 said its memory ran out, at any of its errors.
    bool outOfMemory = false;
};

// The document's file and the read's progress, told in bytes parsed.
struct FileInput {
    FILE* file = nullptr;
    KDuzReadProgress* progress = nullptr;
    int64_t* parsed = nullptr;
    // The most handed to the parse at once: a small document is told in
    // small pieces too.
    int piece = 0;
};
// Runs a handler's work; what it throws stops the parse and waits.
template <typename Work>
void Handle(void* context, Work&& work) {
    try {
        work();
    } catch (...) {
        StreamParse& parse = *static_cast<StreamParse*>(ColladaXmlTree::Of(context).Owner());
        if (!parse.thrown) parse.thrown = std::current_exception();
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    }
}

int ReadFromFile(void* context, char* buffer, int length) {
    auto* input = static_cast<FileInput*>(context);
    // A read stopped ends the document here: the parse fails, and the read
    // says it was stopped.
    if (input->progress != nullptr && input->progress->Canceled()) return -1;
    if (input->piece > 0 && length > input->piece) length = input->piece;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), input->file);
    if (got == 0 && std::ferror(input->file)) return -1;
    if (input->parsed != nullptr) *input->parsed += static_cast<int64_t>(got);
    if (input->progress != nullptr) input->progress->Advance(static_cast<int64_t>(got));
    return static_cast<int>(got);
}

int KeepFileOpen(void*) { return 0; }

// A parser on our own input, or null when memory runs out. Made piece by
// piece: xmlCreateIOParserCtxt keeps the input buffer it made when memory
// then fails it, so here the stream comes first and the buffer is the
// stream's as soon as it is made.
xmlParserCtxtPtr NewFileParser(const xmlSAXHandler& sax, FileInput* input) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) return nullptr;
    // The context owns a handler of its own, set to libxml2's defaults.
    xmlParserInputPtr stream = context->sax != nullptr ? xmlNewInputStream(context) : nullptr;
    xmlParserInputBufferPtr buffer =
        stream != nullptr ? xmlParserInputBufferCreateIO(&ReadFromFile, &KeepFileOpen, input, XML_CHAR_ENCODING_NONE)
                          : nullptr;
    if (buffer == nullptr) {
        if (stream != nullptr) xmlFreeInputStream(stream);
        xmlFreeParserCtxt(context);
        return nullptr;
    }
    *context->sax = sax;
    stream->buf = buffer;
    stream->base = stream->cur = xmlBufContent(buffer->buffer);
    stream->end = xmlBufEnd(buffer->buffer);
    // A stream that cannot be pushed is freed by the push.
    if (inputPush(context, stream) < 0) {
        xmlFreeParserCtxt(context);
        return nullptr;
    }
    return context;
}

// Entities declared in the document could expand without bound when texts
// are taken; Collada has no use for them, so such documents are refused.
bool DeclaresEntities(const xmlDoc* doc) {
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd == nullptr) continue;
        for (const xmlNode* child = dtd->children; child != nullptr; child = child->next)
            if (child->type == XML_ENTITY_DECL) return true;
    }
    return false;
}

StreamParse& ParseOf(void* context) { return *static_cast<StreamParse*>(ColladaXmlTree::Of(context).Owner()); }

// Why the parse failed: its first error, or the reason it was stopped here.
std::string& StopReason(void* context) { return *ParseOf(context).failure; }

// Stops the parse at the first entity declaration: such documents are
// refused before anything could expand.
void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    Handle(context, [&] {
        StopReason(context) = "line " + std::to_string(xmlSAX2GetLineNumber(context)) + ": entities are not accepted";
    });
    xmlStopParser(parser);
}

void Quiet(void*, const char*, ...) {}

// "line N: what libxml2 says", without the line end its messages carry.
std::string ParserErrorText(const xmlError* error, int fallbackLine) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "not well-formed";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    const int line = error != nullptr && error->line > 0 ? error->line : fallbackLine;
    return "line " + std::to_string(line) + ": " + message;
}

// Keeps the first error: what follows it is mostly its consequence.
void FirstError(void* context, xmlErrorPtr error) {
    // Making the parser context can fail before the tree is its owner.
    if (context == nullptr || static_cast<xmlParserCtxtPtr>(context)->_private == nullptr) return;
    StreamParse& parse = ParseOf(context);
    if (error != nullptr && error->code == XML_ERR_NO_MEMORY) parse.outOfMemory = true;
    if (error == nullptr || error->level < XML_ERR_ERROR || !parse.failure->empty()) return;
    // Nothing may be thrown through libxml2's frames: the text that cannot
    // be made is memory run out.
    try {
        *parse.failure = ParserErrorText(error, xmlSAX2GetLineNumber(context));
    } catch (const std::bad_alloc&) {
        parse.outOfMemory = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    }
}

// The place of a root child in the read: libraries before those that name
// their elements, the scene last.
int LibraryRank(const char* name) {
    static const char* const kOrder[] = {"library_materials", "library_geometries", "library_cameras",
                                         "library_lights",    "library",            "library_controllers",
                                         "library_nodes",     "library_visual_scenes"};
    int rank = 0;
    for (const char* known : kOrder) {
        if (std::strcmp(name, known) == 0) return rank;
        ++rank;
    }
    return std::strcmp(name, "scene") == 0 ? rank + 1 : rank;
}

// The last rank read while the parse runs (controllers); from the library
// nodes on, everything may name anything and waits for the parse's end.
constexpr int kLastStreamedRank = 5;

// Elements whose reading looks through the whole document (instanced
// nodes, skeletons, the sets bound to texture coordinates): a visual scene
// in a document holding any is read once the document is parsed.
constexpr const char* kWholeDocumentNames[] = {"instance_node", "instance_controller", "skeleton",
                                               "bind_vertex_input"};

// Whether the document's visual scenes can be read as they are parsed: one
// library of them, and nothing that could name into them or be named by
// them later (library nodes, controllers, old-style libraries). Animations
// are read last and find their nodes in the scene, and the instances they
// look through are noted as the visual scene is read.
bool VisualScenesMayStream(const std::vector<std::string>& plan, const ColladaScanFacts& facts) {
    if (!facts.urlsKnown) return false;
    for (const bool seen : facts.seen)
        if (seen) return false;
    int libraries = 0;
    for (const std::string& name : plan) {
        if (name == "library_visual_scenes") ++libraries;
        if (name == "library_nodes" || name == "library_controllers" || name == "library") return false;
    }
    return libraries == 1;
}

// Whether the top-level names hold a library with animations.
bool HoldsAnimations(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name == "library_animations" || name == "library"; });
}

// The read order of the top-level elements after the first (the asset):
// stable by rank.
std::vector<int> ReadOrder(const std::vector<std::string>& names) {
    std::vector<int> order;
    for (int i = 1; i < static_cast<int>(names.size()); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return LibraryRank(names[static_cast<size_t>(a)].c_str()) < LibraryRank(names[static_cast<size_t>(b)].c_str());
    });
    return order;
}

}  // namespace

// The namespaces an element declares are not kept: the reader knows
// elements by name.
void KDuzReaderCollada::StreamStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                                           const xmlChar* uri, int, const xmlChar**, int attributeCount,
                                           int defaulted, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    Handle(context, [&] {
        // The huge-document option lifts libxml2's own depth limit in some of
        // its versions: the same bound holds here whatever the version.
        if (ParseOf(context).depth >= kMaxXmlDepth) {
            StopReason(context) = "line " + std::to_string(xmlSAX2GetLineNumber(context)) +
                                  ": elements nested deeper than " + std::to_string(kMaxXmlDepth);
            xmlStopParser(parser);
            return;
        }
        ColladaXmlTree& tree = ColladaXmlTree::Of(context);
        xmlNode* element = tree.StartElement(localName, prefix, uri, attributeCount, defaulted, attributes);
        StreamParse& parse = ParseOf(context);
        ++parse.depth;
        if (element != nullptr && !tree.OutOfMemory()) parse.reader->OnElementStart(element, parse.depth);
        tree.StopIfOutOfMemory();
    });
}

void KDuzReaderCollada::StreamEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Handle(context, [&] {
        ColladaXmlTree& tree = ColladaXmlTree::Of(context);
        xmlNode* element = tree.EndElement();
        StreamParse& parse = ParseOf(context);
        const int depth = parse.depth--;
        if (element != nullptr && !tree.OutOfMemory()) parse.reader->OnElementEnd(element, depth);
        tree.StopIfOutOfMemory();
    });
}

xmlDoc* KDuzReaderCollada::ParseStreamed(KDuzScene* scene, std::string& failure) {
    failure.clear();
    ColladaXmlTree::CountLibxmlMemory();
    // The plan: the top-level names, read ahead. Without one (text the scan
    // cannot follow) nothing is read before the parse ends.
    std::rewind(mFile);
    mScanFacts.watched.assign(std::begin(kWholeDocumentNames), std::end(kWholeDocumentNames));
    mPlanned = !mReadWhole && ColladaScanTopLevel(mFile, mPlan, &mScanFacts);
    std::rewind(mFile);
    mVisualScenesStream = mPlanned && VisualScenesMayStream(mPlan, mScanFacts);
    // The work the scan foresees (see PlanNodesLeft): the bytes parsed, the
    // text of the elements without children (the arrays, scanned into
    // numbers and then built from), and the nodes. Without a scan, the text
    // is all of the bytes and a node a few lines of them.
    {
        struct stat info {};
        mFileBytes = fstat(fileno(mFile), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
        mParsedBytes = 0;
        mText = ColladaTextProgress{mProgress, 0};
        mTextPlanned = 2 * (mPlanned ? mScanFacts.leafTextBytes : mFileBytes);
        mNodesMade = 0;
        const int64_t nodes = mPlanned ? mScanFacts.nodes : mFileBytes / kNodeUnits;
        mInstancesPlanned = 0;
        mInstancesTold = 0;
        for (const auto& use : mScanFacts.geometryUses) mInstancesPlanned += use.second;
        if (mProgress != nullptr)
            mProgress->SetTotal(mFileBytes + mTextPlanned + 4 * nodes * kNodeUnits + mInstancesPlanned * kInstanceUnits);
    }
    // Each geometry instanced is most often one of its own: room for them
    // all at once rather than a table grown (and moved) a dozen times.
    if (mPlanned) mNodeAttributes.reserve(mScanFacts.geometryUses.size());
    // Only channels look targets up: a document planned without animations
    // records none for what is read while it is parsed.
    mRecordsTargets = !mPlanned || HoldsAnimations(mPlan);
    mStreamedVisualScene = VisualSceneRead();
    mOrder = mPlanned ? ReadOrder(mPlan) : std::vector<int>();
    mItems.clear();
    mNextItem = 0;
    mStreamingItem = -1;
    mStreamStopped = !mPlanned;
    mWalkFailed = false;
    mBegun = false;
    mTargetScene = scene;
    mSceneInfo = nullptr;
    mFreedSets.clear();

    // A document that does not parse says only why.
    const size_t saidBefore = mDiagnostics.size();
    PassNotifications();
    mHoldNotifications = true;

    xmlSAXHandler sax;
    ColladaXmlTree::SetHandlers(sax);
    sax.entityDecl = &RefuseEntity;
    sax.startElementNs = &StreamStartElement;
    sax.endElementNs = &StreamEndElement;
    sax.warning = &Quiet;
    sax.error = &Quiet;
    sax.fatalError = &Quiet;
    sax.serror = &FirstError;
    xmlDoc* doc = nullptr;
    bool good = false;
    std::exception_ptr thrown;
    bool outOfMemory = false;
    // Pieces of a 256th of the document at most: the parse of a document
    // of a few lines whose instances make thousands of nodes moves the bar
    // too.
    constexpr int64_t kSmallestPiece = 64;
    FileInput input{mFile, mProgress, &mParsedBytes,
                    static_cast<int>(std::min<int64_t>(INT_MAX, std::max(kSmallestPiece, mFileBytes / 256)))};
    xmlParserCtxtPtr context = NewFileParser(sax, &input);
    if (context == nullptr) {
        // Nothing but memory keeps a parser on our own input from being made.
        outOfMemory = true;
    } else {
        StreamParse parse;
        parse.failure = &failure;
        parse.reader = this;
        mTree.Begin(context, &parse);
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        const char* name = mFileName.Buffer();
        if (context->input != nullptr && name != nullptr && context->input->filename == nullptr)
            context->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(name)));
        mParsing = true;
        xmlParseDocument(context);
        mParsing = false;
        doc = context->myDoc;
        context->myDoc = nullptr;
        good = context->wellFormed != 0 && context->disableSAX == 0;
        const xmlError* last = xmlCtxtGetLastError(context);
        outOfMemory = mTree.OutOfMemory() || parse.outOfMemory || (last != nullptr && last->code == XML_ERR_NO_MEMORY);
        if (!good && failure.empty() && !outOfMemory && !parse.thrown)
            failure = ParserErrorText(last, xmlSAX2GetLineNumber(context));
        thrown = parse.thrown;
        context->_private = nullptr;
        xmlFreeParserCtxt(context);
    }
    mTree.EndParse(doc);
    FreeReleased();
    if (thrown || outOfMemory) good = false;
    if (good && doc != nullptr && DeclaresEntities(doc)) {
        failure = "entities are not accepted";
        good = false;
    }
    mHoldNotifications = false;
    if (good && doc != nullptr) {
        PassNotifications();
        return doc;
    }
    mTree.Clear();
    mDiagnostics.resize(saidBefore);
    mNotifiedUpTo = std::min(mNotifiedUpTo, saidBefore);
    mWalkFailed = false;
    // Out of memory or past the budget: the read's guard says so.
    if (thrown) std::rethrow_exception(thrown);
    if (outOfMemory) throw std::bad_alloc();
    return nullptr;
}

void KDuzReaderCollada::OnElementStart(xmlNode* element, int depth) {
    FreeReleased();
    if (mWalkFailed) return;
    if (depth == 3 && StreamsVisualScene(element)) {
        // Its nodes are read as each ends.
        mVisualSceneElement = element;
        // Only the last visual scene's instances are looked up.
        mStreamedInstancing.clear();
        for (std::optional<std::string>& url : mStreamedSceneInstances) url.reset();
        if (!BeginVisualScene(element, mStreamedVisualScene)) mWalkFailed = true;
        return;
    }
    if (depth == 1) {
        mBegun = true;
        if (!BeginDocument(mTargetScene, element)) mWalkFailed = true;
        return;
    }
    if (depth != 2) return;
    const size_t index = mItems.size();
    mItems.push_back(StreamItem{element, false, false});
    // A document unlike its scan is read as a whole once parsed.
    if (mPlanned && (index >= mPlan.size() || mPlan[index] != ColladaElementName(element))) {
        mPlanned = false;
        mStreamStopped = true;
    }
    if (index == 0) {
        if (!ColladaIsElement(element, "asset")) {
            NotifyError(KString("<asset> node not found, at node: <") + ColladaElementName(element) + ">");
            mWalkFailed = true;
        }
        return;
    }
    AdvanceStream();
}

void KDuzReaderCollada::OnElementEnd(xmlNode* element, int depth) {
    if (depth == 2 && !mItems.empty()) {
        // The library has ended: nothing more is appended to it, and its
        // children read go before it is read on.
        FreeReleased();
        const size_t index = mItems.size() - 1;
        mItems[index].ended = true;
        if (mWalkFailed) return;
        if (index == 0) {
            mSceneInfo = KDuzSceneInfo::Create(mManager, "");
            // Only memory keeps it from being made: the read fails, not the title.
            if (mSceneInfo == nullptr) throw std::bad_alloc();
            mSuccess = ReadAsset(element, mTargetScene, mSceneInfo);
            if (!mSuccess) {
                mWalkFailed = true;
                return;
            }
            mItems[0].done = true;
        } else if (static_cast<int>(index) == mStreamingItem) {
            // What the library does once its children are read.
            mStreamingItem = -1;
            mSuccess = ReadTopLevel(mTargetScene, element->parent, element);
            if (!mSuccess) {
                mWalkFailed = true;
                return;
            }
            mItems[index].done = true;
            ++mNextItem;
        }
        AdvanceStream();
        return;
    }
    if (depth == 4 && mStreamedVisualScene.element != nullptr && element->parent == mStreamedVisualScene.element) {
        if (mWalkFailed) return;
        NoteStreamedInstancing(element);
        mSuccess = ReadVisualSceneChild(mStreamedVisualScene, element);
        if (!mSuccess) mWalkFailed = true;
        // Nothing looks at it again (see VisualScenesMayStream).
        mReleased.push_back(element);
        return;
    }
    if (depth == 3 && element == mStreamedVisualScene.element) {
        if (!mWalkFailed) {
            EndStreamedInstancing(element);
            mSuccess = EndVisualScene(mStreamedVisualScene);
            if (!mSuccess) mWalkFailed = true;
        }
        mStreamedVisualScene = VisualSceneRead();
        mVisualSceneElement = nullptr;
        mReleased.push_back(element);
        return;
    }
    if (depth != 3) return;
    if (mWalkFailed) {
        // Only the parse goes on, to tell a document that is not XML.
        mReleased.push_back(element);
        return;
    }
    if (mStreamingItem < 0 || mStreamStopped || element->parent != mItems[static_cast<size_t>(mStreamingItem)].element)
        return;
    const char* streamed = StreamedChildName(element->parent);
    if (streamed == nullptr || !ColladaIsElement(element, streamed)) return;
    if (ColladaIsElement(element, "geometry") && GeometryWaits(element)) {
        // This geometry and everything after it are read once parsed.
        mStreamStopped = true;
        mStreamingItem = -1;
        return;
    }
    mSuccess = ReadLibraryChild(mTargetScene, element);
    if (!mSuccess) mWalkFailed = true;
}

bool KDuzReaderCollada::ItemReady(int item) const {
    if (item < 0 || static_cast<size_t>(item) >= mItems.size()) return false;
    const StreamItem& entry = mItems[static_cast<size_t>(item)];
    const char* name = ColladaElementName(entry.element);
    const bool visualScenes = mVisualScenesStream && std::strcmp(name, "library_visual_scenes") == 0;
    if (LibraryRank(name) > kLastStreamedRank && !visualScenes) return false;
    if (StreamedChildName(entry.element) == nullptr && !entry.ended && !visualScenes) return false;
    if (std::strcmp(name, "library_materials") == 0 && !mSharedLibrariesRead) {
        // The first material library reads every image and effect library
        // first: all of them must have been parsed.
        for (size_t i = 0; i < mPlan.size(); ++i) {
            if (mPlan[i] != "library_images" && mPlan[i] != "library_effects") continue;
            if (i >= mItems.size() || !mItems[i].ended) return false;
        }
    }
    return true;
}

void KDuzReaderCollada::AdvanceStream() {
    while (!mStreamStopped && !mWalkFailed && mStreamingItem < 0 && mNextItem < mOrder.size()) {
        const int item = mOrder[mNextItem];
        if (!ItemReady(item)) return;
        StreamItem& entry = mItems[static_cast<size_t>(item)];
        xmlNode* root = entry.element->parent;
        if (!entry.ended) {
            // Its children are read as they end; an item's turn comes at its
            // start at the latest, before any child has ended.
            if (ColladaIsElement(entry.element, "library_materials") && !mSharedLibrariesRead) {
                mSuccess = ReadSharedLibraries(mTargetScene, root);
                if (!mSuccess) {
                    mWalkFailed = true;
                    return;
                }
            }
            mStreamingItem = item;
            return;
        }
        if (LibraryWaits(entry.element)) {
            // It and everything after it are read once parsed.
            mStreamStopped = true;
            return;
        }
        mSuccess = ReadTopLevel(mTargetScene, root, entry.element);
        if (!mSuccess) {
            mWalkFailed = true;
            return;
        }
        entry.done = true;
        ++mNextItem;
    }
}

bool KDuzReaderCollada::StreamsVisualScene(const xmlNode* element) const {
    return mVisualScenesStream && !mStreamStopped && mStreamingItem >= 0 && ColladaIsElement(element, "visual_scene") &&
           element->parent == mItems[static_cast<size_t>(mStreamingItem)].element &&
           ColladaIsElement(element->parent, "library_visual_scenes");
}

bool KDuzReaderCollada::GeometryWaits(const xmlNode* geometry) const {
    bool waits = false;
    // Without bound textures no material symbol makes it wait.
    const bool bindings = !mTextureBindings.empty();
    ColladaVisitElements(geometry, [&](const xmlNode* element) {
        if (waits) return;
        if (ColladaIsElement(element, "input")) {
            int set = -1;
            waits = ColladaNamedInputSet(element, set) && set > kMaxTexcoordSet;
            return;
        }
        if (!bindings) return;
        const KString symbol = ColladaGetAttribute(element, "material");
        waits = !symbol.IsEmpty() && mTextureBindings.count(symbol.Buffer()) != 0;
    });
    return waits;
}

bool KDuzReaderCollada::LibraryWaits(const xmlNode* library) const {
    // Geometries stand straight under their library (old-style ones too).
    if (!ColladaIsElement(library, "library_geometries") && !ColladaIsElement(library, "library")) return false;
    for (const xmlNode* child = library->children; child != nullptr; child = child->next)
        if (ColladaIsElement(child, "geometry") && GeometryWaits(child)) return true;
    return false;
}

xmlNode* KDuzReaderCollada::DocumentRoot() const {
    return mDocument != nullptr ? xmlDocGetRootElement(mDocument) : mTree.Root();
}

bool KDuzReaderCollada::ScanSaw(const char* name) const {
    for (size_t i = 0; i < mScanFacts.watched.size() && i < mScanFacts.seen.size(); ++i)
        if (mScanFacts.watched[i] == name) return mScanFacts.seen[i];
    return true;
}

void KDuzReaderCollada::ReleaseElement(xmlNode* element) {
    if (!ColladaIsElement(element, "geometry")) {
        // The whole-document look-ups (node ids, instances, material
        // bindings, input sets) must find what they found in the tree: an
        // element holding such things stays, and the sets it names are kept.
        bool keep = false;
        std::vector<int> sets;
        ColladaVisitElements(element, [&](const xmlNode* inner) {
            if (ColladaIsElement(inner, "node") || ColladaIsElement(inner, "instance_material") ||
                ColladaIsElement(inner, "instance_node") || ColladaIsElement(inner, "instance_geometry") ||
                ColladaIsElement(inner, "instance_controller"))
                keep = true;
            int set = -1;
            if (ColladaNamedInputSet(inner, set)) sets.push_back(set);
        });
        if (keep) return;
        mFreedSets.insert(sets.begin(), sets.end());
    }
    if (mParsing) {
        // Unlinked once the parser has moved on: it may still append text to
        // the element's parent next to it.
        mReleased.push_back(element);
        return;
    }
    FreeBlankBefore(element);
    mTree.Free(element);
}

void KDuzReaderCollada::FreeReleased() {
    for (xmlNode* element : mReleased) {
        FreeBlankBefore(element);
        mTree.Free(element);
    }
    mReleased.clear();
}

void KDuzReaderCollada::FreeBlankBefore(xmlNode* element) {
    // The line ends between a library's elements would outlive them, a text
    // node each: the libraries are read element by element, never as text.
    xmlNode* text = element->prev;
    if (text == nullptr || text->type != XML_TEXT_NODE || !xmlIsBlankNode(text)) return;
    mTree.Free(text);
}

bool KDuzReaderCollada::FinishStream(KDuzScene* scene, xmlNode* root) {
    if (!mBegun) return false;
    // The items in read order, as parsed (the plan may have been wrong).
    std::vector<std::string> names;
    for (const StreamItem& item : mItems) names.emplace_back(ColladaElementName(item.element));
    // Without animations (which only these libraries hold), no channel looks
    // for what the visual scenes' transforms could target.
    mRecordsTargets = HoldsAnimations(names);
    for (const int item : ReadOrder(names)) {
        StreamItem& entry = mItems[static_cast<size_t>(item)];
        if (entry.done) continue;
        if (!ReadTopLevel(scene, root, entry.element)) return false;
        entry.done = true;
    }
    return FinishDocument(scene, mSceneInfo);
}

}  // namespace duzsdk
