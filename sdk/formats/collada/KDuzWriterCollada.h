// Writes a scene as a COLLADA 1.4 document: the asset, the libraries of
// images, materials, effects, geometries, controllers, animations, lights,
// cameras and visual scenes, and the scene element. Each library is written
// as it is made into a stream of its own (only the elements being made stay
// in memory), and the document is assembled from them in document order;
// the target file appears only when the whole write succeeded.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/formats/KDuzWriteMeshes.h"
#include "sdk/formats/collada/ColladaIdSpace.h"
#include "sdk/formats/collada/ColladaXmlStream.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzHeldObject.h"

namespace duzsdk {

class KDuzCamera;
class KDuzCluster;
class KDuzMesh;
class KDuzNode;
class KDuzNodeLayerObjects;
class KDuzObject;
class KDuzSavedNames;
class KDuzScene;
class KDuzSurfaceMaterial;
class KDuzTakeNode;
class KDuzTexture;
class KDuzWriteProgress;
class KFCurve;

// The written nodes (the root's descendants) the scene's skin clusters link to.
std::unordered_set<const KDuzNode*> ColladaSkinJointNodes(KDuzNode* root);
// The clusters of the mesh's skins that link to one of joints, skin by skin,
// cluster by cluster; missing (when given) is set when some cluster does not.
std::vector<KDuzCluster*> ColladaExportedClusters(KDuzMesh* mesh, const std::unordered_set<const KDuzNode*>& joints,
                                                  bool* missing = nullptr);
// The top joint above each of joints the mesh's skins link to.
std::vector<const KDuzNode*> ColladaSkeletonRoots(KDuzMesh* mesh, const std::unordered_set<const KDuzNode*>& joints);
// Where the node's attribute instance stands in the document: the node's
// global transform followed by its geometric transform.
KgeMatrix ColladaInstanceFrame(KDuzNode* node);

class KDuzWriterCollada : public KDuzWriter {
public:
    // The user notification entry that receives the writer's messages.
    static constexpr int kNotificationEntry = 6;
    // Deepest element nesting (the document's element at 1) that libxml2
    // parses without its XML_PARSE_HUGE option, as xmllint, the validators
    // and pycollada (through lxml) parse: a node whose elements would lie
    // deeper fails the export. About 250 nested nodes.
    static constexpr int kMaxElementDepth = 257;
    // The depth of a node element under the visual scene (COLLADA,
    // library_visual_scenes, visual_scene, node).
    static constexpr int kTopNodeDepth = 4;

    explicit KDuzWriterCollada(KDuzSdkManager* manager);
    ~KDuzWriterCollada() override;

    bool FileCreate(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    bool CreatesMissingFolders() const override { return true; }
    KDuzStreamOptions* GetWriteOptions() override;
    bool Write(KDuzScene* scene, KDuzStreamOptions* options) override;
    bool PreprocessScene(KDuzScene* scene) override;
    bool PostprocessScene(KDuzScene*) override { return false; }

    const KString& GetFileName() const { return mFileName; }

    void NotifyError(const KString& text);
    void NotifyWarning(const KString& text);

protected:
    void AfterFailedWrite() override;

private:
    // Write under its guard (KDuzWriter::GuardWrite).
    bool WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options);
    // Counts one unit of work done; false once the caller asked to stop
    // (the write then fails).
    bool Advanced();

    // ---- frame ----
    bool WriteAsset(xmlNode* root);
    bool ExportScene(xmlNode* root);
    void DropEmptyVisualScene();
    bool SaveDocument(xmlNode* root);
    // The document's stream, with what goes before the libraries written.
    ColladaXmlStream& Document();
    // Whether the write may add images, materials or effects: the libraries
    // before the geometries. Without, the geometries go straight into the
    // document's file.
    static bool MayWriteBeforeGeometries(KDuzNode* root);
    // The geometry library, begun in place in the document when it may be.
    xmlNode* GeometriesLibrary();
    void ReleaseDocument();
    void RestoreScene();
    // Gives the objects the write names elements after a name when they have
    // none, and a material whose name is a node's another: both are ids,
    // held in the document's id space before any id made from a name.
    void NameObjectsForIds(KDuzNode* root);
    // The name the caller gave the object where the write renamed it for
    // its ids (the "name" attributes are XML names too): kept in an extra
    // of the object's element. Empty where the id holds the name.
    KString GivenName(const KDuzObject& object);
    static xmlNode* Library(ColladaXmlStream& part, const char* name) { return part.Root(name, 1); }
    // The element as the library's new last child; what came before is written out.
    static void AppendToLibrary(ColladaXmlStream& part, const char* name, xmlNode* element);

