// The writer of version 6 DUZ files, in binary, ASCII or enciphered binary
// form. It walks a scene in the order the file lays it out: "Definitions",
// "Objects", the password, "Relations", "Connections", "Takes", the
// "Version5" settings and, in a section of its own at the end of a plain
// binary file, the "Summary". Every record goes through the KDuz field file;
// record writers never test its error state, the driver does after each
// section.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KString.h"
#include "sdk/duz/KDuzWriteSteps.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzHeldObject.h"
#include "sdk/object/KClassId.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

class IProgress;

class KDuzCharacter;
class KDuzCharacterLink;
class KDuzCharacterPose;

class IDuzObject;
class KDuz;
class KDuzCamera;
class KDuzCameraSwitcher;
class KDuzExporter;
class KDuzGeometry;
class KDuzGeometryWeightedMap;
class KDuzLayerContainer;
class KDuzLayerElement;
class KDuzLayerReferenceNodes;
class KDuzLight;
class KDuzMediaCopies;
class KDuzMesh;
class KDuzNode;
class KDuzNurb;
class KDuzNurbsCurve;
class KDuzNurbsSurface;
class KDuzPatch;
class KDuzTrimNurbsSurface;
class KDuzBoundary;
class KDuzObject;
class KDuzPose;
class KDuzScene;
class KDuzSceneInfo;
class KDuzStreamOptions;
class KDuzStreamOptionsDuzWriter;
class KDuzSurfaceMaterial;
class KDuzTexture;
class KDuzThumbnail;
class KDuzVideo;
class KDuzProperty;
class KDuzPlug;
class KDuzSceneSourceIndex;
class KDuzWrittenNames;
class KDuzConstraintParent;
class KDuzPropertyRowPlan;
class KDuzPlacedLayerPlan;
struct KDuzTakeDescription;

namespace duz6 {
struct LayerElementRow;
}

class KDuzWriterDuz6 : public KDuzWriter {
public:
    enum EFileMode { eAscii = 0, eBinary = 1, eEnciphered = 2 };
    // Where a written layer element was numbered; "Layer" records refer to it.
    using ElementTable = std::unordered_map<const KDuzLayerElement*, int>;

    KDuzWriterDuz6(KDuzSdkManager* manager, KDuzExporter* owner);
    ~KDuzWriterDuz6() override;

