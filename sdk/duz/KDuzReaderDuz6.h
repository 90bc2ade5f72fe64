// The reader of version 6 DUZ files. It walks the field tree of an opened
// file section by section ("Definitions", "Objects", "Relations", "Version5",
// "Connections", "Takes") and builds the objects, links and takes of a scene.
// Every count and name in the file is treated as hostile: a missing field
// leaves the object's default, and nothing read from the file can make the
// reader touch memory it does not own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/duz/KDuz6MaterialRows.h"
#include "sdk/duz/KDuzReaderNameMap.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

class KDuzCameraSwitcher;
class KDuzCharacter;
class KDuzImporter;
class KFCurveNode;
class KSortedPtrMap;
class KDuzSceneInfo;
class KDuzThumbnail;
class KDuzNode;
class KDuzObject;
class KDuzPlug;
class KDuzScene;
class KDuzSdkManager;
class KDuzGenericNode;
class KDuzGlobalSettings;
class KDuzStreamOptions;
struct KDuz6RecordContext;
class KDuzStreamOptionsDuzReader;

class KDuzReaderDuz6 : public KDuzReader {
public:
    // Kinds of a file, in the order of its "Definitions".
    using KindList = std::vector<KString>;

    KDuzReaderDuz6(KDuzSdkManager* manager, KDuzImporter* importer);
    ~KDuzReaderDuz6() override;
    KDuzReaderDuz6(const KDuzReaderDuz6&) = delete;
    KDuzReaderDuz6& operator=(const KDuzReaderDuz6&) = delete;

    // ---- the file ----
    // 0.0.0 with error 3 when no file is open.
    void GetVersion(int& major, int& minor, int& revision) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    bool CheckPassword(const char* password);
    bool GetDefaultRenderResolution(KString& cameraName, KString& resolutionMode, double& width,
                                    double& height) override;