    // ---- geometry ----
    // The geometry element of the given id.
    // `deformed`: the mesh whose skin and shapes go with the one written
    // (the node's own, for a mesh written apart); the written one when null.
    xmlNode* ExportGeometry(KDuzNode* node, KDuzMesh* mesh, const KString& id, KDuzMesh* deformed = nullptr);
    bool ExportMesh(KDuzNode* node, KDuzMesh* mesh, xmlNode* element, const KString& id,
                    KDuzMesh* deformed = nullptr);
    // The ids of a mesh's sources, which its groups' inputs name: by layer,
    // empty where the layer has none of the kind.
    struct MeshSources {
        KString vertices;
        std::vector<KString> normals;
        std::vector<KString> uvs;
        std::vector<KString> colors;
    };
    // The mesh of the geometry whose id is given; n names the mesh in
    // messages and the bind-pose positions of a skinned one.
    xmlNode* WriteMeshBody(xmlNode* mesh, KDuzMesh* geometry, const KString& id, const KString& n, bool skinned,
                           bool withMaterials);
    KString WritePositions(xmlNode* mesh, KDuzMesh* geometry, const KString& id, const KString& n, bool unskinned);
    void WriteLayerSources(xmlNode* mesh, KDuzMesh* geometry, const KString& id, const KString& n,
                           MeshSources& sources);
    // The vertices element of the geometry whose id is given; its id, empty
    // when it could not be made.
    KString WriteVertices(xmlNode* mesh, const KString& id, const KString& positionsId);
    // Some of a mesh's polygons, in polygon order, and where each polygon's
    // corners start in the running count of every polygon's corners (null:
    // where the polygon's record says, the corners lying in polygon order).
    struct PolygonSubset {
        const int* polygons;
        int count;
        const int* firstCorners;   // by polygon index
    };
    // The mesh's polygons in groups, one "polygons" element each:
    // groupOf(p) gives polygon p's group (below symbols.size(); -1 for the
    // group without material, written last when it has polygons). Every
    // group costs what its polygons do.
    template <class GroupOf>
    bool WriteGroups(xmlNode* mesh, KDuzMesh* geometry, const KString& n, const MeshSources& sources,
                     const std::vector<KString>& symbols, const GroupOf& groupOf,
                     const std::vector<KDuzSurfaceMaterial*>* materials);
    // The group of the polygons given, or of every polygon.
    bool WritePolygons(xmlNode* mesh, KDuzMesh* geometry, const KString& material, const KString& n,
                       const MeshSources& sources, const PolygonSubset* subset = nullptr);
    bool WriteMorphTargetGeometries();
    xmlNode* WriteShapeGeometry(KDuzMesh* shape, const KString& id, const KString& shapeName);

    // ---- materials, effects, images ----
    // The material's element, once; false when its textures could not be written.
    bool WriteMaterial(KDuzSurfaceMaterial* material);
    // The material's effect, made once; its id.
    const KString& WriteEffect(KDuzSurfaceMaterial* material);
    // The textures connected to the material's properties, in its effect.
    bool WriteMaterialTextures(KDuzSurfaceMaterial* material);
    // The texture's image in the document, once; its id.
    static bool HasImageFile(const KDuzTexture& texture);
    KString WriteImage(KDuzTexture* texture);
    bool ExportMeshTextures(KDuzMesh* mesh, KDuzNode* node);
    bool AddTextureToEffect(const KString& materialId, KDuzTexture* texture, const KString& imageId, int layer,
                            int channel);
    // An effect of the document, kept as its values until the document is
    // saved: textures found later change it, and a tree of elements for
    // each of thousands of materials would hold ten times the memory.
    struct EffectParameter {
        const char* name;           // the parameter's element
        int kind;                   // 0 a texture alone, 1 a colour, 2 a number
        double value[3];
        KDuzTexture* texture;       // in place of the value, when set
        int image;                  // the texture's image, in the effect's list
        int layer;                  // the layer of the texture's coordinates
    };
    // A common shader has ten parameters at most.
    static constexpr int kMaxEffectParameters = 10;
    struct Effect {
        KString id;
        KString name;
        const char* shader;
        bool takesTextures;         // a constant shader takes none
        int parameterCount;
        std::array<EffectParameter, kMaxEffectParameters> parameters;   // in the schema's order
        std::vector<KString> images;                                    // a surface and a sampler each
    };
    // The effects into their part, in the order made.
    void WriteEffects();
    void WriteTexture(const EffectParameter& parameter, const KString& sampler);
    KDuzSurfaceMaterial* MakeTextureMaterial(const KString& name);
    // The id, and name, of the material made for a texture that stands for
    // its material, by the name it is made from (the texture's name, its
    // channel and "-Material"): the same for every mesh that makes it.
    const KString& TextureMaterialId(const KString& wanted);
    // The scene's textures, which elements by index name (listed once a write).
    const std::vector<KDuzObject*>& SceneTextures();

