// The document: every object of one file is connected to its scene as a
// source. The scene owns the root of the node tree, the camera-switcher
// node, the global light, camera and time settings, the take descriptions
// and the scene information, and lists its objects by class.
#pragma once

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzTakeDescription.h"

#include <vector>

namespace duzsdk {

class KDuzGenericNode;
class KDuzGlobalCameraSettings;
class KDuzGlobalLightSettings;
class KDuzGlobalSettings;
class KDuzGlobalTimeSettings;
class KDuzNode;
class KDuzPose;
class KDuzSceneInfo;
class KDuzTakeNodeContainer;

class KDuzScene_internal : public KDuzObject_internal {
public:
    explicit KDuzScene_internal(KDuzObject* object) : KDuzObject_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override;
    int GetStaticTypeNumber() const override;
};

// The texture layer-element types the material and texture passes handle,
// in the order they handle them (3 is the diffuse channel).
inline constexpr int kDuzSceneTextureLayerTypes[] = {10, 11, 12, 13, 3,  14, 15, 17,
                                                     18, 19, 16, 20, 21, 22, 23};

class KDuzScene;

// The sources of the plug that are objects of the class (a null class id:
// every object), in connection order, gathered in one walk. Loops over
// GetSrcObject (class, i) walk the connections once per index; this keeps
// whole-scene passes linear.
void KDuzCollectSrcObjects(const KDuzPlug* plug, const KClassId& classId, std::vector<KDuzObject*>& out);
// Whether a scene that is being destroyed with everything it holds has
// already let go of the object, which then no longer finds that scene as its
// own, though it goes with it.
bool KDuzSceneHasLetGoOf(const KDuzObject* object);

// The scene's passes over geometry layers, meshes, textures and videos.
// Those classes sit above the scene, so their layer provides the passes and
// installs them once; a pass that is not installed does nothing.
struct KDuzSceneLayerPasses {
    void (*connectLayerMaterialsToNodes)(KDuzScene& scene) = nullptr;
    void (*connectLayerTexturesToNode)(KDuzScene& scene, int layerElementType) = nullptr;
    void (*connectNodeMaterialsToLayers)(KDuzScene& scene) = nullptr;
    // The same over the scene's geometries, gathered by the caller.
    void (*connectNodeMaterialsToLayersOf)(KDuzScene& scene, const std::vector<KDuzObject*>& geometries) = nullptr;
    void (*connectNodeTexturesToLayer)(KDuzScene& scene, int layerElementType) = nullptr;
    // Every type of kDuzSceneTextureLayerTypes in one walk over the geometry.
    void (*connectNodeTexturesToLayers)(KDuzScene& scene) = nullptr;
    void (*createVideosForTextures)(KDuzScene& scene) = nullptr;
    bool (*createVideoForObject)(KDuzScene& scene, const char* name, KDuzObject* object,
                                 const char* fileName, const char* relativeFileName,
                                 const char* mediaName) = nullptr;
    bool (*convertNurbsSurfacesToNurbs)(KDuzScene& scene) = nullptr;
    void (*recomputeMeshNormals)(KDuzScene& scene) = nullptr;
    // Whether a layer element of a geometry other than those given lists the
    // object (a material or texture); true when memory cannot tell.
    bool (*listedByOtherLayers)(const KDuzObject& object, const std::vector<KDuzObject*>& geometries) = nullptr;
};
// The passes installed (each null until then).
const KDuzSceneLayerPasses& KDuzSceneGetLayerPasses();
void KDuzSceneSetLayerPasses(const KDuzSceneLayerPasses& passes);

class KDuzScene : public KDuzObject {
public:
    enum EError { eTakeError = 0, eObjectIsNull, eObjectAlreadyOwned, eObjectNotOwned, eRootNodeKept, eErrorCount };

    KDuzScene(KDuzSdkManager* manager, const char* name);
    ~KDuzScene() override;

    static KDuzScene* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();

    // ---- KDuzPlug / KDuzObject ----
    KClassId GetClassId() const override;
    // Refuses to connect an object that is already a source of the scene.
    bool ConnectNotify(const KDuzConnectEvent& event) override;
    void PostCreate() override;
    // Frees the scene information, the settings objects and the take
    // descriptions; with recursive, destroys every connected object.
    void DestroyContents(bool recursive, bool dependents) override;
    int GetNameKind() const override { return eDuzNameKindScene; }

