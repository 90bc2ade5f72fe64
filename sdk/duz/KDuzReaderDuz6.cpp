#include "sdk/duz/KDuzReaderDuz6.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/base/KLikelyCast.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/io/KDuzFileEvent.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Reader error codes.
constexpr int kErrorCorrupted = KDuzReader::eFileCorrupted;
constexpr int kErrorFileNotOpened = KDuzReader::eFileNotOpened;
constexpr int kErrorWrongPassword = KDuzReader::eWrongPassword;
constexpr int kErrorUnidentified = KDuzReader::eUnidentifiedError;

}  // namespace

// ---- the reader ---------------------------------------------------------------

KDuzReaderDuz6::KDuzReaderDuz6(KDuzSdkManager* manager, KDuzImporter* importer)
    : KDuzReader(manager), mImporter(importer) {}

KDuzReaderDuz6::~KDuzReaderDuz6() {
    if (mFile != nullptr) FileClose();
    ForgetUpdatedSummary();
}

void KDuzReaderDuz6::GetVersion(int& major, int& minor, int& revision) {
    if (mFile == nullptr) {
        // Nothing to ask before a file is open.
        major = minor = revision = 0;
        mError.SetLastError(kErrorFileNotOpened);
        return;
    }
    KDuzSplitVersion(mFile->GetSectionVersion(0), &major, &minor, &revision);
}

bool KDuzReaderDuz6::FileOpen(const char* fileName) {
    // Opening reads the header and the summary: memory may run out.
    mRestoreFile = false;
    bool opened = false;
    GuardOpen(fileName, [&] { return opened = OpenReadFile(fileName); });
    if (mGaveBack && mFile != nullptr) {
        opened = false;
        mFile->ProjectClose();
        mFile->Destroy();
        mFile = nullptr;
    }
    return opened;
}

bool KDuzReaderDuz6::OpenReadFile(const char* fileName) {
    mRenderResolutionPresent = false;
    ForgetUpdatedSummary();
    if (mFile == nullptr) mFile = IDuzObject::Create();
    // No memory for the field file (the guard of the open says so).
    if (mFile == nullptr) throw std::bad_alloc();
    // An absolute name stands on its own; a relative one is taken from the
    // process's current folder.
    const KString path = KPathJoin(KPathGetCurrentDirectory(), fileName != nullptr ? fileName : "");
    if (!path.IsValid()) throw std::bad_alloc();
    mPassedName = fileName != nullptr ? fileName : "";
    mOpenedName = path;
    KDuzFileHeaderInfo header;
    KDuz& duz = *mFile;
    if (duz.ProjectOpenForReader(path.Buffer(), true, false, &header)) {
        if (header.cameraResolutionW != 0.0 && header.cameraResolutionH != 0.0 &&
            !header.cameraResolutionMode.IsEmpty()) {
            mRenderResolutionPresent = true;
            mCameraName = header.cameraName;
            mResolutionMode = header.cameraResolutionMode;
            mResolutionWidth = header.cameraResolutionW;
            mResolutionHeight = header.cameraResolutionH;
        }
        return true;
    }
    const int code = duz.GetLastErrorID();
    // An enciphered file that breaks off fails its check sum: cut like any
    // other file, it is a corrupted one.
    if (code == KDuz::kErrorCorrupted || code == KDuz::kErrorCrcCheckFailed) {
        SetDamaged("the header");
        return false;
    }
    mError.SetLastErrorWithText(code >= 0 && code <= 4 ? code : kErrorUnidentified,
                                AsPassed(duz.GetLastErrorString()).Buffer());
    return false;
}

KString KDuzReaderDuz6::AsPassed(const char* text) const {
    std::string shown = text != nullptr ? text : "";
    const std::string full = mOpenedName.Buffer();
    if (full.empty() || mPassedName.IsEmpty() || full == mPassedName.Buffer()) return KString(shown.c_str());
    for (size_t at = shown.find(full); at != std::string::npos; at = shown.find(full, at + static_cast<size_t>(mPassedName.GetLength())))
        shown.replace(at, full.size(), mPassedName.Buffer());
    return KString(shown.c_str());
}