    // ---- nodes ----
    // The node and those below it, the node's element at `depth`; false,
    // with the error naming it, for a node whose elements would lie deeper
    // than kMaxElementDepth.
    xmlNode* ExportNodeTree(xmlNode* parent, KDuzNode* node, int depth);
    xmlNode* ExportNode(xmlNode* parent, KDuzNode* node);
    bool ExportNodeTransforms(xmlNode* element, KDuzNode* node);
    // Whether the node's transform elements, composed with its parent's
    // place as a product of matrices, would put it elsewhere than our
    // evaluation does (its inherit type scales along its own axes under a
    // stretched parent, or leaves the parent's scaling out).
    bool ComposesOtherwise(KDuzNode* node);
    bool ExportNodeAttribute(xmlNode* element, KDuzNode* node);
    bool ExportGeometryInstance(xmlNode* element, KDuzNode* node, bool triangulate);
    struct WrittenMesh;
    // The instance of the written mesh on the node, its controllers made
    // from `deformed` (the skin and shapes of the node's own mesh).
    bool ExportInstanceOf(xmlNode* element, KDuzNode* node, KDuzMesh* mesh, KDuzMesh* deformed,
                          WrittenMesh& written, bool apart);
    // Whether the node shows its mesh in a way the binding of one shared
    // geometry's symbols cannot say: it lists its own in places whose
    // entries went, its entries of one symbol show different materials,
    // it lists textures of its own, or its own materials on a layer past
    // the first.
    bool WritesApart(KDuzNode* node, KDuzMesh* mesh);
    // A mesh made beside the caller's scene (destroyed by the caller): the
    // node's mesh with its material and texture elements as the node shows
    // them, each entry a place of the node's list.
    KDuzMesh* ShownMesh(KDuzNode* node, KDuzMesh* mesh);
    // The material each symbol of the written mesh's groups stands for on
    // the node: the mesh's, or the node's own where it lists its own (it
    // shares the mesh with nodes of other colours), each written with the
    // textures the polygons of its entry show from the layers. False when
    // a material could not be written.
    bool NodeMaterialTargets(KDuzNode* node, KDuzMesh* mesh, const WrittenMesh& written,
                             std::vector<KString>& targets, bool apart);
    // The instance's bind_material for the material symbols of its mesh's
    // groups, each bound to its target, each texture's coordinates to the
    // set of the layer the mesh holds that texture on.
    void BindMeshMaterials(xmlNode* instance, KDuzMesh* mesh, const WrittenMesh& written,
                           const std::vector<KString>& targets);

    // ---- cameras and lights ----
    // The camera element the node's instance names: written for the first
    // node showing the camera, whose element later nodes share, unless the
    // node animates the camera's optics (its animation targets an element
    // of its own). Empty when none could be written.
    KString CameraElementFor(KDuzNode* node);
    // The element of the node's camera or light, of the given id.
    xmlNode* AddCameraToLibrary(KDuzNode* node, const KString& id);
    xmlNode* AddLightToLibrary(KDuzNode* node, const KString& id);
    xmlNode* ExportCamera(KDuzNode* node, const KString& id);
    // The scene's ambient light for a null node.
    xmlNode* ExportLight(KDuzNode* node, const KString& id);
    void ExportSceneAmbient();