    // ---- fields ----
    // Null once the node was destroyed elsewhere (the root node goes only
    // with the scene, or once it left it; the camera-switcher node as any
    // node does).
    KDuzNode* GetRootNode() const { return mRootNode.Get(); }
    KDuzNode* GetCameraSwitcherNode() const { return mCameraSwitcherNode.Get(); }
    // Destroys the current camera-switcher node (not when it is the same node).
    // False, changing nothing, when memory cannot hold the weak reference
    // the scene keeps to the new node.
    bool SetCameraSwitcherNode(KDuzNode* node);
    // Null once the scene information was destroyed elsewhere.
    KDuzSceneInfo* GetSceneInfo() const;
    // Stores the pointer and returns it. The previous one stays with the
    // manager; the scene destroys only the one it holds when cleared.
    KDuzSceneInfo* SetSceneInfo(KDuzSceneInfo* info);
    KDuzGlobalLightSettings* GetGlobalLightSettings() const { return mLightSettings; }
    KDuzGlobalCameraSettings* GetGlobalCameraSettings() const { return mCameraSettings; }
    KDuzGlobalTimeSettings* GetGlobalTimeSettings() const { return mTimeSettings; }
    // The first source of class KDuzGlobalSettings.
    KDuzGlobalSettings* GetGlobalSettings() const;
    const char* GetCurrentTakeName() const { return mCurrentTakeName.Buffer(); }
    // The current take's name alone, the nodes' takes left as they are: a
    // writer that made each take current in turn puts the caller's back so.
    void RestoreCurrentTakeName(const char* name) { mCurrentTakeName = name != nullptr ? name : ""; }
    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }
    // The files whose content the scene holds: a read adds the file it read
    // into the scene (the DUZ ones through the importer), a clear forgets
    // them. Writers that copy or
    // embed the files the scene names tell which lie outside their folders.
    void AddSourceFile(const char* path);
    // Forgets the files added from the first-th on, without memory: what a
    // read that fails after it added its file takes back.
    void ForgetSourceFilesFrom(size_t first);
    const std::vector<KString>& GetSourceFiles() const { return mSourceFiles; }

    bool ConnectObject(KDuzObject* object);

    // ---- objects by class ----
    // Classes of later layers come back as KDuzObject until they exist.
    int GetMaterialCount() const;
    KDuzObject* GetMaterial(int index) const;
    KDuzObject* FindMaterial(const char* name) const;
    int GetTextureCount() const;
    KDuzObject* GetTexture(int index) const;
    KDuzObject* FindTexture(const char* name) const;
    int GetNodeCount() const;
    KDuzNode* GetNode(int index) const;
    KDuzNode* FindNode(const char* name) const;
    int GetGeometryCount() const;
    KDuzObject* GetGeometry(int index) const;
    int GetVideoCount() const;
    KDuzObject* GetVideo(int index) const;
    int GetTakeNodeContainerCount() const;
    // The object's own container query stays reachable beside the indexed one.
    using KDuzObject::GetTakeNodeContainer;
    KDuzTakeNodeContainer* GetTakeNodeContainer(int index) const;
    int GetGenericNodeCount() const;
    KDuzGenericNode* GetGenericNode(int index) const;
    KDuzGenericNode* FindGenericNode(const char* name) const;
    int GetCharacterCount() const;
    KDuzObject* GetCharacter(int index) const;
    int GetControlSetPlugCount() const;
    KDuzObject* GetControlSetPlug(int index) const;
    int GetCharacterPoseCount() const;
    KDuzObject* GetCharacterPose(int index) const;
    int GetPoseCount() const;
    KDuzPose* GetPose(int index) const;

    // Create through the manager, connect, and return the new object's
    // index among the scene's objects of its class; -1 on failure.
    int CreateCharacter(const char* name);
    int CreateControlSetPlug(const char* name);
    int CreateCharacterPose(const char* name);
    // False for an index out of range.
    bool DestroyCharacterPose(int index);

    // ---- array fillers (each array is emptied first) ----
    void FillTextureArray(KPointerArray<KDuzObject>& array) const;
    void FillMaterialArray(KPointerArray<KDuzObject>& array) const;
    // Deletes the array's strings, then lists each take name of the take-node
    // containers once, in order of first appearance. The caller deletes the
    // strings.
    void FillTakeNameList(KPointerArray<KString>& array) const;
    // Nodes with an attribute of the type: from the root node depth first,
    // or the scene's nodes in connection order.
    void FillNodeAttributeList(KPointerArray<KDuzNode>& array, int type, bool recursive) const;

    // ---- takes ----
    // Makes the take of that name current in every object with takes; false
    // when some lack it. Memory running out changes nothing: false, the
    // scene's error 0 "Out of memory".
    bool SetCurrentTake(const char* name);
    KDuzTakeDescription* GetTakeDescription(const KString& name) const;
    // False, changing nothing, for a take name no take-node container knows.
    bool SetTakeDescription(const KDuzTakeDescription& description);
    // Forgets the description of the name, if any: a failed read takes back
    // the one it added.
    void RemoveTakeDescription(const KString& name);
    bool HasTakeName(const KString& name) const;
    int GetTakeDescriptionCount() const { return mTakeDescriptions.Count(); }
    KDuzTakeDescription* GetTakeDescriptionAt(int index) const {
        return mTakeDescriptions.GetAt(index, nullptr);
    }