    // ---- the writer slots (shared in behaviour with the version 5 writer)
    bool FileCreate(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    KDuzStreamOptions* GetWriteOptions() override;
    // A motion writer set: written as a fresh set of this writer's own.
    bool TakesOtherOptions(const KDuzStreamOptions& options) const override;
    // PreprocessScene, WriteScene without an embedding file, PostprocessScene;
    // false when the write set an error (a refused write is no success).
    bool Write(KDuzScene* scene, KDuzStreamOptions* options) override;
    bool PreprocessScene(KDuzScene* scene) override;
    bool PostprocessScene(KDuzScene* scene) override;
    // Names the scene's attributes, deformers and clusters for their records:
    // after a node when unnamed, apart within each kind. Through names, when
    // given, each name goes back after the write.
    void NameAttributesAndDeformers(KDuzScene* scene, KDuzWrittenNames* names);
    virtual KDuzStreamOptions* CreateWriteOptions(int unused);
    // Writes into `embedding` instead of the writer's own file when given.
    // Always true; failures are reported through the error object.
    virtual bool WriteScene(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* embedding);

    void SetFileMode(int mode) { mFileMode = mode; }
    int GetFileMode() const { return mFileMode; }
    // The version tag and renaming mode the exporter hands over.
    void SetFileVersionTag(const char* tag) { mExtraText = tag != nullptr ? tag : ""; }
    const KString& GetFileVersionTag() const { return mExtraText; }
    void SetRenamingMode(int mode) { mExtraInt = mode; }
    int GetRenamingMode() const { return mExtraInt; }
    KDuz* GetFieldFile() const;

    static bool IsNodeAttribute(const KDuzObject* object);
    // The sources of that class in connection order, gathered in one walk
    // (indexing the sources one by one walks them once per index); the
    // scene being written answers from one walk for every class.
    std::vector<KDuzObject*> Sources(const KDuzPlug* plug, const KClassId& classId) const;
    // How many sources of that class the plug has, answered the same way.
    int SourceCount(const KDuzPlug* plug, const KClassId& classId) const;
    static bool IsSeparateGeometry(const KDuzObject* object);
    // A camera, light, null, marker, skeleton or optical reference on
    // several nodes: each model's block holds it as usual, and a "Geometry"
    // record of its own, linked to every one of them, keeps it shared when
    // read back (its models' links to it, not to one of them).
    static bool IsSharedAttribute(const KDuzObject* object);
    // Whether the file names the attribute in its links by a record of its
    // own rather than by its node's.
    static bool HasRecordOfItsOwn(const KDuzObject* object) {
        return IsSeparateGeometry(object) || IsSharedAttribute(object);
    }

    // ---- frame sections (KDuzWriterDuz6Options.cpp)
    bool WriteDefinitions(KDuzScene* scene);
    void WritePassword();
    bool WriteSummary(KDuzScene* scene, int mediaCount);
    void WriteSceneInfo(const KDuzSceneInfo* info);
    bool WriteThumbnail(const KDuzThumbnail* thumbnail);

    // ---- global settings blocks and small bodies (KDuzWriterDuz6Settings.cpp)
    void WriteAmbientRenderSettings(KDuzScene* scene);
    void WriteFogOptions(KDuzScene* scene);
    void WriteShadowPlanes(KDuzScene* scene);
    void WriteShadowPlaneSection(KDuzScene* scene);
    void WriteTimeSettings(KDuzScene* scene);
    void WriteRendererSetting(KDuzScene* scene);
    bool WriteCameraSwitcherBody(KDuzCameraSwitcher* switcher);

    // ---- heads, relation records, small bodies (KDuzWriterDuz6Records.cpp)
    void WriteRecordHead(const char* kind, const KDuzObject* object);
    void WriteModelHead(const KDuzNode* node);
    void WriteModelVersion(const KDuzNode* node);
    void WriteCulling(const KDuzNode* node);
    void WriteLightTypeFlags(const KDuzLight* light);
    void WriteRelation(const char* kind, const KDuzObject* object);
    void WriteSceneInfoRelation(const KDuzSceneInfo* info);
    bool WriteObjectAnimation(KDuzObject* object, const char* takeName, const char* fieldName);
    void WritePoseBody(const KDuzPose* pose);

    // ---- property block (KDuzWriterDuz6Properties.cpp)
    // A value written as a plain property after an object's own, without a
    // property made for it: a double, or three doubles when vector is set.
    struct TrailingValue {
        const char* name;
        bool vector;
        double values[3];
    };
    void WriteProperties(KDuzObject* object, const std::vector<TrailingValue>& trailing = {});
    void WriteNodeProperties(KDuzNode* node);

    // ---- objects section (KDuzWriterDuz6Objects.cpp)
    bool WriteObjects(KDuzScene* scene);
    bool WriteModels(KDuzScene* scene, bool includeRoot);
    bool WriteModel(KDuzNode* node);
    void WriteGenericNodes(KDuzScene* scene);
    void WritePoses(KDuzScene* scene);
    // A character pose's own scene, by a nested write into the open record.
    void WriteCharacterPoseScene(KDuzCharacterPose* pose);
    void WriteGlobalSettings(KDuzScene* scene);
    // Skins, clusters, vertex-cache deformers and caches (KDuzWriterDuz6Deformers.cpp).
    void WriteDeformers(KDuzScene* scene);
    void WriteCaches(KDuzScene* scene);
    // "GeometryWeightedMap" records (KDuzWriterDuz6Deformers.cpp).
    void WriteWeightedMaps(KDuzScene* scene);
    bool WriteWeightedMapBody(KDuzGeometryWeightedMap* map);
    // ---- control-set plugs, constraints, characters (KDuzWriterDuz6Characters.cpp)
    void WriteControlSetPlugs(KDuzScene* scene);
    void WriteConstraints(KDuzScene* scene);
    void WriteParentOffsets(KDuzConstraintParent& parent);
    // Characters with "CHARACTER", the other constraints with "CONSTRAINT".
    bool IsWrittenConstraint(const KDuzObject* object) const;
    void WriteCharacterGroupLinks(KDuzCharacter* character, int group, KDuzScene* scene);
    // "MODEL": the node of a role that has no link property (a floor contact).
    void WriteCharacterLinkModel(const KDuzCharacter& character, int id, const KDuzScene* scene);
    void WriteCharacterLinkOffsets(KDuzCharacter* character, int id, KDuzScene* scene);

    // ---- node attributes and geometry (KDuzWriterDuz6Attributes.cpp, ...Geometry.cpp)
    // False for a node whose attribute the options leave out (geometry
    // under "MODEL" off): it is written as a node without attribute.
    bool WritesAttributeOf(const KDuzNode* node);
    bool WriteNodeAttribute(KDuzNode* node);
    // The body of a null, marker, skeleton, camera or light (for none, a
    // null's); false for every other kind. A camera's position is the
    // holder's translation, or its own node's without a holder.
    bool WriteAttributeBody(KDuzObject* attribute, const KDuzNode* holder);
    // "Geometry" records of the attributes that several nodes share.
    void WriteSharedAttributes(KDuzScene* scene);
    void WriteTypeFlags(const KDuzObject* attribute);
    bool WriteCameraBody(KDuzCamera* camera, const KDuzNode* holder);
    bool WriteMeshBody(KDuzMesh* mesh);
    bool WriteGeometryBody(KDuzGeometry* geometry);
    void WriteShapes(KDuzGeometry* geometry);
    bool WriteVertices(const KDuzMesh* mesh);
    // Curved geometry (KDuzWriterDuz6Nurbs.cpp); each true when it wrote a body.
    bool WriteNurbBody(KDuzNurb* nurb);
    bool WriteNurbsSurfaceBody(KDuzNurbsSurface* surface);
    bool WritePatchBody(KDuzPatch* patch);
    bool WriteNurbsCurveBody(KDuzNurbsCurve* curve);
    bool WriteTrimNurbsSurfaceBody(KDuzTrimNurbsSurface* surface);
    bool WriteBoundaryBody(KDuzBoundary* boundary);
    // The body of a geometry written in a record of its own, by type.
    bool WriteSeparateGeometryBody(KDuzObject* geometry);
    bool WritePolygonVertexIndex(const KDuzMesh* mesh);

    // ---- layer elements and layers (KDuzWriterDuz6Layers.cpp)
    bool WriteNormalElements(KDuzLayerContainer* geometry, ElementTable& table);
    bool WritePolygonGroupElements(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteColorElements(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementUVs(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementTextures(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementSmoothing(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementVisibility(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementMaterials(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayerElementUserData(KDuzLayerContainer* geometry, ElementTable& table);
    bool WriteLayers(KDuzLayerContainer* geometry, const ElementTable& table);
    // Notes the element types some layer of the geometry holds, which the
    // element writers then look for alone.
    void NoteElementKinds(const KDuzLayerContainer* geometry);
    KDuzNode* LayerReferenceNode(KDuzLayerContainer* geometry);
    static const char* GetMappingName(int mode);
    static const char* GetReferenceName(int mode);
    static const char* GetBlendModeName(int mode);

    // ---- shading (KDuzWriterDuz6Materials.cpp)
    void WriteMaterials(KDuzScene* scene);
    void WriteMaterial(KDuzSurfaceMaterial* material);
    void WriteVideos(KDuzScene* scene);
    // Embedding, an image the manager's converters convert goes in from a
    // TIFF copy recorded in `copies`.
    bool WriteVideo(const KDuzScene* scene, KDuzVideo* video, bool embed, KDuzMediaCopies& copies);
    void WriteTextures(KDuzScene* scene);
    void WriteTexture(KDuzTexture* texture);

    // ---- relations and connections (KDuzWriterDuz6Connections.cpp)
    bool WriteRelations(KDuzScene* scene);
    bool WriteConnections(KDuzScene* scene);
    void WriteObjectConnections(KDuzObject* object, bool recurse);
    // The "Connect" records of the object's own sources and of its properties' sources.
    void WriteOwnConnections(KDuzObject* object);
    // The same with the object's sources gathered already.
    void WriteOwnConnections(KDuzObject* object, KDuzObject* const* sources, size_t count);
    // The object's sources as the file links them: a node's planned lists in place of its own.
    void CollectWrittenSources(KDuzObject* object, std::vector<KDuzObject*>& sources) const;
    // Calls visit for every object the objects section gives a record a
    // read can name, in that section's order.
    void ForEachNamedRecord(KDuzScene* scene, const std::function<void(KDuzObject*)>& visit);
    // A deformer or cluster while "LINK" is off: not in the file, so no
    // connection names it.
    bool IsUnwrittenDeformer(const KDuzObject* object) const;
    bool WriteConnect(KDuzObject* sourceObject, const KDuzProperty* sourceProperty,
                      KDuzObject* destinationObject, const KDuzProperty* destinationProperty);
    // Whether the node is the one an attribute of a record of its own on
    // several nodes is linked back to (its link is written last).
    bool IsOwnNodeOfSharedAttribute(const KDuzObject* shared, const KDuzObject* node) const;
    KDuzObject* GetConnectableObject(KDuzObject* object) const;
    // The object's name in a "Connect" record: the root walked from is
    // "Model::Scene" whatever its own name.
    KString ConnectName(const KDuzObject& object) const;

    // ---- takes (KDuzWriterDuz6Takes.cpp)
    bool WriteTakes(KDuzScene* scene);
    bool WriteModelsAnimation(KDuzScene* scene, const char* takeName);

    void TakeBackWrite() noexcept override;
    void KeepWrite() noexcept override;

protected:
    void AfterFailedWrite() override;

private:
    // Write under its guard (KDuzWriter::GuardWrite).
    bool WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options);
    bool Option(const char* name) const;
    void WriteBanner(const char* title, int dashes);
    // The share done of the current step (text: its status, or null).
    void ReportProgress(const char* text, float percentage) { mSteps.Report(GetFieldFile(), text, percentage); }
    // True when the field file holds an error.
    bool FileInError() const { return KDuzWriteSteps::FileInError(GetFieldFile()); }
    // Puts the field file in error when the caller asked to stop the write,
    // or the listener destroyed an object of the scene.
    void StopIfAsked() { mSteps.StopIfAsked(GetFieldFile()); }
    // Steps the global progress object (null: none), as ReportProgress tells it.
    void StepProgress(IProgress* progress) { mSteps.Step(GetFieldFile(), progress); }
    void WriteWaitingRecords(KDuzScene* scene);
    // The scene's pass that links layer textures to nodes, for the texture
    // channels some geometry has.
    void ConnectLayerTexturesToNodes(KDuzScene* scene);
    // Whether a geometry of the scene has shapes; each geometry's shape
    // channel names forgotten, as the node walks do for one without.
    bool HasShapes(KDuzScene* scene) const;
    void ForgetShapeChannelNames(KDuzScene* scene) const;
    // The names of the takes of the scene's objects, each once, in the order
    // of the objects and their takes (as the scene lists them).
    void FillTakeNames(KDuzScene* scene, KPointerArray<KString>& names) const;
    // The index of the scene's sources, made again when they changed; null
    // for any other plug.
    KDuzSceneSourceIndex* SceneIndexFor(const KDuzPlug* plug) const;
    // Sets the scene whose sources Sources answers from an index until the
    // returned guard ends.
    class SceneIndexScope;

    IDuzObject* mFile = nullptr;      // owned
    IDuzObject* mTarget = nullptr;    // the field file of the write in progress
    // The progress told, and the stop it may bring; holds the exporter
    // that owns the writer.
    KDuzWriteSteps mSteps;
    KDuzStreamOptionsDuzWriter* mOptions = nullptr;
    // The boolean options asked for during the write, by name.
    mutable const KDuzStreamOptionsDuzWriter* mOptionsCached = nullptr;
    mutable std::vector<std::pair<const char*, bool>> mOptionCache;
    int mFileMode = eBinary;
    // Set on the nested writer of a character pose's own scene.
    bool mPoseScene = false;
    int mModelCount = 0;
    int mModelTotal = 0;
    ElementTable mElementTable;
    // Bit t: some layer of the geometry being written holds an element of
    // type t ([0]) or UVs of channel t ([1]); all set outside a geometry.
    uint32_t mElementKinds[2] = {~0u, ~0u};
    // The objects whose connections the write of "Connections" has written.
    std::vector<const KDuzObject*> mConnectionsWritten;
    // Shared geometries and attributes whose link to their own node waits
    // for the end of "Connections": the reader takes the node linked last
    // as the attribute's own, and shape channels are animated on that node.
    std::vector<std::pair<KDuzObject*, KDuzObject*>> mOwnNodeLinks;
    std::unordered_set<const KDuzObject*> mOwnNodeLinkSources;
    bool mWritingOwnNodeLinks = false;
    // The root while its tree's connections are written, named "Scene"
    // there without renaming the caller's node.
    const KDuzObject* mRootAsScene = nullptr;
    // The node each geometry's layers name materials and textures against,
    // for the write in progress.
    std::unique_ptr<KDuzLayerReferenceNodes> mLayerNodes;
    // The lists and indices of the geometries whose entries keep places.
    std::unique_ptr<KDuzPlacedLayerPlan> mPlacedLayers;
    // The node whose geometry is written inside its model apart, while it is.
    const KDuzNode* mApartNode = nullptr;
    // Whether the plan writes every node of the geometry apart (its own
    // record is not written).
    bool IsWrittenAllApart(const KDuzObject* geometry) const;
    // The scene whose sources are indexed, and its index once asked for.
    const KDuzPlug* mIndexedScene = nullptr;
    mutable std::unique_ptr<KDuzSceneSourceIndex> mSceneSources;
    // The names given while Write runs, put back when it ends; null outside.
    KDuzWrittenNames* mWriteNames = nullptr;
    // The property rows learned per class, for the write in progress.
    std::unique_ptr<KDuzPropertyRowPlan> mPropertyRows;
    // The running default span of the takes, kept across takes.
    bool mSpanStarted = false;
    int64_t mSpanStart = 0;
    int64_t mSpanStop = 0;
    KString mRootName;
    // The node values the write synced from pivots and limits, as they
    // were: a failed write puts them back.
    std::vector<KDuzNode::KeptValue> mKeptNodeValues;
    // The videos a write makes and the names it gives, as the scene had
    // them. Held weakly: the progress listener may destroy an object
    // meanwhile. A failed write gives them back at once; a whole one under
    // an exporter keeps them until the export ends.
    struct TextureNames {
        KDuzHeldObject<KDuzTexture> texture;
        KString file, relative, media;
    };
    struct VideoNames {
        KDuzHeldObject<KDuzVideo> video;
        bool hadFile = false;
        KString file, relative;
        // The first texture the video hands its names to.
        TextureNames texture;
    };
    struct VideoChanges {
        // The textures and light nodes without a video before the write:
        // their videos are the write's.
        std::vector<KDuzHeldObject<KDuzObject>> withoutVideo;
        // Those videos once made: the video of a texture destroyed
        // meanwhile goes all the same.
        std::vector<KDuzHeldObject<KDuzObject>> madeVideos;
        // The names of those textures, which their new videos replace.
        std::vector<TextureNames> textureNames;
        // The names of the videos the scene had, which the write set.
        std::vector<VideoNames> videoNames;
    };
    VideoChanges mVideoChanges;
    // Keeps a video's names (and its texture's) before the write sets them.
    void KeepVideoNames(KDuzVideo* video);
    // Gives back the node values and videos kept, and forgets them. Each
    // part on its own: one that memory runs out in leaves the others.
    void UndoSceneChanges() noexcept;
    void ForgetSceneChanges() noexcept;
};

}  // namespace duzsdk