    // ---- reading ----
    bool Read(KDuzScene* scene, KDuzStreamOptions* options) override;
    // Reads `file` instead of the reader's own file when it is given; the
    // names of that file's objects are then kept apart from the caller's.
    // Memory running out or the read's budget passed fails the read whole
    // (KDuzReader::GuardRead); ReadFileObject is the read of each version.
    virtual bool ReadFromFileObject(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file);
    KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) override;
    // New options owned by the caller, or null.
    virtual KDuzStreamOptionsDuzReader* GetReadOptionsFromFileObject(IDuzObject* file,
                                                                      bool parseFileAsNeeded);

    // ---- sections (the current field list is where each expects it) ----
    bool ReadDefinitions(KDuzScene* scene, KindList& kinds);
    bool ReadObjects(KDuzScene* scene, const KindList& kinds);
    virtual bool ReadObject(KDuzScene* scene, const KString& kind, const KString& subType,
                            const KString& name, const KString& fullName);
    bool ReadModel(KDuzNode& node, const KString& subType);
    bool ReadGenericNode(KDuzGenericNode& node);
    bool ReadNodeProperties(KDuzNode& node);
    bool ReadGlobalSettings(KDuzGlobalSettings& settings);
    // False when the current block has no "Properties60". Fields named in
    // `dropped` that name no property of the object and carry no user flag
    // make nothing: the caller drops such properties after the read.
    bool ReadProperties60(KDuzObject* object, std::span<const char* const> dropped = {});
    bool ReadRelations(KDuzScene* scene);
    bool ReadGlobalToolsSettings(KDuzScene* scene);
    // "Version5" blocks and the camera "Switcher"; none reports an error.
    bool ReadGlobalLightSettings(KDuzScene* scene);
    bool ReadAmbientRenderSettings(KDuzScene* scene);
    bool ReadFogOptions(KDuzScene* scene);
    bool ReadShadowPlanes(KDuzScene* scene);
    bool ReadTimeSettings(KDuzScene* scene);
    bool ReadRendererSetting(KDuzScene* scene);
    // "Model::" and one of the fixed camera names gives the bare name.
    static KString StripProducerCameraPrefix(const char* name);
    bool ReadCameraSwitcherSection(KDuzScene* scene);
    // The switcher's fields of the current block (the "Switcher" block or a
    // camera switcher's model record).
    bool ReadCameraSwitcher(KDuzCameraSwitcher* switcher);
    // False (the dispatch destroys the constraint) when "CONSTRAINT" is off.
    bool ReadConstraint(KDuzObject* constraint);
    // The current block read by a nested version 5 read into the scene of a
    // character pose, the options named in withContent set to true or, when
    // it is false, to false. False when the read fails or pose scenes are
    // nested too deeply.
    bool ReadCharacterPoseScene(KDuzScene* poseScene, bool withContent);
    // Pose scenes inside pose scenes deeper than this are not read.
    static constexpr int kMaxPoseSceneDepth = 8;
    // The "Offset" fields of a parent constraint of version 101, one per
    // ".Offset R" property in property order.
    void ReadParentConstraintOffsets(KDuzObject& constraint);
    // Properties, then the single links and the link groups.
    bool ReadCharacter(KDuzCharacter& character);
    // The "LINK" fields of the current block, by name or by position.
    void ReadCharacterLinkGroup(KDuzCharacter& character, int group);
    // One link block for one node id (the block is current).
    void ReadCharacterLink(KDuzCharacter& character, int id);
    // Links the nodes the single link blocks named ("MODEL"), once every
    // record is read.
    void ResolveCharacterLinkModels();
    // The fields of one character link block ("NAME", offsets, rotation
    // space) into the link.
    void ReadCharacterLinkFields(KDuzCharacterLink& link);
    bool ReadConnections(KDuzScene* scene);
    static void RedirectToNodeAttribute(KDuzObject* source, KDuzPlug*& destination);
    // Links a geometry of a record of its own to its model, in place of the
    // empty attribute the model's record made; true when linked here.
    bool AttachGeometry(KDuzObject* source, KDuzPlug* destination);
    // Links an attribute several models share (not a geometry) to one of
    // them, in place of the one the model's record made; true when linked here.
    bool AttachSharedAttribute(KDuzObject* source, KDuzPlug* destination);
    // Destroys the placeholders of models no geometry record was linked to.
    void DropGeometryPlaceholders();
    bool ReadTakes(KDuzScene* scene);
    // The take's thumbnail goes into the description.
    bool ReadTake(KDuzScene* scene, KDuzTakeDescription& description);
    bool ReadTakeContent(KDuz& duz, KDuzScene* scene, KDuzTakeDescription& description);
    void RemapCameraSwitcherIndices(KDuzScene* scene);
    // True once the caller asked to stop the read (asked again each call
    // until then).
    bool StopAsked();
    // The read was stopped: its error says so.
    void SetStopped();
    // ---- take animation post-steps ----
    // "TimeWarps" of the current block: each "TW" curve node under its id
    // (the first of an id keeps it); every node read is listed in `read`,
    // which the caller frees. False without the field.
    static bool ReadTimeWarps(KDuz& duz, KSortedPtrMap& warps, std::vector<KFCurveNode*>& read);
    // Bakes inherited time warps into the curves of the tree, flattens its
    // layered nodes through their warps and runs the rotation clean-up on
    // the nodes that changed.
    static void ApplyTimeWarps(KFCurveNode* node, KFCurveNode* inherited);
    // Resamples the node's curve through the warp (when both have more than
    // one key) and drops the node's time-warp reference.
    static void BakeTimeWarp(KFCurveNode* node, KFCurveNode* warp);
    // Shifts the take's animation by its time offset (the description's
    // local span moves with it); always true.
    bool ApplyTakeTimeOffset(KDuzScene* scene, KDuzTakeDescription& take);
    // A name whose extension is not TIF or TIFF: the file of that name is
    // removed and the extension becomes ".tif". For converted media only.
    static void UseTiffFileName(KString& fileName);
    // Read-option steps; they fill the current read options.
    bool ReadSummary(int* sectionIndex);
    // Puts the given options' scene information and take descriptions into
    // the file's summary. The file being read is never written: the updated
    // summary is kept by the reader and answers the option requests that
    // follow, until the file is closed. True when the file had a summary.
    virtual bool UpdateFileSummary(KDuzStreamOptions* options);
    // Writes a "Summary" section from the options into a new section of a
    // field file open for writing (the last one replaced on request);
    // false, with the field file's error cleared, when it has no room.
    static bool WriteSummary(KDuz& duz, const KDuzStreamOptionsDuzReader& options, bool replaceLast);
    static void WriteSceneInfo(KDuz& duz, const KDuzSceneInfo* info);
    // Nothing for a thumbnail without a size; always true.
    static bool WriteThumbnail(KDuz& duz, const KDuzThumbnail* thumbnail);
    // "SceneInfo" of the current block; null without one of type "UserData".
    KDuzSceneInfo* ReadSceneInfoSection();
    // The body of a scene information record whose block is current.
    KDuzSceneInfo* ReadSceneInfo(const char* type);
    // "Thumbnail" of the current block; null when missing or dropped.
    KDuzThumbnail* ReadThumbnail();
    // The same from another field file (a take file).
    KDuzThumbnail* ReadThumbnailFrom(KDuz& duz);
    virtual void ReadContentInformation();
    void ReadTakeDescriptions();
    void RebuildTrimmedSurfaceRegions(KDuzScene* scene);

    // ---- for the record readers ----
    KDuzImporter* GetImporter() const { return mImporter; }
    IDuzObject* GetFileObject() const { return mFile; }
    // The field file of the read in progress (or of the open file); null
    // when there is none.
    KDuz* GetFieldFile() const { return mFile; }
    KDuzStreamOptionsDuzReader* GetCurrentReadOptions() const { return mReadOptions; }
    // The object registered under a full name during the current read.
    KDuzObject* FindObjectByName(const char* fullName) const;
    KDuzNode* FindNodeByName(const char* name) const;
    int GetNodeMapCount() const { return static_cast<int>(mNodes.Size()); }
    // Nodes whose "Model" record was older than version 232, for the node
    // fix-up at the end of a read.
    const std::vector<KDuzNode*>& GetLegacyNodes() const { return mLegacyNodes; }

    // A remembered property row of a node (see mRememberedRows): the shared
    // slot it left as it was and where its bytes are kept.
    struct RememberedRow {
        int slot = -1;
        uint32_t offset = 0;
        uint32_t length = 0;
        bool animatable = false;   // its file flags: a take may follow it
    };