bool KDuzReaderDuz6::FileClose() {
    if (mFile == nullptr) {
        mError.SetLastError(kErrorFileNotOpened);
        return false;
    }
    KDuz& duz = *mFile;
    bool closed = duz.ProjectClose();
    if (!closed) {
        if (duz.GetLastErrorID() == KDuz::kErrorFileNotOpened)
            mError.SetLastError(kErrorFileNotOpened);
        else
            mError.SetLastErrorWithText(kErrorUnidentified, duz.GetLastErrorString());
    }
    mFile->Destroy();
    mFile = nullptr;
    ForgetUpdatedSummary();
    return closed;
}

bool KDuzReaderDuz6::CheckPassword(const char* password) {
    if (mFile == nullptr) return false;
    if (!mFile->HasPassword()) return true;
    if (mFile->CheckPassword(password != nullptr ? password : "")) return true;
    // The application may unlock the file from its hook.
    KDuzFileEventNotify(mFile, eDuzFileEventWrongPassword);
    return !mFile->HasPassword();
}

bool KDuzReaderDuz6::GetDefaultRenderResolution(KString& cameraName, KString& resolutionMode,
                                                double& width, double& height) {
    if (!mRenderResolutionPresent) return false;
    cameraName = mCameraName;
    resolutionMode = mResolutionMode;
    width = mResolutionWidth;
    height = mResolutionHeight;
    return true;
}

KDuzObject* KDuzReaderDuz6::FindObjectByName(const char* fullName) const {
    if (fullName == nullptr) return nullptr;
    const KDuzReaderNameMap::Entry* entry = mNames.Find(fullName);
    return entry != nullptr && entry->handle.IsLive() ? entry->object : nullptr;
}

void KDuzReaderDuz6::ClearNames() {
    mNames.Clear();
    mRepeatedNames.clear();
    mAmbiguousNames.clear();
    mPendingLinkModels.clear();
}

bool KDuzReaderDuz6::MapName(const char* fullName, KDuzObject* object) {
    if (fullName == nullptr || object == nullptr) return false;
    if (!mNames.Add(fullName, object, HdlKObject::FromPlug(object->GetInternalPlug()))) {
        if (const KDuzReaderNameMap::Entry* held = mNames.Find(fullName); held != nullptr && held->object != object)
            mRepeatedNames.emplace(fullName);
        return false;
    }
    // The file object keeps what it must take out again itself.
    if (mMirrorNames && mFile != nullptr) mFile->MapObjectName(fullName, object, true);
    return true;
}

void KDuzReaderDuz6::GiveReservedNodeNamesBack() {
    // Gathered first: the names change below.
    std::vector<std::pair<std::string, size_t>> renamed;
    mNodes.ForEach([&renamed](const KDuzReaderNameMap::Entry& entry) {
        const std::string_view name = entry.name;
        if (duz6::NodeNameIsGivenBack(name)) renamed.emplace_back(name, name.rfind("_ncl1_"));
    });
    for (const auto& [name, marker] : renamed) {
        // Through the full name, which knows whether the node is still there.
        auto* node = dynamic_cast<KDuzNode*>(FindObjectByName(("Model::" + name).c_str()));
        if (node != nullptr && name == node->GetName()) node->SetName(name.substr(0, marker).c_str());
    }
}

KDuzObject* KDuzReaderDuz6::FindConnectedObject(const char* fullName) {
    if (!mRepeatedNames.empty() && fullName != nullptr && mRepeatedNames.count(fullName) != 0)
        mAmbiguousNames.emplace(fullName);
    return FindObjectByName(fullName);
}

void KDuzReaderDuz6::ReportAmbiguousNames() {
    if (mAmbiguousNames.empty()) return;
    // A few names say what happened; a file with thousands says no more.
    constexpr size_t kNamed = 10;
    KString text("Records of one name were read; connections naming them went to the first of each:");
    const char* separator = " ";
    size_t named = 0;
    for (const std::string& name : mAmbiguousNames) {
        if (named++ == kNamed) break;
        text += separator;
        text += "\"";
        text += name.c_str();
        text += "\"";
        separator = ", ";
    }
    if (mAmbiguousNames.size() > kNamed)
        text += (" and " + std::to_string(mAmbiguousNames.size() - kNamed) + " more").c_str();
    if (!mMessageText.IsEmpty()) mMessageText += "\n";
    mMessageText += text;
}