    // ---- whole scene ----
    // Back to the state of a new scene, keeping the root node, the
    // camera-switcher node and the global settings objects (the switcher
    // node and the settings with a new scene's values).
    void Clear();
    // What emptying makes anew, made ahead for an emptying that must not
    // need memory (the one after a failed read): a global settings object
    // and a camera switcher node with its switcher, for a scene that lost
    // its own (neither is in a scene); and the values of the scene's global
    // settings when the parts were made, which the emptying gives back to
    // them: a failed read leaves the caller's unit and axes.
    struct ClearParts {
        KDuzGlobalSettings* settings = nullptr;
        KDuzNode* cameraSwitcherNode = nullptr;
        bool keepsSettingsValues = false;
        KDuzGlobalSettings::Values settingsValues;
    };
    // Throws std::bad_alloc when memory runs out, keeping nothing.
    ClearParts MakeClearParts() const;
    // Clear() taking the parts it needs from `parts` (nulled there) rather
    // than making them: with a camera switcher node left or given, and the
    // settings given, it allocates nothing.
    void Clear(ClearParts& parts);
    static void DestroyClearParts(ClearParts& parts);
    void ConvertSkeletonInheritTypes(KDuzNode* node);
    void ConnectLayerMaterialsToNodes();
    void ConnectLayerTexturesToNodes();
    void ConnectLayerTexturesToNode(int layerElementType);
    void ConnectNodeMaterialsToLayers();
    // The same over the scene's geometries, gathered by the caller (a reader
    // that walks them for several passes gathers them once).
    void ConnectNodeMaterialsToLayers(const std::vector<KDuzObject*>& geometries);
    void ConnectNodeTexturesToLayers();
    void ConnectNodeTexturesToLayer(int layerElementType);
    void CreateVideosForTextures();
    // True when a video was created and connected to the object.
    bool CreateVideoForObject(const char* name, KDuzObject* object, const char* fileName,
                              const char* relativeFileName, const char* mediaName);
    // False when nothing could be converted (no converter installed).
    bool ConvertNurbsSurfacesToNurbs();
    void RecomputeMeshNormals();
    void RemoveNurbsCurves();

private:
    // SetCurrentTake's switch; memory running out throws std::bad_alloc,
    // every take as it was.
    bool SwitchCurrentTake(const char* name);
    std::vector<KDuzTakeNodeContainer*> TakeNodeContainers() const;
    int CountOf(int classIndex) const;
    KDuzObject* ObjectOf(int classIndex, int index) const;
    KDuzObject* FindOf(int classIndex, const char* name) const;
    int CreateAndConnect(int classIndex, const char* name);
    void CreateGlobalSettingsObject();
    // A new "RootNode", held and connected to the scene; none when memory
    // cannot make or hold it.
    void SetMadeRootNode();
    // A new "Camera Switcher" node with its attribute, connected to the scene.
    void CreateCameraSwitcherNode();
    // The same, in no scene; null when the manager cannot make the node.
    KDuzNode* MakeCameraSwitcherNode() const;
    // A new node's properties, name, visibility and shading, and a switcher
    // back at its first camera.
    void SetUpCameraSwitcherNode();
    void DestroySceneInfo();
    void DeleteSettings();
    // After the scene's objects went together (Clear, a destroy with them).
    void DropLayerElementIndex() const;

    // A node the scene points at, weakly: destroyed elsewhere, it reads as
    // null.
    class HeldNode {
    public:
        KDuzNode* Get() const { return KDuzGetPublicObject(mHandle.Get()) != nullptr ? mNode : nullptr; }
        // False, holding no node, when memory cannot hold the weak handle
        // (a plain pointer would dangle once the node went).
        bool Set(KDuzNode* node);

    private:
        KDuzNode* mNode = nullptr;
        HdlKObject mHandle;
    };

    KDuzSdkManager* mSdkManager;
    HeldNode mCameraSwitcherNode;
    HeldNode mRootNode;
    KDuzGlobalLightSettings* mLightSettings = nullptr;
    KDuzGlobalCameraSettings* mCameraSettings = nullptr;
    KDuzGlobalTimeSettings* mTimeSettings = nullptr;
    KString mCurrentTakeName;
    std::vector<KString> mSourceFiles;
    KPointerArray<KDuzTakeDescription> mTakeDescriptions;
    // Weak: a scene information destroyed elsewhere (a reader may connect it
    // to the scene, so it goes with the scene's sources) reads as null.
    HdlKObject mSceneInfo;
    KErrorState mError;
};

}  // namespace duzsdk
