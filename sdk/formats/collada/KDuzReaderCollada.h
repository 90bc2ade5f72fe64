// Imports a Collada 1.4 document (".dae") into a scene. libxml2 builds the
// tree from the file opened by FileOpen; the reader walks the document,
// hands each library to the reading code of its family and instances the
// visual scene that the "scene" element names. Animation is read last.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libxml/tree.h>

#include "sdk/base/KString.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/formats/collada/ColladaOrderedTable.h"
#include "sdk/formats/collada/ColladaTopLevelScan.h"
#include "sdk/formats/collada/ColladaXmlRead.h"
#include "sdk/formats/collada/ColladaXmlTree.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/io/KRenamingStrategy.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzAxisSystem.h"
#include "sdk/scene/KDuzRGBAColor.h"
#include "sdk/scene/KDuzSystemUnit.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

class KDuzCamera;
class KDuzCluster;
class KDuzGeometryBase;
class KDuzLayerContainer;
class KDuzLayer;
class KDuzLayerElementTexture;
class KDuzLight;
class KDuzMesh;
class KDuzNode;
class KDuzObject;
class KDuzPose;
class KDuzScene;
class KDuzSceneInfo;
class KDuzSkeleton;
class KDuzSurfaceMaterial;
class KDuzTexture;
class KFCurve;

// What an animation channel can target, recorded under element id + "/" + sid:
// the element's name and, for a rotation, its axis (0 X, 1 Y, 2 Z, -1 other);
// the component for translate and scale.
struct ColladaTransformTarget {
    // A short name (kept per animatable element of every node).
    std::string kind;
    int index = 0;
};

// A texture bound to a material: layer and texture channel.
struct ColladaTextureBinding {
    KDuzTexture* texture = nullptr;
    // The texture's "texcoord": the name an instance_material binds to a set.
    KString texcoord;
    int channel = 3;
};

// One controller as read: skin clusters with their bind pose, morph targets.
struct ColladaController {
    KString id;
    KString source;   // "#" + geometry id, as written
    KgeMatrix bindShapeMatrix;
    std::vector<KDuzCluster*> clusters;
    std::vector<KString> clusterJointNames;   // the joint name of each cluster
    bool jointsById = false;                  // an IDREF_array: ids, not sids
    KDuzPose* bindPose = nullptr;
    std::vector<KString> morphTargetIds;
    KString weightSourceId;
    std::vector<double> morphWeights;
};

// One shape added for a morph controller's weight source.
struct ColladaMorphChannel {
    KString weightSourceId;
    KString nodeName;
    KString targetId;
    int shapeIndex = -1;
};

// Rotation order from the document positions of a node's X, Y, Z rotations.
int ColladaRotationOrderFromAxes(const int order[3], int count);
// Splits an animation target into element id, key and member.
void ColladaSplitTarget(const KString& target, KString& elementId, KString& key, KString& member);
void ColladaSetNodeTransformFromMatrix(KDuzNode* node, const KgeMatrix& matrix);
// Moves the geometry's control points by the matrix and turns its normals
// (every layer's) with them.
void ColladaTransformGeometry(KDuzGeometryBase& geometry, const KgeMatrix& matrix);

// The places of the textures in the texture elements of one mesh, by name
// and file (two textures read of one name and file stand for one image;
// images of one name may hold different files): each element's direct array is listed
// once, at its first binding, so that binding a mesh's textures costs
// what its textures do, not their square. Kept only while the mesh's
// bindings are made, its elements changed by ColladaBindTexture alone.
class ColladaTexturePlaces {
public:
    // The last place in the element's direct array of a texture the same
    // as `texture`; -1 for none.
    int Find(const KDuzLayerElementTexture* element, const KDuzTexture* texture);
    // The texture was put at `place` in the element's direct array.
    void Add(const KDuzLayerElementTexture* element, const KDuzTexture* texture, int place);

private:
    using Places = std::unordered_map<std::string, int>;
    Places& Of(const KDuzLayerElementTexture* element);

    std::unordered_map<const KDuzLayerElementTexture*, Places> mPlaces;
};

// The layer's texture element of the binding's channel, made when missing,
// indexed per polygon; `position` gets the binding's texture's place in its
// direct array (found through `places`, the mesh's), added when no same
// texture is there. Null when the layer or the texture is missing; throws
// std::bad_alloc where memory runs out.
KDuzLayerElementTexture* ColladaBindTexture(KDuzSdkManager* manager, KDuzLayer* layer,
                                            const ColladaTextureBinding& binding, ColladaTexturePlaces& places,
                                            int& position);
// Whether the layer holds texture coordinates (a set of the mesh's).
bool ColladaLayerHasUVs(const KDuzLayer* layer);

// The input set an input (its "set") or a bind_vertex_input (its
// "input_set") names; false for other elements and for no set.
bool ColladaNamedInputSet(const xmlNode* element, int& set);