    // ---- controllers ----
    // Each mesh written as a geometry of its own, once, whichever nodes show
    // it: the name its ids are made of, the material symbols its instances
    // bind, and the controllers made on it so far.
    // A texture of a layer that polygons of a material entry of the mesh
    // show: each node's instance gives it to the material it shows there
    // (the mesh's, or its own in that place).
    struct LayerTexturePlacement {
        int materialLayer;   // the layer whose material element names the material
        int materialEntry;   // its entry there
        int layer;           // the texture's layer and channel
        int channel;
        int texture;         // its entry in its element, or in the scene's list
        bool byScene;        // the element's indices name the scene's textures
    };
    struct WrittenMesh {
        // The geometry's id is made from base + "-lib", its morph targets'
        // from base + "-" + shape + "-lib".
        KString base;
        KString geometry;   // the geometry's id
        std::vector<KString> symbols;
        // The entry of the first layer's material element each symbol
        // stands for; -1 for a material made for a texture.
        std::vector<int> symbolEntries;
        std::vector<LayerTexturePlacement> textures;
        // "#" + each root of the joints its skin links to; none when the
        // skin is left out (or there is none).
        std::vector<KString> skeletons;
        // Skin controller ids by the text of their bind shape matrix: nodes
        // whose instances stand in one frame share one.
        std::unordered_map<std::string, KString> skins;
        // The morph controller of the nodes that do not animate its weights,
        // and the ids of the targets, the mesh's shapes, every morph names.
        KString sharedMorph;
        std::vector<KString> targetIds;
        // The shapes' names where the ids could not hold them; empty elsewhere.
        std::vector<KString> targetNames;
        bool targetsMade = false;
    };
    // The skin controller the node's instance names, written when no node
    // before it needed the same one.
    KString SkinControllerFor(KDuzNode* node, KDuzMesh* mesh, WrittenMesh& written);
    // The morph controller the node's shape weights live in, written when
    // not there yet.
    KString MorphControllerFor(KDuzNode* node, KDuzMesh* mesh, WrittenMesh& written);
    // The skin of the given id on the geometry of the given id; base names
    // the mesh in messages.
    void ExportSkinController(KDuzMesh* mesh, const KString& id, const KString& base, const KString& geometry,
                              const KgeMatrix& bindShape, bool warn);
    // The id of the morph's weights, which an animation of them targets.
    KString ExportMorphController(KDuzMesh* mesh, const KString& id, WrittenMesh& written);

    // ---- animation ----
    bool ExportLibraryAnimations(KDuzNode* node);
    bool ExportNodeAnimation(KDuzNode* node, xmlNode* animation, KDuzTakeNode* take);
    bool ExportCurve(xmlNode* parent, KDuzNode* node, KFCurve* curve, const char* element, const char* member,
                     bool morphWeight, bool divideBy100, bool libraryElement);
    void ExportMatrixChannel(xmlNode* parent, KDuzNode* node, KDuzTakeNode* take);

    struct ShapeGeometry {
        KString id;
        KDuzMesh* mesh;
        KString shapeName;   // the shape's own name where its id could not hold it
    };

    FILE* mFile = nullptr;        // the temporary file that receives the document
    KString mFileName;            // the target
    std::string mTemporaryName;   // beside the target, renamed over it after a good write
    bool mSuccess = true;
    // The write's progress while it lasts.
    KDuzWriteProgress* mProgress = nullptr;
    xmlNode* mRoot = nullptr;
    KDuzScene* mScene = nullptr;
    // The libraries, in document order. Materials, effects and images stay
    // in memory until the end: textures found later change the effects.
    ColladaXmlStream mImagesPart;
    ColladaXmlStream mMaterialsPart;
    ColladaXmlStream mEffectsPart;
    ColladaXmlStream mGeometriesPart;
    ColladaXmlStream mControllersPart;
    ColladaXmlStream mAnimationsPart;
    ColladaXmlStream mLightsPart;
    ColladaXmlStream mCamerasPart;
    ColladaXmlStream mVisualScenesPart;
    // The document, begun before the end when a library is written in it.
    std::unique_ptr<ColladaXmlStream> mDocument;
    bool mGeometriesInPlace = false;
    // Scratch of ExportSkinController: each control point's joints and
    // weights, and the weights' list.
    std::vector<std::vector<std::pair<int, double>>> mSkinInfluences;
    std::vector<double> mSkinWeights;
    std::vector<ShapeGeometry> mShapeGeometries;
    bool mTriangulate = false;
    bool mSingleMatrix = false;
    KTime mSamplingPeriod;
    // Triangles, and meshes for patches and NURBS, made beside the caller's
    // scene, which the write leaves as it is.
    KDuzWriteMeshes mMeshes;