void KDuzReaderDuz6::ForgetMirroredNames() {
    if (mFile != nullptr) mFile->ForgetMirroredNames();
}

void KDuzReaderDuz6::Register(KDuzScene* scene, const KString& fullName, KDuzObject* object) {
    if (object == nullptr) return;
    MapName(fullName.Buffer(), object);
    if (scene != nullptr) scene->ConnectSrcObject(object);
}

void KDuzReaderDuz6::UnmapObjects(const std::unordered_set<const KDuzObject*>& objects) {
    if (objects.empty()) return;
    mNames.EraseIf([&](const KDuzReaderNameMap::Entry& entry) {
        const KDuzObject* object = entry.object;
        if (objects.count(object) == 0) return false;
        // The file object also knows the object by its own name.
        if (mMirrorNames && mFile != nullptr && entry.handle.IsLive()) {
            mFile->ForgetObjectName(entry.name.data(), object);
            if (const char* own = object->GetName()) mFile->ForgetObjectName(own, object);
        }
        return true;
    });
}

bool KDuzReaderDuz6::OptionIsSet(const char* name) const {
    return mReadOptions != nullptr && mReadOptions->GetBoolOption(name, false);
}

int KDuzReaderDuz6::CountMarkedTakes() const {
    if (mReadOptions == nullptr) return 0;
    int count = 0;
    for (int i = 0; i < mReadOptions->GetTakeDescriptionCount(); ++i) {
        const KDuzTakeDescription* take = mReadOptions->GetTakeDescription(i);
        if (take != nullptr && take->select) ++count;
    }
    return count;
}

const KDuzTakeDescription* KDuzReaderDuz6::FindTakeDescription(const char* name) const {
    if (mReadOptions == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < mReadOptions->GetTakeDescriptionCount(); ++i) {
        const KDuzTakeDescription* take = mReadOptions->GetTakeDescription(i);
        if (take != nullptr && std::strcmp(take->name.Buffer(), name) == 0) return take;
    }
    return nullptr;
}

KDuzNode* KDuzReaderDuz6::FindNodeByName(const char* name) const {
    if (name == nullptr) return nullptr;
    const KDuzReaderNameMap::Entry* entry = mNodes.Find(name);
    return entry != nullptr ? static_cast<KDuzNode*>(entry->object) : nullptr;
}

void KDuzReaderDuz6::MapNode(const char* name, KDuzNode* node) {
    // Only this read's own nodes are mapped, and only while it runs: no
    // handle is needed to tell whether one is gone.
    if (name == nullptr || node == nullptr || mNodes.Add(name, node, HdlKObject())) return;
    // An unreached one may be replaced or dropped before the links are made.
    mUnreachedNodes.push_back(HdlKObject::FromPlug(node->GetInternalPlug()));
}

std::vector<KDuzNode*> KDuzReaderDuz6::TakeUnreachedNodes(const KDuzNode* root, const KDuzNode* switcher) {
    std::vector<KDuzNode*> nodes;
    for (const HdlKObject& handle : mUnreachedNodes) {
        auto* node = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(handle.Get()));
        if (node != nullptr && root != nullptr && node != root && node != switcher && node->GetParent() == nullptr)
            nodes.push_back(node);
    }
    mUnreachedNodes.clear();
    return nodes;
}

void KDuzReaderDuz6::PlaceUnreachedNodes(KDuzScene* scene) {
    KDuzNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    if (root == nullptr) return;
    // Every link that may have meant it went to the node whose name it
    // shares: it goes where that one is (outside the tree when that one is).
    for (KDuzNode* node : TakeUnreachedNodes(root, scene->GetCameraSwitcherNode())) {
        const KDuzReaderNameMap::Entry* namesake = mNodes.Find(node->GetName());
        auto* first = namesake != nullptr ? static_cast<KDuzNode*>(namesake->object) : nullptr;
        if (first == nullptr) {
            root->AddChild(node);
        } else if (KDuzNode* parent = first->GetParent()) {
            parent->AddChild(node);
        }
    }
}