// Calls visit on every element under root (root included), without recursion.
void ColladaForEachElement(xmlNode* root, const std::function<void(xmlNode*)>& visit);
void ColladaCopyNodeTransform(KDuzNode* destination, KDuzNode* source);
void ColladaCopyLight(KDuzLight* destination, KDuzLight* source);
void ColladaCopyCamera(KDuzCamera* destination, KDuzCamera* source);
void ColladaCopySkeletonType(KDuzSkeleton* destination, KDuzSkeleton* source);
void ColladaCopyCluster(KDuzCluster* destination, KDuzCluster* source);
void ColladaCopyPoseEntries(KDuzPose* destination, KDuzPose* source);
// The nodes under root by name; the first in pre-order wins.
using ColladaNodeNames = ColladaOrderedTable<std::string, KDuzNode*>;
ColladaNodeNames ColladaNodesByName(KDuzNode* root);
// The same over the trees of the given top nodes, in their order.
ColladaNodeNames ColladaNodesByName(const std::vector<KDuzNode*>& tops);
// The children of parent from index first on.
std::vector<KDuzNode*> ColladaChildrenFrom(const KDuzNode* parent, int first);
// Links the cluster to the node instead of its current link.
void ColladaRelinkCluster(KDuzCluster* cluster, KDuzNode* node);
bool ColladaReadLookAt(const xmlNode* node, KgeTVector& eye, KgeTVector& interest, KgeTVector& up,
                       KgeMatrix& matrix);
// The same from the lookat element itself; false for a null element. An eye
// at the interest or an up along the view has no frame of its own: a valid
// one about the view is made, and degenerate (when given) is set.
bool ColladaLookAtElement(const xmlNode* lookat, KgeTVector& eye, KgeTVector& interest, KgeTVector& up,
                          KgeMatrix& matrix, bool* degenerate = nullptr);
// An element's line as text ("?" when unknown).
KString ColladaLineText(const xmlNode* element);

class KDuzReaderCollada : public KDuzReader {
public:
    explicit KDuzReaderCollada(KDuzSdkManager* manager);
    ~KDuzReaderCollada() override;

    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) override;
    bool Read(KDuzScene* scene, KDuzStreamOptions* options) override;

    // Every diagnostic of this reader, with its "ERROR: " or "Warning: " prefix,
    // in order (also added to entry 6 of the user notification when there is one).
    const std::vector<KString>& GetDiagnostics() const { return mDiagnostics; }
    KTime GetTakeStart() const { return mTakeStart; }
    KTime GetTakeStop() const { return mTakeStop; }

    // With `whole`, the document is parsed whole before any of it is read
    // (as a document the scan ahead cannot follow is): the same scene as
    // the read as it is parsed, at the cost of the whole tree in memory.
    void SetReadWhole(bool whole) { mReadWhole = whole; }

    // Deepest element nesting parsed: libxml2's own bound for documents
    // parsed without its small limits.
    static constexpr int kMaxXmlDepth = 2048;
    // Deepest node nesting followed (by elements or instances); deeper
    // documents are refused.
    static constexpr int kMaxNodeDepth = kMaxXmlDepth;
    // Highest input set read as the layer of its number; sets beyond take
    // free layers.
    static constexpr int kMaxTexcoordSet = 63;
    // What instances make is spent from the read's memory budget
    // (KDuzReadBudget): copies of meshes and skins by the bytes of their
    // arrays, and beside them what the objects made cost, in bytes, as
    // measured: a mesh, a layer, a layer element, a skin or a pose about a
    // KB; a skin cluster (its properties and take) 3.4 KB; a node made by an
    // instance_node or a copy of a visual scene, with its attribute, 1.4 KB.
    static constexpr int64_t kMadeObjectBytes = 1024;
    static constexpr int64_t kMadeClusterBytes = 3584;
    static constexpr int64_t kMadeNodeBytes = 1536;

protected:
    std::string ReadPlace() const override;
    void AfterGivenBack() override;