    // Every id of the document, each taken as it is made.
    ColladaIdSpace mIds;
    // The image id of each texture written (by its name), so each image is
    // written once without scanning the library.
    std::unordered_map<std::string, KString> mImageIds;
    // The ids of the materials made for textures, by the name each is made from.
    std::unordered_map<std::string, KString> mTextureMaterialIds;
    // The element a node's animation of its camera, light or morph weights
    // targets: the camera or light element its instance names, or its
    // morph's weights.
    std::unordered_map<const KDuzNode*, KString> mAnimatedElements;
    std::vector<KDuzObject*> mSceneTextures;
    bool mSceneTexturesListed = false;
    // The folder relative file names are taken from, asked for once a write.
    KString mCurrentFolder;
    bool mCurrentFolderKnown = false;
    // The materials written (by id, their name), the effects in the order
    // made and their places by the material's id.
    std::unordered_set<std::string> mMaterials;
    // (A deque: an effect made does not move when more are.)
    std::deque<Effect> mEffects;
    std::unordered_map<std::string, std::size_t> mEffectIndex;
    // The layers whose texture coordinates the textures of each material
    // use: its instances bind those.
    std::unordered_map<std::string, std::set<int>> mMaterialTextureLayers;
    // The layer whose coordinates each effect's texture of a channel names
    // (material id, a line end, channel): a mesh holding the material's
    // texture on another layer binds them to that layer's set.
    std::unordered_map<std::string, int> mEffectTextureLayers;
    // A node lay too deep: the write stops.
    bool mNestingRefused = false;
    // What the write changed in the caller's scene or made in its manager,
    // undone when the write ends.
    // Held weakly: the progress listener may destroy one before the write
    // ends and gives the scene back.
    std::vector<KDuzHeldObject<KDuzObject>> mMadeObjects;
    std::vector<KDuzHeldObject<KDuzObject>> mNamedObjects;
    // The caller's names, while a write lasts (null outside it).
    KDuzSavedNames* mCallerNames = nullptr;
    // The material symbols of the groups of the mesh written last, bound by
    // its instance, their entries and the textures its materials got.
    std::vector<KString> mLastMeshSymbols;
    std::vector<int> mLastMeshSymbolEntries;
    std::vector<LayerTexturePlacement> mLastMeshTextures;
    // The materials and textures each node shows (null outside Write).
    std::unique_ptr<KDuzNodeLayerObjects> mNodeObjects;
    // Later nodes showing a written mesh instance it.
    std::unordered_map<const KDuzMesh*, WrittenMesh> mWrittenMeshes;
    // The element of each camera written, which later nodes showing it share.
    std::unordered_map<const KDuzObject*, KString> mCameraIds;
    // The first error said, the text of a failed write.
    KString mFirstError;
    // The nodes some skin cluster links to: written with a sid, by which
    // the skins name them.
    std::unordered_set<const KDuzNode*> mJointNodes;
    // The nodes written that scale by axis or lie below one that does.
    std::unordered_set<const KDuzNode*> mStretchedNodes;
};

class KDuzLayerElementMaterial;

// Shared by the writing steps.
// The material a polygon uses by the material element's own mapping and
// reference; null when its index is out of range.
KDuzSurfaceMaterial* ColladaPolygonMaterial(const KDuzLayerElementMaterial* element, int polygon);
// The entry of the direct array that gives it; -1 for none.
int ColladaPolygonMaterialEntry(const KDuzLayerElementMaterial* element, int polygon);
// Whether some of the first `polygons` polygons takes a material of the
// element (by its own mapping).
bool ColladaMaterialsShown(const KDuzLayerElementMaterial* element, int polygons);
// The effect parameter of an exported texture channel (0 "ambient", 1
// "diffuse", 2 "emission", 3 "reflective", 4 "specular", 5 "transparent");
// "INVALID" for any other index.
void ColladaTextureChannelName(int channel, KString& name);
// The layer texture type of an exported channel; -1 for any other index.
int ColladaTextureLayerType(int channel);
bool ColladaIsNonZero(double value);
bool ColladaVectorIsNonZero(const KgeTVector& vector);
bool ColladaVectorDiffersFrom(const KgeTVector& vector, double value);
// Which transform channels of a node's current take hold keys.
struct ColladaKeyedChannels {
    bool translation = false;
    bool rotation[3] = {false, false, false};
    bool scaling = false;
    bool Any() const { return translation || rotation[0] || rotation[1] || rotation[2] || scaling; }
};
// Asked once for all of them: a take waiting without keys has none and
// stays waiting; one waiting with keys is filled for the question only.
ColladaKeyedChannels ColladaKeyedChannelsOf(KDuzNode* node);
// The same of a take at hand.
ColladaKeyedChannels ColladaKeyedChannelsOf(KDuzTakeNode* take);
// The local matrix that puts a node at `global` under a parent at
// `parentGlobal`, composed as a product of matrices.
KgeMatrix ColladaLocalUnder(const KgeMatrix& parentGlobal, const KgeMatrix& global);
bool ColladaCopyMesh(KDuzMesh* destination, const KDuzMesh* source);
void ColladaConvertFocalLengthCurve(KFCurve* destination, KFCurve* focalLength, const KDuzCamera* camera);

}  // namespace duzsdk