void KDuzReaderDuz6::UnmapNode(KDuzNode* node) {
    const KDuzReaderNameMap::Entry* entry = mNodes.Find(node->GetName());
    if (entry != nullptr && entry->object == node) mNodes.Erase(node->GetName());
}

// ---- the read driver ----------------------------------------------------------

bool KDuzReaderDuz6::Read(KDuzScene* scene, KDuzStreamOptions* options) {
    return ReadFromFileObject(scene, options, nullptr);
}

bool KDuzReaderDuz6::BeginRead(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file, bool& givenFile) {
    bool status = true;
    mReadOptions = dynamic_cast<KDuzStreamOptionsDuzReader*>(options);
    if (mReadOptions == nullptr || scene == nullptr) {
        std::string path;
        SetOptionsNotSet(ReadPathInto(file, path) ? path.c_str() : "", options == nullptr);
        status = false;
    }
    givenFile = status && file != nullptr;
    if (givenFile) {
        mFile = file;
    } else if (status && mFile == nullptr) {
        mError.SetLastError(kErrorFileNotOpened);
        status = false;
    }
    // The names of this read live in a map of the reader's own. Only the
    // reader's own file object learns them too: a caller's file object keeps
    // its names untouched.
    ClearNames();
    // Bytes mean values only within one file: no node or material row of an
    // earlier read is taken by its bytes (either version's reader).
    mMaterialRows.Clear();
    mRememberedRows.clear();
    mRememberedBytes.clear();
    mMirrorNames = !givenFile;
    if (mMirrorNames) ForgetMirroredNames();
    return status;
}

void KDuzReaderDuz6::SetDamaged(const char* what) {
    KString text("File is corrupted: ");
    text += what;
    if (mFile != nullptr && !mFile->GetOpenedPath().IsEmpty()) {
        text += " of ";
        text += AsPassed(mFile->GetOpenedPath().Buffer());
    }
    if (mFile == nullptr || mFile->GetLastErrorID() < 0) {
        mError.SetLastErrorWithText(kErrorCorrupted, text.Buffer());
        return;
    }
    // The field file's own text, unless it only says the same.
    std::string detail = mFile->GetLastErrorString() != nullptr ? mFile->GetLastErrorString() : "";
    // A text that says so itself gives what follows.
    const std::string said = "File is corrupted: ";
    if (detail.compare(0, said.size(), said) == 0) detail.erase(0, said.size());
    if (!detail.empty() && detail != "File is corrupted" &&
        detail != std::string("File is corrupted ") + mFile->GetOpenedPath().Buffer()) {
        text += " (";
        text += AsPassed(detail.c_str());
        text += ")";
    }
    mError.SetLastErrorWithText(kErrorCorrupted, text.Buffer());
}

bool KDuzReaderDuz6::ReadFromFileObject(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file) {
    mOwnFile = mFile;
    mRestoreFile = true;
    // A path memory cannot hold fails the read inside its guard.
    std::string path;
    const bool named = ReadPathInto(file, path);
    mReadScene = scene;
    mSceneEmptied = false;
    const bool done = GuardRead(options, path.c_str(), [&] {
        if (!named) throw std::bad_alloc();
        if (scene != nullptr) {
            mClearParts = scene->MakeClearParts();
            // The first objects the read makes: unmarked, they outlive its
            // giving back, and the run of made objects after them stays whole.
            KDuzNode* switcherNode = mClearParts.cameraSwitcherNode;
            for (KDuzObject* part : {static_cast<KDuzObject*>(mClearParts.settings), static_cast<KDuzObject*>(switcherNode),
                                     switcherNode != nullptr ? switcherNode->GetNodeAttribute() : nullptr})
                if (part != nullptr) part->SetMarkedMade(false);
            // A part whose making was refused memory somewhere that went on
            // without it (a curve of its take) would leave the scene less.
            mBudget.Measure();
            if (mBudget.GetFailures() > 0) throw std::bad_alloc();
        }
        const bool read = ReadFileObject(scene, options, file);
        // What the scene now holds comes from the file, said within the
        // read; a file object another reader holds (a pose's scene) is not
        // one of the scene's sources.
        if (read && scene != nullptr && file == nullptr) scene->AddSourceFile(path.c_str());
        return read;
    });
    mReadScene = nullptr;
    KDuzScene::DestroyClearParts(mClearParts);
    return done;
}