protected:
    // The read itself, under ReadFromFileObject's guard.
    virtual bool ReadFileObject(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file);
    // Before a failed read gives back what it made: a camera switcher node
    // the read made (for a scene that had lost its own) leaves the scene.
    void BeforeGivenBack() override;
    // After a read that gave back what it made: the reader's own file, no
    // name of the read's objects kept, and the scene the read emptied
    // empty again, with its settings as a new scene has them.
    void AfterGivenBack() override;
    // The scene the running read empties and fills, and whether it has
    // emptied it yet: a read that fails before leaves the scene as it was.
    KDuzScene* mReadScene = nullptr;
    bool mSceneEmptied = false;
    // What emptying mReadScene again after a failure makes anew, made
    // before the read changes anything, so that memory gone by then does
    // not keep the scene from its settings and camera switcher.
    KDuzScene::ClearParts mClearParts;
    // The reader's own file while a file object of the caller's may be
    // read in its place (mRestoreFile): a read given back puts it back.
    IDuzObject* mOwnFile = nullptr;
    bool mRestoreFile = false;
    // A read's progress began and has not ended.
    bool mProgressBegun = false;
    // The file the read is of, as named by the caller.
    std::string ReadPath(IDuzObject* file) const;
    // ReadPath into `path`; false where memory could not hold it.
    bool ReadPathInto(IDuzObject* file, std::string& path) const;
    // FileOpen under its guard.
    bool OpenReadFile(const char* fileName);
    // GetReadOptionsFromFileObject under its guard.
    KDuzStreamOptionsDuzReader* ReadOptionsOf(IDuzObject* file, bool parseFileAsNeeded);

    // Shared with the version 5 reader, which reads the same records.
    KDuzObject* CreateGenericObject(const KString& kind, const KString& subType, const KString& name);
    // Maps the name (the first object keeps it) and connects the object.
    void Register(KDuzScene* scene, const KString& fullName, KDuzObject* object);
    bool MapName(const char* fullName, KDuzObject* object);
    void ForgetMirroredNames();
    // The start both DUZ readers share: the option set, the file object (the
    // caller's when given, else the reader's own) and an empty name map,
    // mirrored into the reader's own file object only. False with the error
    // set when the options or the file are missing.
    bool BeginRead(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file, bool& givenFile);
    // Empties the scene for the read. What emptying makes anew (the global
    // settings object, the root and camera switcher nodes) only memory keeps
    // from being made: the read fails then, rather than read into less.
    static void EmptyScene(KDuzScene& scene);
    // Of the camera switchers the file's records made, the one read into
    // the scene's own node stays; the others go.
    void SettleCameraNodes(KDuzScene* scene);
    // The "Model" record of "Objects" the scene's own camera-switcher node
    // is read from, by its number among the "Model" fields (-1: none): a
    // caller may hold that node across the read, which gives it the file's
    // switcher in place. Of the records that make a camera switcher and are
    // the first of their name (a later one is no node a name reaches), the
    // one last in name order, as the version 6 rules keep. Found before the
    // records are read; the field list is rewound after.
    void FindSwitcherRecord(KDuz& duz);
    // Whether a "Model" record's head says it makes a camera switcher: its
    // sub-type, or without one its name (a version 5 record has none; its
    // reader asks the record's "Type" as well).
    static bool HeadMakesCameraSwitcher(std::string_view subType, std::string_view name);
    // The node a "Model" record is read into: the scene's own camera-switcher
    // node for the switcher record, else a new one.
    KDuzNode* ModelNode(KDuzScene* scene, const KString& name, bool switcherRecord);
    int mSwitcherRecord = -1;
    bool mReadingSwitcherRecord = false;
    // What the top-level "Switcher" gave the scene's switcher before the
    // record was read into it: a record without camera names takes them, and
    // the camera index unless it gave one.
    std::vector<KString> mSectionCameraNames;
    int mSectionCameraIndex = 0;
    // "File is corrupted" with the reader's reason: what it was reading, the
    // file's path and the field file's own text when it has one.
    // A text of the field file's with the full path it opened put back as
    // the caller named the file.
    KString AsPassed(const char* text) const;
    void SetDamaged(const char* what);
    void DropFileNodes(KDuzScene* scene, const std::vector<KDuzNode*>& nodes);
    // The passes after a good read, over the scene's geometries gathered
    // once after the connections.
    void Finalise(KDuzScene* scene, const std::vector<KDuzObject*>& geometries);
    // Binds each shape channel that a file named by the shape's file name to
    // the shape, in every take (geometries other than meshes).
    static void ConvertShapeChannelNames(KDuzScene* scene);
    // The same over geometries gathered from the scene.
    static void ConvertShapeChannelNames(const std::vector<KDuzObject*>& geometries);
    void UnmapObjects(const std::unordered_set<const KDuzObject*>& objects);
    KDuz6RecordContext MakeRecordContext();
    bool OptionIsSet(const char* name) const;
    void ForgetUpdatedSummary();
    int CountMarkedTakes() const;
    const KDuzTakeDescription* FindTakeDescription(const char* name) const;

    IDuzObject* mFile = nullptr;   // owned
    // The file's name as the caller gave it, for messages; the file itself
    // is opened by its full path.
    KString mPassedName;
    KString mOpenedName;
    KDuzImporter* mImporter;
    KDuzStreamOptionsDuzReader* mReadOptions = nullptr;
    // The summary of the open file as UpdateFileSummary left it, kept apart
    // from the manager's objects so that the reader may outlive them.
    struct UpdatedSummary {
        KDuzOptionTakeInfo takes;
        bool hasSceneInfo = false;
        KString sceneTexts[6];   // title, subject, author, keywords, revision, comment
        KDuzThumbnail* sceneThumbnail = nullptr;   // shared, as scene information shares it
        KString currentTake;
    };
    std::unique_ptr<UpdatedSummary> mUpdatedSummary;
    // Full names of the objects of the current read. The first object of a
    // name keeps it, so duplicate records bind connections the same way on
    // every read; the reader's own file object gets the same names. Each
    // entry keeps a weak handle too: a record may destroy an object another
    // record mapped (a placeholder geometry, a replaced node), and a name
    // must then find nothing rather than a freed object.
    struct MappedObject {
        KDuzObject* object;
        HdlKObject handle;
    };
    KDuzReaderNameMap mNames;
    void ClearNames();
    // Full names that more than one record of the file carries (the first
    // keeps the name), and those of them a connection named: it binds to the
    // first, whichever record it meant, and the read's message says so.
    std::unordered_set<std::string> mRepeatedNames;
    std::set<std::string> mAmbiguousNames;
    // FindObjectByName for a connection, noting a repeated name.
    KDuzObject* FindConnectedObject(const char* fullName);
    // Adds the names connections found ambiguous to the read's message.
    void ReportAmbiguousNames();
    // A node a write renamed away from a name it keeps for the file's own
    // nodes (duz6::kReservedNodeNames) takes that name back, once nothing
    // of the read looks a node up by name any more.
    void GiveReservedNodeNamesBack();
    // Empty attributes that hold a model's place for a geometry a record of
    // its own brings (curves, surfaces, trimmed surfaces, boundaries), so
    // the rows of the model's block that belong to the geometry find an
    // attribute of its type.
    std::vector<MappedObject> mPlaceholders;
    bool mMirrorNames = false;
    // The caller asked the progress object to stop the read: the sections
    // still to come are passed by and the read fails as stopped.
    bool mStopAsked = false;
    // What a property block read keeps for the next one: the indexes of
    // property names of the object and its attribute, and the name and type
    // texts of the field being read.
    struct PropertyScratch {
        std::vector<std::pair<size_t, int>> objectIndex;
        std::vector<std::pair<size_t, int>> attributeIndex;
        std::string name;
        std::string typeName;
        std::vector<std::string_view> rowBytes;   // of the rows of a node's block
        // The properties user rows of the block took, by index.
        std::vector<char> objectTaken;
        std::vector<char> attributeTaken;
    };
    PropertyScratch mPropertyScratch;
    // The rows of the material blocks read so far (see KDuz6MaterialRows);
    // kept for one read.
    KDuz6MaterialRows mMaterialRows;
    // Rows of nodes' "Properties60" blocks that left a built-in property
    // as every new node holds it, by the property's index: the same bytes
    // at the same index of another node whose property is still shared are
    // taken as read without a look at the texts or the value (a file of
    // plain nodes is mostly such rows). Kept for one read.
    std::vector<RememberedRow> mRememberedRows;
    std::string mRememberedBytes;
    // A record's names and a connection's object names, each read into the
    // same storage and used before the next (a field's own copy would be
    // an allocation per record for names of 16 characters or more).
    std::string mFieldText;
    bool mPropertyScratchBusy = false;
    int mRuntimeClassCount = 0;
    // The options "LINK" and "SHAPE" for the records of one "Objects"
    // section.
    bool mReadLinks = false;
    bool mReadShapes = false;
    // Nodes by their own names, the first of a name keeping it; a walk that
    // depends on the order sorts by name first.
    KDuzReaderNameMap mNodes;
    void MapNode(const char* name, KDuzNode* node);
    // Takes the node's name out when the name leads to that node.
    void UnmapNode(KDuzNode* node);
    // Nodes of a name an earlier node of the file has: no link by name
    // reaches them. Those still without a parent once the links are made
    // are placed beside their namesake (below the root in the old layout,
    // where every node no other lists goes) rather than left out.
    std::vector<HdlKObject> mUnreachedNodes;
    std::vector<KDuzNode*> TakeUnreachedNodes(const KDuzNode* root, const KDuzNode* switcher);
    void PlaceUnreachedNodes(KDuzScene* scene);
    std::vector<KDuzNode*> mLegacyNodes;
    // Roles of a character whose node a link block named by its full name.
    struct PendingLinkModel {
        HdlKObject character;
        int id = 0;
        std::string model;
        KDuzCharacterLink link;   // as the block's other fields give it
    };
    std::vector<PendingLinkModel> mPendingLinkModels;
    bool mRenderResolutionPresent = false;
    KString mCameraName;
    KString mResolutionMode;
    double mResolutionWidth = 0.0;
    double mResolutionHeight = 0.0;
};

}  // namespace duzsdk