private:
    bool ReadScene(KDuzScene* scene, KDuzStreamOptions* options);
    bool OpenForReading(const char* fileName);
    // ---- frame and document ----
    // The root's name and version, and the scene's ambient colour cleared.
    bool BeginDocument(KDuzScene* scene, xmlNode* root);
    // One child of the root after the asset, at its turn in the read.
    bool ReadTopLevel(KDuzScene* scene, xmlNode* root, xmlNode* child);
    // Images and effects, before the first material library.
    bool ReadSharedLibraries(KDuzScene* scene, xmlNode* root);
    // The animations, the scene info and the scene's materials, once the
    // scene element has been read.
    bool FinishDocument(KDuzScene* scene, KDuzSceneInfo* info);
    bool CheckVersion(const KString& version);
    bool ReadAsset(xmlNode* asset, KDuzScene* scene, KDuzSceneInfo* info);
    bool ReadLibrary(KDuzScene* scene, xmlNode* library);
    // The element name of the children a library reads one by one while it
    // is parsed (null for libraries read whole).
    static const char* StreamedChildName(const xmlNode* library);
    bool ReadLibraryChild(KDuzScene* scene, xmlNode* child);

    // ---- streamed read ----
    // The document is parsed and read together: the libraries whose turn has
    // come are read as their elements end and then freed; the ones that must
    // wait stay in the tree until the parse ends (see KDuzReaderColladaStream.cpp).
    struct StreamItem {
        xmlNode* element = nullptr;
        bool ended = false;
        bool done = false;
    };
    // Null when the document does not parse, with the reason in failure.
    xmlDoc* ParseStreamed(KDuzScene* scene, std::string& failure);
    static void StreamStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                                   const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                                   int attributeCount, int defaulted, const xmlChar** attributes);
    static void StreamEndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri);
    void OnElementStart(xmlNode* element, int depth);
    void OnElementEnd(xmlNode* element, int depth);
    // Reads the items whose turn has come, as far as the parse has brought them.
    void AdvanceStream();
    bool ItemReady(int item) const;
    // Whether the element is a visual scene to read as it is parsed.
    bool StreamsVisualScene(const xmlNode* element) const;
    // Whether a geometry needs what only the rest of the document tells
    // (the texture coordinate sets its materials are bound to, or the
    // layers of sets beyond ours); such geometries wait for the parse's end.
    bool GeometryWaits(const xmlNode* geometry) const;
    // Whether a library read whole while the parse runs holds a geometry
    // that waits.
    bool LibraryWaits(const xmlNode* library) const;
    // The document's root element; while the parse runs, the part parsed
    // so far.
    xmlNode* DocumentRoot() const;
    // Whether the scan ahead saw one of the watched names below the top level.
    bool ScanSaw(const char* name) const;
    // Frees an element that has been read, keeping the facts the whole
    // document's look-ups need; kept when it holds what they look for.
    void ReleaseElement(xmlNode* element);
    void FreeReleased();
    // Frees the blank text just before an element that is freed.
    void FreeBlankBefore(xmlNode* element);
    // The read after the parse: the items still waiting, in their turn, then
    // the end of the document.
    bool FinishStream(KDuzScene* scene, xmlNode* root);
    bool ReadScene(KDuzScene* scene, xmlNode* sceneElement);
    // direct: the visual scene whose nodes were made under the target's root
    // (null when no scene object was made for it).
    bool InstanceVisualScene(KDuzScene* target, KDuzScene* visualScene, bool direct);
    // Links each skin cluster of the trees (those one instance of a visual
    // scene made) to its joint node among them; the old link to the joint
    // it was replaced by. nodesByName: the trees' nodes by name (found when
    // first asked for).
    std::unordered_map<KDuzNode*, KDuzNode*> RelinkClusters(const std::vector<KDuzNode*>& tops,
                                                            const std::function<const ColladaNodeNames&()>& nodesByName);
    // Connects the materials of the scene's meshes to the nodes showing
    // them: those the read made (held false) or those the scene held before.
    void ConnectSceneMaterials(KDuzScene* scene, bool held);
    // The element being read while it is read (the one before it again
    // after), for the place the first error names.
    class ReadingScope {
    public:
        ReadingScope(KDuzReaderCollada& reader, const xmlNode* element)
            : mReader(reader), mPrevious(reader.mReading) {
            reader.mReading = element;
        }
        ~ReadingScope() { mReader.mReading = mPrevious; }
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;

    private:
        KDuzReaderCollada& mReader;
        const xmlNode* mPrevious;
    };
    void NotifyError(const KString& text);
    void NotifyWarning(const KString& text);
    void Notify(const KString& line);
    // Adds the diagnostics not yet given to the user notification.
    void PassNotifications();
    // True the first time a name is met (and remembers it).
    bool WarnOnce(const KString& name);
    // A reference of element that names nothing read: the reference and the
    // element's line, and that it names another document (which is not
    // read) when it does.
    KString MissingReference(const xmlNode* element, const KString& reference) const;
    // Whether a reference ("file.dae#id") names an element of a document
    // other than the one being read; those are not read.
    bool NamesOtherDocument(const KString& reference) const;
    void ClearTables();
    // Destroys the library cameras and lights, the library meshes nothing
    // holds, and the replaced nodes with the attributes no other node holds.
    void DestroyUnheld();
    // Destroys whatever else the read made that the scene does not hold
    // (the visual scenes copied from, library materials and textures, the
    // controllers' clusters, joints and poses): a read leaves in the
    // manager only what its scene holds. `made`: what the read made, in the
    // order it made it; each is a unit of the read's progress.
    void DestroyUnused(KDuzScene* scene, const std::vector<KDuzObject*>& made);

    // ---- names ids could not hold ----
    // Ids and "name" attributes are XML names; where the write had to change
    // an object's name for them, our writer keeps it in an extra of the
    // object's element.
    // Objects are read under their elements' ids, which the read's
    // references name, and given those names once the references are settled.
    // The name a node element is read under: its id, or its "name" when it
    // has none; the name the extra keeps is noted for the end of the read.
    KString NodeNameOf(const xmlNode* element);
    // Notes that the object read under readName is named `given` (when not
    // empty) by the document.
    void NoteGivenName(std::unordered_map<std::string, std::string>& names, const KString& readName,
                       const KString& given);
    // Gives the objects the read made in the scene the names noted for
    // them, and puts them in `named`: the renaming keeps their characters.
    void TakeGivenNames(KDuzScene* scene, std::unordered_set<const KDuzObject*>& named);

    // ---- geometry ----
    bool ReadGeometry(xmlNode* geometry);
    bool ReadMesh(xmlNode* mesh, KDuzMesh* target);
    bool ReadVertices(xmlNode* mesh, KDuzMesh* target);
    bool ReadPrimitives(xmlNode* mesh, KDuzMesh* target);
    // With `take`, the source's big arrays (points, polygons, layer element
    // arrays) and its skins' clusters are moved rather than copied, and the
    // source is left empty: for the last copy of a visual scene, whose
    // meshes are not read again.
    bool CopyMesh(KDuzMesh* destination, KDuzMesh* source, bool take = false);
    // True when this instance is the last one to use a library mesh (counted
    // once over the document; never for a morph target or a document that
    // instances nodes, whose instances repeat).
    bool TakesLastMeshUse(const KDuzObject* mesh);
    // False once the counted uses of a library mesh are all taken; true
    // when they were not counted.
    bool MeshUsesLeft(const KDuzObject* mesh);
    void CountMeshUses();
    bool BuildMorphShapes(KDuzMesh* mesh, const KString& nodeName, const ColladaController& controller);
    bool CopyNodeForInstance(KDuzNode* destination, KDuzNode* source);

    // ---- materials, effects, images ----
    bool ReadImage(xmlNode* image);
    bool ReadEffect(xmlNode* effect);
    // Gives the texture its file names; throws std::bad_alloc where memory runs out.
    static void KeepNames(KDuzTexture* texture, const KString& file, const KString& relative);
    bool ReadTexture(xmlNode* texture, const KString& effectId, int channel);
    bool ReadMaterial(xmlNode* material);

    // ---- visual scenes and nodes ----
    // A visual scene being read: whole, or child by child as it is parsed.
    struct VisualSceneRead {
        xmlNode* element = nullptr;
        KString id;
        // Null for a direct read until something needs a scene of its own.
        KDuzScene* scene = nullptr;
        bool direct = false;   // its nodes go under the target's root
    };
    bool ReadVisualScene(xmlNode* visualScene);
    bool BeginVisualScene(xmlNode* visualScene, VisualSceneRead& read);
    bool ReadVisualSceneChild(VisualSceneRead& read, xmlNode* child);
    bool EndVisualScene(VisualSceneRead& read);
    // parent: the node the element's node will hang under, when there is one.
    bool ReadNode(xmlNode* element, KDuzNode* node, const KString& id, int depth, KDuzNode* parent = nullptr);
    bool ReadNodeTransforms(xmlNode* element, KDuzNode* node, KDuzNode* parent);
    // Gives a node read under parent the inherit type that composes it with
    // the parent as the document does, and notes whether it stretches.
    void ComposeUnder(KDuzNode* node, const KDuzNode* parent);
    // Turns the points and normals of the node's own mesh by its shear turn;
    // false when the read's budget refuses the copy this makes.
    bool TurnMeshByShear(KDuzNode* node);
    // The camera or light (spot, directional) that the node element's own
    // instance will give it, when its axes are turned from the document's
    // and the document does not undo that itself; else null.
    KDuzObject* TurnedInstanceOf(const xmlNode* element) const;
    // Turns the node of such an attribute to the attribute's axes, whatever
    // its scaling mirrors, and notes what its children take in front of
    // their transforms to stay where the document puts them. document: the
    // node's whole transform as the document composes it; byMatrix: the
    // node holds that matrix (or its view) already turned.
    void FrameAttributeNode(KDuzNode* node, const KgeMatrix& document, const KgeMatrix& turn, bool byMatrix);
    // A node for a further instance of node, where that instance is.
    void PlaceInstanceHolder(KDuzNode* holder, const KDuzNode* node);
    bool ReadInstanceAttribute(xmlNode* element, KDuzNode* node, KDuzObject* attribute);
    bool ReadInstance(xmlNode* element, xmlNode* instance, KDuzNode* node);
    // Refuses, before any node is made, visual scenes whose instance_node
    // elements would make more nodes than the read's budget holds.
    bool CheckInstancedNodes(xmlNode* library);
    // Reads the node an instance_node names, for parent: appended to children.
    bool ReadInstanceNode(xmlNode* instance, KDuzNode* parent, int depth, std::vector<KDuzNode*>& children);
    // The document's node element of this id, null when there is none.
    xmlNode* NodeElementById(const KString& id);
    // Reads the node element target as a new node for parent (null: the
    // top): appended to children.
    bool ReadInstancedNode(xmlNode* target, const KString& url, KDuzNode* parent, int depth,
                           std::vector<KDuzNode*>& children);
    // Whether the visual scene's nodes are made under the target's root at
    // once: the only instance of the document's scene names it, and nothing
    // asks for copies (no controllers, no other visual scene of its id).
    bool BuildsInTarget(const xmlNode* visualScene, const KString& id) const;
    // Takes the nodes made under the target's root out of it again (into
    // the node given, when there is one).
    void WithdrawDirectNodes(KDuzNode* into = nullptr);
    // Gives the skins of the visual scene just read their joints and the
    // place their meshes were bound in.
    bool SettleSkins(KDuzScene* scene);
    // One instance_material of an instance: the place of its symbol among
    // the library mesh's materials (one a symbol, named after it), the
    // material it binds there and the element, for its bind_vertex_input.
    struct BoundMaterial {
        int index = -1;
        KDuzSurfaceMaterial* material = nullptr;
        KString symbol;
        KString targetId;
        const xmlNode* element = nullptr;
        // The instance binds the material's texture coordinates to a set
        // other than the one the geometry's textures of it took: its mesh
        // is its own, its textures moved to that set.
        bool movesSets = false;
    };
    // Reads what the instance binds, symbols found among the materials of
    // library (null: none are), with the warnings for symbols it lacks; false,
    // with the error, for a bind_material without technique or a target that
    // names no material.
    bool ReadBoundMaterials(xmlNode* instance, const KDuzLayerContainer* library, KDuzNode* node,
                            std::vector<BoundMaterial>& bound);
    // Puts the bound materials in the mesh's places, with their textures;
    // an instance's own mesh (own) loses those the materials bound in
    // their stead gave it.
    void BindMaterials(KDuzLayerContainer* geometry, const std::vector<BoundMaterial>& bound, bool own = false);
    // Whether the instance binds a material with textures under a symbol
    // other than its id, or to sets other than the geometry's, or binds
    // another material under a symbol whose material has textures (which
    // the geometry's polygons got): its mesh is its own.
    bool BindsOtherTextures(const std::vector<BoundMaterial>& bound) const;
    // What changes the mesh a node gets from a library mesh whose places
    // hold `places` once bound: the textures of bound materials (their
    // symbols, targets and coordinate set bindings) and, where a node could
    // not list its materials in the places' order (a material in two
    // places), the materials themselves; empty for most instances.
    std::string GeometryBindings(const std::vector<BoundMaterial>& bound,
                                 const std::vector<KDuzSurfaceMaterial*>& places) const;
    // The mesh's materials once the bound ones are put in their places.
    static std::vector<KDuzSurfaceMaterial*> BoundPlaces(const KDuzLayerContainer* library,
                                                         const std::vector<BoundMaterial>& bound);
    // A node that shares a mesh holding other materials lists its own, in
    // the mesh's order: the mesh's indices name them by place.
    void GiveNodeMaterials(KDuzNode* node, KDuzMesh* mesh, const std::vector<KDuzSurfaceMaterial*>& places);
    // What a copy of the mesh makes, in bytes (its arrays and its objects).
    static int64_t MeshCopyBytes(KDuzMesh& mesh);
    // Spends what an instance is about to make from the read's budget;
    // false, with the error naming the place and the limit, past it.
    bool Spend(int64_t bytes, const xmlNode* where);
    // ---- progress ----
    // The read's work in units: a byte parsed, a byte of text scanned into
    // numbers and as many built from it (mText), kNodeUnits a node made,
    // adopted or copied (a node is
    // read, then adopted into the scene or copied), and as many again for
    // its part of the clean-up and renaming at the end. The scan ahead of
    // the parse counts the text and the nodes; the nodes instances and
    // copies make are counted once the document is parsed, and the end's
    // objects once the scene is built: each count shares what is left of
    // the bar anew. An instance of a geometry the scan found weighs
    // kInstanceUnits more (its materials are bound, its mesh shared or
    // copied).
    static constexpr int64_t kNodeUnits = 64;
    static constexpr int64_t kInstanceUnits = 8 * kNodeUnits;
    // A node made, adopted or copied: a share of the read's progress. False
    // once the caller asked to stop the read.
    bool NodeDone();
    // The nodes still to make, adopt or copy are `nodes` (a node read and
    // then adopted counts twice): the rest of the bar is shared over the
    // work left.
    void PlanNodesLeft(int64_t nodes);
    // What makes the mesh a node gets from a library mesh: the library mesh
    // and what the instance binds that changes it (as text, empty when
    // nothing does).
    struct SharedMeshKey {
        const KDuzObject* library = nullptr;
        std::string bindings;
        bool operator==(const SharedMeshKey&) const = default;
    };
    struct SharedMeshKeyHash {
        size_t operator()(const SharedMeshKey& key) const {
            return std::hash<const void*>()(key.library) ^ (std::hash<std::string>()(key.bindings) << 1);
        }
    };
    // polygons: those of the bound material's place, in order; places: the
    // mesh's texture places, kept over its bound materials.
    void BindMaterialTextures(KDuzMesh* mesh, const BoundMaterial& bound,
                              const std::vector<ColladaTextureBinding>& bindings, const std::vector<int>& polygons,
                              ColladaTexturePlaces& places);
    // Takes the textures of the channels off the polygons of the material
    // places marked.
    void UnbindMaterialTextures(KDuzMesh* mesh, const std::vector<char>& places, const std::set<int>& channels);
    // The texture coordinate set (our layer) that an instance_material of
    // symbol binds texcoord to in an instance of the geometry, the first
    // that binds it; -1 when none does (the texture then takes the
    // geometry's first set, as our writer binds a texture of a layer
    // without coordinates).
    int TexcoordLayer(const KString& geometryId, const KString& symbol, const KString& texcoord);
    // The layer the instance_material itself binds texcoord to; -1 when it
    // binds it to none.
    int BoundTexcoordLayer(const xmlNode* instanceMaterial, const KString& texcoord);
    // Marks the bound materials of an instance of the geometry whose
    // textures the instance binds to other sets than the geometry's.
    void NoteGeometryTextureLayer(const KString& geometryId, const KString& symbol, const KString& texcoord,
                                  int layer);
    void MarkMovedSets(const KString& geometryId, const KDuzLayerContainer* library,
                       std::vector<BoundMaterial>& bound);
    // Our layer for a document's input set: the set itself up to
    // kMaxTexcoordSet, a free layer for a set beyond; -1 when there is none.
    int LayerOfSet(int set);
    bool MakeJoint(KDuzNode* node, const KString& id);
    // Records a cluster this read made, for the joints read after it.
    void NoteCreatedCluster(KDuzCluster* cluster);
    bool CopyNodeTree(KDuzNode* destination, KDuzNode* source, int depth);
    // Moves the visual scene's nodes under the target's root, each left as
    // CopyNodeTree would have copied it: for the last instance of a visual
    // scene, whose nodes are not needed again.
    bool AdoptNodeTree(KDuzScene* target, KDuzScene* visualScene);
    // The node to stand for node in the scene, with its subtree taken the
    // same way: node itself, or a copy where a copy would differ.
    KDuzNode* AdoptNode(KDuzNode* node, KDuzScene* visualScene, int depth);
    bool ColladaCopyNodeAttribute(KDuzNode* destination, KDuzNode* source);
    // The scene node of the first node element of the visual scene that
    // instances the element of this id; null when there is none.
    KDuzNode* FirstInstancingNode(const KString& id);
    // Visits, from start down through node elements in document order, each
    // element with the instance FirstInstancingNode takes from it.
    static void WalkInstancing(const xmlNode* start, int depth,
                               const std::function<void(const xmlNode*, const xmlNode*)>& visit);
    // While a visual scene is read as it is parsed: notes what that walk
    // would find in a child of it that has ended (for documents with
    // animations), and, at its end, its own entry.
    void NoteStreamedInstancing(const xmlNode* element);
    void EndStreamedInstancing(const xmlNode* visualScene);
    // The scene's nodes by name (the first in pre-order, as a search from the
    // root finds it), built once for the animation channels.
    KDuzNode* FindSceneNode(const KString& name) const;

    // ---- cameras and lights ----
    bool ReadCamera(xmlNode* camera);
    bool ReadLight(KDuzScene* scene, xmlNode* light);
    bool CheckCameraName(const KString& name);
    void AddAnimatedTarget(const KString& key, const KString& kind, int index);

    // ---- controllers ----
    bool ReadController(xmlNode* controller);
    bool ReadVertexWeights(xmlNode* skin, ColladaController& record);
    bool ReadSkinJoints(xmlNode* skin, ColladaController& record);
    bool ReadMorphTargets(xmlNode* morph, ColladaController& record);
    void ReadRotate(xmlNode* rotate, int& axis, KgeTVector& euler);

    // ---- animation ----
    bool ReadAnimation(xmlNode* animation, KDuzScene* scene, int depth);
    void WidenTakeSpan(KTime time);

    FILE* mFile = nullptr;
    // The read's progress, while Read runs, and what it counts (see
    // PlanNodesLeft).
    KDuzReadProgress* mProgress = nullptr;
    int64_t mFileBytes = 0;
    int64_t mParsedBytes = 0;
    int64_t mTextPlanned = 0;
    ColladaTextProgress mText;
    int64_t mNodesMade = 0;
    int64_t mInstancesPlanned = 0;
    int64_t mInstancesTold = 0;
    KString mFileName;
    bool mSuccess = false;
    KTime mTakeStart;
    KTime mTakeStop;
    bool mTakeSpanSet = false;
    int mFrameCount = 0;
    double mFrameRate = 0.0;
    KString mVersion;
    std::set<std::string> mWarned;
    KNumberRenamingStrategy mRenamer;
    // The document's tree, and the document while it is read.
    ColladaXmlTree mTree;
    xmlDoc* mDocument = nullptr;
    // The streamed read: the top-level names the scan found (in document
    // order, the asset first), the items in that order, the order they are
    // read in, the next to read, and the item whose children are read as
    // they end (-1 for none).
    std::vector<std::string> mPlan;
    bool mPlanned = false;
    bool mReadWhole = false;
    ColladaScanFacts mScanFacts;
    // The visual scenes are read as they are parsed (nothing in them names
    // what only the whole document tells), and the one being read so.
    bool mVisualScenesStream = false;
    VisualSceneRead mStreamedVisualScene;
    std::vector<StreamItem> mItems;
    std::vector<int> mOrder;
    size_t mNextItem = 0;
    int mStreamingItem = -1;
    // Nothing more is read while the parse runs (a geometry that waits, a
    // document unlike its scan, or a failed step).
    bool mStreamStopped = false;
    bool mWalkFailed = false;
    bool mBegun = false;
    KDuzScene* mTargetScene = nullptr;
    KDuzSceneInfo* mSceneInfo = nullptr;
    std::vector<xmlNode*> mReleased;
    bool mParsing = false;
    // Input sets named by elements freed before the read was done (other
    // than geometries, which the look-ups never saw once read).
    std::set<int> mFreedSets;
    // Diagnostics reach the user notification when the parse has succeeded:
    // a document that does not parse says only that.
    size_t mNotifiedUpTo = 0;
    bool mHoldNotifications = false;
    xmlNode* mSceneElement = nullptr;
    xmlNode* mVisualSceneElement = nullptr;
    xmlNode* mEffectProfile = nullptr;   // the profile_COMMON of the effect being read
    std::vector<KString> mDiagnostics;
    const xmlNode* mReading = nullptr;
    // Where the read's first error stands ("<node id="n"> at line 4"), when
    // it was met inside an element.
    KString mFailurePlace;

    std::unordered_map<std::string, KDuzScene*> mVisualScenes;
    std::vector<std::pair<KString, xmlNode*>> mAnimations;
    // Library element id to what it made (null for a geometry without a mesh).
    ColladaOrderedTable<std::string, KDuzObject*> mNodeAttributes;
    ColladaOrderedTable<std::string, ColladaTransformTarget> mAnimatedTargets;
    // Targets are recorded only for a document with animations to read.
    bool mRecordsTargets = true;
    // The ids of the geometries read.
    std::unordered_set<std::string> mGeometryIds;
    std::unordered_map<std::string, KDuzSurfaceMaterial*> mMaterials;
    std::unordered_map<std::string, KDuzSurfaceMaterial*> mEffects;
    std::unordered_map<std::string, KDuzTexture*> mImages;
    // The texture of each image and the settings a reference gives it.
    std::unordered_map<std::string, KDuzTexture*> mTextures;
    std::unordered_map<std::string, std::vector<ColladaTextureBinding>> mTextureBindings;
    std::unordered_map<std::string, std::unique_ptr<ColladaController>> mControllers;
    std::vector<ColladaController*> mControllerOrder;
    std::unordered_map<std::string, std::vector<ColladaMorphChannel>> mMorphTable;
    // The names the extras of our writer keep, by the name each object was
    // read under, for each class the read renames them in.
    std::unordered_map<std::string, std::string> mGivenNodeNames;
    std::unordered_map<std::string, std::string> mGivenMaterialNames;
    std::unordered_map<std::string, std::string> mGivenTextureNames;
    // The shape names our writer kept beside morph targets, by geometry id.
    std::unordered_map<std::string, KString> mShapeNames;
    std::vector<KDuzPose*> mPoses;
    ColladaNodeNames mSceneNodes;
    // Element id to the first node instancing it, built once for the channels.
    std::unordered_map<std::string, KDuzNode*> mInstancingNodes;
    bool mInstancingNodesRead = false;
    // The same walk's findings (element id, node id) over the last visual
    // scene read as it was parsed, and the id the first instance of each
    // kind straight under it names.
    std::vector<std::pair<std::string, std::string>> mStreamedInstancing;
    std::optional<std::string> mStreamedSceneInstances[4];
    bool mSharedLibrariesRead = false;
    // Written by our own writer (its authoring tool).
    bool mOwnDocument = false;
    std::set<KDuzSurfaceMaterial*> mReplacedMaterials;
    // Clusters made by this read: only these are relinked to joints. Those
    // a joint read may still take, by the name of their link then.
    std::vector<KDuzCluster*> mCreatedClusters;
    std::unordered_map<std::string, std::vector<KDuzCluster*>> mClustersByLinkName;
    // The sources of the controllers read, and how many poses made for
    // instances bear the name of one.
    std::unordered_set<std::string> mControllerSources;
    int mPosesNamedAsSources = 0;
    // Each node's sid (its copies' too), and a skinned node's name to the
    // ids of its skeleton roots: joints named by sid are found under those.
    // Skinned nodes whose joints are named by id.
    std::unordered_map<const KDuzNode*, KString> mNodeSids;
    // The nodes read that scale by axis or shear, or lie below one that does.
    std::unordered_set<const KDuzNode*> mStretchedNodes;
    // The turn a sheared node's matrix applies before what the node holds:
    // its own mesh points take it.
    std::unordered_map<const KDuzNode*, KgeMatrix> mShearTurns;
    // What the children (and further instances) of a node take in front of
    // their own transforms, where the node's frame is not the document's:
    // the turn of a shear, the turn and stretch of a camera or light.
    std::unordered_map<const KDuzNode*, KgeMatrix> mChildFrames;
    // Camera and light nodes turned to their attribute's axes already.
    std::unordered_set<const KDuzNode*> mFramedNodes;
    std::unordered_map<std::string, std::vector<KString>> mSkeletonRoots;
    std::set<std::string> mJointsById;
    // The skinned nodes of the visual scene being read, each with its bind
    // pose, and the skeleton roots its instances name: settled once the
    // visual scene's tree is whole.
    std::vector<std::pair<KDuzNode*, KDuzPose*>> mSkinnedNodes;
    // The bind pose of each skin over each skeleton (controller id and
    // skeleton roots) in the visual scene being read.
    std::unordered_map<std::string, KDuzPose*> mBindPoses;
    std::vector<KString> mPendingSkeletons;
    // The document's nodes by id, and the ones being instanced now.
    std::unordered_map<std::string, xmlNode*> mNodeElements;
    // The layer a bind_vertex_input gives a material symbol's texcoord, by
    // geometry id, symbol and texcoord.
    std::unordered_map<std::string, int> mTexcoordSets;
    bool mTexcoordSetsRead = false;
    // The layer each geometry's textures of a symbol and texcoord took when
    // the geometry was read, by the same key.
    std::unordered_map<std::string, int> mGeometryTextureLayers;
    // Input sets beyond kMaxTexcoordSet to the layers they take.
    std::unordered_map<int, int> mSetLayers;
    bool mSetLayersRead = false;
    std::vector<const xmlNode*> mExpanding;
    // Instances left to copy each library mesh; copies of the visual scene
    // being instanced take its meshes when it is not instanced again.
    ColladaOrderedTable<const KDuzObject*, int> mMeshUses;
    // The mesh shared by the nodes that instance a library mesh with the
    // same bindings (SharedMeshKey), and, while a visual scene is copied,
    // each of its meshes to its copy.
    std::unordered_map<SharedMeshKey, KDuzMesh*, SharedMeshKeyHash> mSharedMeshes;
    std::unordered_map<const KDuzObject*, KDuzMesh*> mMeshCopies;
    // The camera shared by the nodes that instance a library camera without
    // a look-at of their own (a look-at changes the camera: such a node gets
    // its own), and, while a visual scene is copied, each of its cameras to
    // its copy. Only in documents without animations, whose channels could
    // animate one instance's camera apart from the others.
    std::unordered_map<const KDuzObject*, KDuzCamera*> mSharedCameras;
    std::unordered_map<const KDuzObject*, KDuzCamera*> mCameraCopies;
    // Nodes that copies stand for in the scene, and the cameras and lights
    // of the libraries (nodes hold copies of them): destroyed once the read
    // has done with them (tables name them until then).
    std::vector<KDuzNode*> mReplacedNodes;
    std::vector<KDuzObject*> mLibraryCamerasAndLights;
    // The library meshes, which instances copy or take; those nothing holds
    // at the end are destroyed with the above.
    std::vector<HdlKObject> mLibraryMeshes;
    // Shared meshes whose nodes list materials of their own (and copies of
    // them): once the scene stands, the mesh's materials are those of the
    // node its indices are resolved against.
    std::unordered_set<const KDuzObject*> mNodeMaterialMeshes;
    bool mMeshUsesCounted = false;
    bool mTakeVisualSceneMeshes = false;
    // The id of the visual scene whose nodes were made under the target's
    // root, and those nodes until the scene element has instanced it. It
    // gets a scene object only when its nodes must go back into one: a
    // scene object (its settings and their cameras) holds more than a
    // thousand small nodes.
    std::optional<std::string> mDirectVisualScene;
    std::vector<KDuzNode*> mDirectTops;
    // Whether the target scene held geometry when the read began, and the
    // manager's material layer elements then (made ones stay until the
    // manager goes): the scene's material pass has nothing to do when the
    // scene held none and the read made none.
    bool mSceneHadGeometry = true;
    // How many children its root had then: those after them are this
    // read's, among which alone the document's references are resolved
    // (the caller's nodes, or an earlier read's, may bear the same names).
    int mFirstTop = 0;
    int mMaterialElementsBefore = -1;
    // The target scene's settings as the read found them, put back when it
    // fails.
    struct KeptSettings {
        KDuzScene* scene = nullptr;
        KDuzAxisSystem axes;
        KDuzSystemUnit unit;
        KDuzRGBAColor ambient;
        KDuzSceneInfo* info = nullptr;
        // The current take and the read take's description, when the scene
        // had one.
        KString currentTake;
        std::optional<KDuzTakeDescription> take;
    };
    KeptSettings mKept;
};

}  // namespace duzsdk