void KDuzReaderDuz6::BeforeGivenBack() {
    KDuzNode* switcher = mReadScene != nullptr ? mReadScene->GetCameraSwitcherNode() : nullptr;
    try {
        if (switcher != nullptr && switcher->IsMarkedMade()) mReadScene->SetCameraSwitcherNode(nullptr);
    } catch (const std::bad_alloc&) {
    }
}

bool KDuzReaderDuz6::ReadPathInto(IDuzObject* file, std::string& path) const {
    try {
        path = ReadPath(file);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string KDuzReaderDuz6::ReadPath(IDuzObject* file) const {
    if (file != nullptr) return file->GetOpenedPath().Buffer();
    if (!mPassedName.IsEmpty()) return mPassedName.Buffer();
    return mFile != nullptr ? mFile->GetOpenedPath().Buffer() : std::string();
}

void KDuzReaderDuz6::AfterGivenBack() {
    // The read may have stopped anywhere: what it left pointing at the
    // objects it made goes, and the reader has its own file again.
    if (mRestoreFile) mFile = mOwnFile;
    mReadOptions = nullptr;
    if (mMirrorNames) ForgetMirroredNames();
    mMirrorNames = false;
    ClearNames();
    mNodes.Clear();
    mUnreachedNodes.clear();
    mLegacyNodes.clear();
    mPlaceholders.clear();
    if (mProgressBegun) {
        if (IProgress* progress = KProgressGetGlobal()) progress->EndFailed();
    }
    mProgressBegun = false;
    // What the read set in the scene before it failed (its settings, the
    // scene information, the takes) goes as the scene is emptied again; the
    // scene's global settings get the caller's values back, and the parts
    // made before the read take the places of those given back, with no
    // memory needed.
    if (mReadScene != nullptr && mSceneEmptied) {
        try {
            mReadScene->Clear(mClearParts);
        } catch (const std::bad_alloc&) {
        }
    }
}

void KDuzReaderDuz6::EmptyScene(KDuzScene& scene) {
    scene.Clear();
    if (scene.GetGlobalSettings() == nullptr || scene.GetRootNode() == nullptr || scene.GetCameraSwitcherNode() == nullptr)
        throw std::bad_alloc();
}

bool KDuzReaderDuz6::ReadFileObject(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file) {
    IProgress* progress = KProgressGetGlobal();
    if (progress != nullptr) progress->Begin();
    mProgressBegun = progress != nullptr;

    // Whatever fails below says why; an error of an earlier call would only
    // mislead.
    mError.ClearError();
    mMessageText = "";
    mStopAsked = false;
    IDuzObject* ownFile = mFile;
    bool givenFile = false;
    bool status = BeginRead(scene, options, file, givenFile);
    const char* step = "the main section";

    if (progress != nullptr) progress->SetTotal(1 + CountMarkedTakes());

    // A block of the file that does not parse is damage, not an empty block:
    // the field file records it, and the read fails with it below.
    const bool errorBefore = status && mFile->GetError().HasError();
    if (status) {
        if (mFile->GetCurrentSectionIndex() < 0) {
            status = mFile->ProjectOpenMainSection();
            if (!status) SetDamaged(step);
        } else if (!givenFile) {
            mFile->FieldReadRewind();
        }
    }
    if (status && !givenFile && !CheckPassword(mReadOptions->GetStringOption("PASSWORD").Buffer())) {
        mError.SetLastError(kErrorWrongPassword);
        status = false;
    }

    // A rejected read still leaves an empty scene behind.
    mSceneEmptied = scene != nullptr;
    if (scene != nullptr) EmptyScene(*scene);
    mNodes.Clear();
    mUnreachedNodes.clear();
    mLegacyNodes.clear();
    mPlaceholders.clear();

    if (status) {
        KDuz& duz = *mFile;
        KindList kinds;
        step = "the definitions";
        status = ReadDefinitions(scene, kinds);
        ReadCameraSwitcherSection(scene);
        duz.FieldReadRewind();
        ReadObjects(scene, kinds);

        if (KDuzNode* root = scene->GetRootNode()) {
            mNames.Erase("Model::Scene");
            if (mMirrorNames) mFile->ForgetObjectName("Model::Scene");
            MapName("Model::Scene", root);
        }
        SettleCameraNodes(scene);

        if (status) step = "the relations";
        status = ReadRelations(scene);

        if (OptionIsSet("GLOBAL SETTINGS") && duz.FieldReadBegin("Version5")) {
            if (duz.FieldReadBlockBegin()) {
                ReadGlobalLightSettings(scene);
                ReadTimeSettings(scene);
                ReadRendererSetting(scene);
                ReadGlobalToolsSettings(scene);
                duz.FieldReadBlockEnd();
            }
            duz.FieldReadEnd();
        }
        if (duz.FieldReadBegin("HierarchyView")) {
            if (duz.FieldReadBlockBegin()) {
                scene->ConnectSrcObject(Made(KDuzObject::Create(mManager, "HierarchyView")));
                duz.FieldReadBlockEnd();
            }
            duz.FieldReadEnd();
        }
        ReadConnections(scene);
        PlaceUnreachedNodes(scene);
        DropGeometryPlaceholders();
        // Gathered once for every pass over them below: a walk over the
        // scene's objects touches every one of them.
        std::vector<KDuzObject*> geometries;
        KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
        KDuz6DropClusterIndicesOutsidePoints(geometries);
        // The main section is the first step; each take read is one more.
        if (progress != nullptr) progress->Step(1);
        if (OptionIsSet("ANIMATION") && mReadOptions->GetTakeDescriptionCount() > 0) {
            if (status) step = "the takes";
            status = ReadTakes(scene);
        }
        if (!errorBefore && duz.GetLastErrorID() == KDuz::kErrorCorrupted) {
            if (status || !mError.HasError()) SetDamaged(status ? "the scene's records" : step);
            status = false;
        }
        if (status && !StopAsked()) Finalise(scene, geometries);
        // A stop asked for at the last step before the end stops the read
        // too.
        if (StopAsked()) {
            SetStopped();
            status = false;
        }
    }
    if (!status && !mError.HasError()) SetDamaged(step);
    if (status) {
        ReportAmbiguousNames();
        GiveReservedNodeNamesBack();
    }

    if (givenFile) mFile = ownFile;
    mReadOptions = nullptr;
    mMirrorNames = false;
    mProgressBegun = false;
    if (progress != nullptr) {
        if (status)
            progress->End();
        else
            progress->EndFailed();
    }
    return status;
}

// Cameras go to the scene's camera settings. The switcher record the scene's
// own node was read from (FindSwitcherRecord) is the one the rules keep; a
// file's other switcher nodes go, every reference to them dropped first.
void KDuzReaderDuz6::SettleCameraNodes(KDuzScene* scene) {
    KDuzNode* own = scene->GetCameraSwitcherNode();
    std::vector<KDuzNode*> switchers;
    std::vector<KDuzNode*> producers;
    // In name order: cameras are copied in turn.
    std::vector<std::pair<std::string_view, KDuzNode*>> candidates;
    // One look at each node's attribute: every node of the file passes here.
    mNodes.ForEach([&](const KDuzReaderNameMap::Entry& entry) {
        auto* node = static_cast<KDuzNode*>(entry.object);
        const KDuzObject* attribute = node->GetNodeAttribute();
        if (attribute == nullptr) return;
        const int type = KDuzNode::GetAttributeTypeOf(attribute);
        if (type == KDuzNodeAttribute::eCamera || type == KDuzNodeAttribute::eCameraSwitcher)
            candidates.emplace_back(entry.name, node);
    });
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [name, node] : candidates) {
        if (auto* camera = dynamic_cast<KDuzCamera*>(node->GetCamera())) {
            KDuzGlobalCameraSettings* settings = scene->GetGlobalCameraSettings();
            if (settings != nullptr && settings->CopyProducerCamera(std::string(name).c_str(), camera))
                producers.push_back(node);
        } else if (node->GetCameraSwitcher() != nullptr && node != own) {
            switchers.push_back(node);
        }
    }
    DropFileNodes(scene, producers);
    DropFileNodes(scene, switchers);
    // A switcher record without camera names of its own keeps those the
    // top-level "Switcher" gave, and with them the camera index, unless the
    // record gave one.
    auto* switcher = own != nullptr ? dynamic_cast<KDuzCameraSwitcher*>(own->GetCameraSwitcher()) : nullptr;
    if (switcher != nullptr && switcher->GetCameraNameCount() == 0) {
        for (const KString& name : mSectionCameraNames) switcher->AddCameraName(name.Buffer());
        if (switcher->GetDefaultCameraIndex() == 0) switcher->SetDefaultCameraIndex(mSectionCameraIndex);
    }
    mSectionCameraNames.clear();
    mSectionCameraIndex = 0;
}

// A producer camera lives in the scene's camera settings once its record was
// copied there; kept as a scene node as well, every write and read would add
// the seven cameras once more. A switcher node other than the scene's goes
// as well. Every reference the read keeps to them goes first.
void KDuzReaderDuz6::DropFileNodes(KDuzScene* scene, const std::vector<KDuzNode*>& nodes) {
    if (nodes.empty()) return;
    std::unordered_set<const KDuzObject*> dropped(nodes.begin(), nodes.end());
    for (KDuzNode* node : nodes) UnmapNode(node);
    UnmapObjects(dropped);
    std::erase_if(mLegacyNodes, [&](const KDuzNode* node) { return dropped.count(node) != 0; });
    for (KDuzNode* node : nodes) {
        scene->DisconnectSrcObject(node);
        node->Destroy();
    }
}

namespace {

// Whether a layer of any of the geometries holds textures of a channel the
// scene's texture pass handles.
bool AnyLayerTextures(const std::vector<KDuzObject*>& geometries) {
    for (KDuzObject* object : geometries) {
        const auto* container = KLikelyCast<const KDuzLayerContainer, KDuzMesh>(object);
        if (container == nullptr) continue;
        for (int l = 0; l < container->GetLayerCount(); ++l) {
            const KDuzLayer* layer = container->GetLayer(l);
            if (layer == nullptr || !layer->HasTextures()) continue;
            for (int type : kDuzSceneTextureLayerTypes)
                if (layer->GetTexturesOfType(type) != nullptr) return true;
        }
    }
    return false;
}

}  // namespace

void KDuzReaderDuz6::Finalise(KDuzScene* scene, const std::vector<KDuzObject*>& geometries) {
    // Every pass here but the skeleton's and the switcher's works on the
    // scene's geometries, and the texture pass walks the scene once per
    // channel: a pass that would find nothing to do is not run.
    if (!geometries.empty()) {
        scene->ConnectNodeMaterialsToLayers(geometries);
        if (AnyLayerTextures(geometries)) scene->ConnectNodeTexturesToLayers();
    }
    // The skeleton pass changes only the models of old files, which this
    // read lists: without them it would walk every node for nothing.
    if (KDuzNode* root = scene->GetRootNode(); root != nullptr && !mLegacyNodes.empty())
        scene->ConvertSkeletonInheritTypes(root);
    ConvertShapeChannelNames(geometries);
    RemapCameraSwitcherIndices(scene);
    // The regions follow from the boundaries, known only once every
    // connection is made.
    for (KDuzObject* geometry : geometries)
        if (auto* trimmed = KLikelyCast<KDuzTrimNurbsSurface, KDuzMesh>(geometry)) trimmed->RebuildRegions();
}

void KDuzReaderDuz6::ConvertShapeChannelNames(KDuzScene* scene) {
    if (scene == nullptr) return;
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    ConvertShapeChannelNames(geometries);
}

void KDuzReaderDuz6::ConvertShapeChannelNames(const std::vector<KDuzObject*>& geometries) {
    for (KDuzObject* object : geometries) {
        auto* geometry = KLikelyCast<KDuzGeometry, KDuzMesh>(object);
        // Meshes keep their shapes' names in files; a geometry without
        // shapes leaves its node's takes unasked (asking fills a waiting
        // default take for good).
        if (geometry == nullptr || geometry->GetAttributeType() == KDuzNodeAttribute::eMesh ||
            geometry->GetShapeCount() == 0)
            continue;
        KDuzNode* node = geometry->GetNode();
        if (node == nullptr) continue;
        for (int t = 0; t < node->GetTakeNodeCount(); ++t) geometry->ConvertShapeChannelNames(node->GetTakeNodeAt(t));
    }
}

// ---- "Definitions" ------------------------------------------------------------

bool KDuzReaderDuz6::ReadDefinitions(KDuzScene* /*scene*/, KindList& kinds) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin("Definitions")) return true;
    if (!duz->FieldReadBlockBegin()) {
        duz->FieldReadEnd();
        return true;
    }
    std::unordered_set<std::string> known;
    for (const KString& kind : kinds) known.emplace(kind.Buffer());
    while (duz->FieldReadBegin("ObjectType")) {
        const char* kind = duz->FieldReadString();
        if (known.emplace(kind).second) kinds.emplace_back(kind);
        duz->FieldReadEnd();
    }
    duz->FieldReadBlockEnd();
    duz->FieldReadEnd();
    return true;
}

// ---- "Relations" --------------------------------------------------------------

bool KDuzReaderDuz6::StopAsked() {
    if (!mStopAsked && KDuzStopAsked()) mStopAsked = true;
    return mStopAsked;
}

void KDuzReaderDuz6::SetStopped() { mError.SetLastErrorWithText(kErrorUnidentified, kDuzWriteCanceledText); }

bool KDuzReaderDuz6::ReadRelations(KDuzScene* scene) {
    if (StopAsked()) return false;
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin("Relations")) return true;
    if (!duz->FieldReadBlockBegin()) {
        duz->FieldReadEnd();
        return true;
    }
    while (duz->FieldReadBegin("Constraint")) {
        const KString fullName(duz->FieldReadString());
        duz->FieldReadString();
        // A constraint listed here comes last among the scene's sources.
        if (KDuzObject* object = FindObjectByName(fullName.Buffer())) {
            scene->DisconnectSrcObject(object);
            scene->ConnectSrcObject(object);
        }
        duz->FieldReadEnd();
    }
    duz->FieldReadRewind();
    while (duz->FieldReadBegin("Device")) {
        duz->FieldReadString();
        duz->FieldReadString();
        duz->FieldReadEnd();
    }
    duz->FieldReadBlockEnd();
    duz->FieldReadEnd();
    return true;
}

bool KDuzReaderDuz6::ReadGlobalToolsSettings(KDuzScene* scene) {
    KDuzObject* tools = Made(KDuzObject::Create(mManager, "GlobalToolsSettings"));
    if (KDuz* duz = GetFieldFile()) duz->FieldReadRewind();
    scene->ConnectSrcObject(tools);
    return true;
}

// ---- post-read fix-ups --------------------------------------------------------

void KDuzReaderDuz6::RebuildTrimmedSurfaceRegions(KDuzScene* scene) {
    // The regions follow from the boundaries, known only once every
    // connection is made.
    if (scene == nullptr) return;
    std::vector<KDuzObject*> surfaces;
    KDuzCollectSrcObjects(scene, KDuzTrimNurbsSurface::ClassId(), surfaces);
    for (KDuzObject* surface : surfaces) {
        if (auto* trimmed = dynamic_cast<KDuzTrimNurbsSurface*>(surface)) trimmed->RebuildRegions();
    }
}

}  // namespace duzsdk
