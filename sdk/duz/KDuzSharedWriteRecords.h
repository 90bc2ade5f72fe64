// Records that the version 5 and the version 6 writers lay out alike: they
// write through the field file they are given and never test its error
// state (the write drivers do after each section).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KString.h"
#include "sdk/object/KDuzHeldObject.h"

namespace duzsdk {

class KDuz;
class KDuzCharacterLink;
class KDuzGeometry;
class KDuzMediaCopies;
class KDuzMesh;
class KDuzNode;
class KDuzObject;
class KDuzPose;
class KDuzScene;
class KDuzSceneInfo;
class KDuzSdkManager;
class KDuzStreamOptionsDuzWriter;
class KDuzTakeNodeContainer;
class KDuzWriteSteps;
struct KDuzTakeDescription;
class KDuzThumbnail;

// The geometry take-node passes around a write, children before their
// parents: each geometry gives its shapes and their channels in every take
// the names files use, and takes its own names back afterwards (also after
// a failed write, so the scene leaves the writer as it came in).
void KDuzPrepareShapeChannelsForWrite(KDuzNode* root);
void KDuzRestoreShapeChannelsAfterWrite(KDuzNode* root);

// Deletes the names a take name list was filled with, however the write
// that filled it ends.
class KDuzOwnedTakeNames {
public:
    explicit KDuzOwnedTakeNames(KPointerArray<KString>& names) : mNames(names) {}
    ~KDuzOwnedTakeNames() {
        for (KString* name : mNames) delete name;
        mNames.Clear();
    }
    KDuzOwnedTakeNames(const KDuzOwnedTakeNames&) = delete;
    KDuzOwnedTakeNames& operator=(const KDuzOwnedTakeNames&) = delete;

private:
    KPointerArray<KString>& mNames;
};

// The set of default options a write makes for itself when it is given a
// motion writer's set, destroyed when the write ends, however it ends: a
// set made for each write and left to the manager would pile up there, one
// more object (and its two dozen options) a write.
class KDuzOwnedWriteOptions {
public:
    // `steps` tells whether the progress listener destroyed objects of the
    // manager during the write.
    KDuzOwnedWriteOptions(KDuzSdkManager* manager, const KDuzWriteSteps& steps) : mManager(manager), mSteps(steps) {}
    ~KDuzOwnedWriteOptions();
    KDuzOwnedWriteOptions(const KDuzOwnedWriteOptions&) = delete;
    KDuzOwnedWriteOptions& operator=(const KDuzOwnedWriteOptions&) = delete;

    // The set, reset to its defaults; null when memory ran out.
    KDuzStreamOptionsDuzWriter* Make();

private:
    KDuzSdkManager* mManager;
    const KDuzWriteSteps& mSteps;
    KDuzStreamOptionsDuzWriter* mSet = nullptr;
    // The listener may destroy the set while it is told of the write.
    KDuzHeldObject<KDuzStreamOptionsDuzWriter> mHeld;
};

// Four comment lines (ASCII files only): empty, title, dashes, empty.
void KDuzWriteBanner(KDuz& duz, const char* title, int dashes);
// "Culling": "CullingOff", "CullingOnCCW" or "CullingOnCW".
void KDuzWriteCulling(KDuz& duz, const KDuzNode* node);
// "Vertices": the control points through the geometry's pivot matrix.
void KDuzWriteVertices(KDuz& duz, const KDuzGeometry* geometry);
// A control point (x, y, z) through a pivot matrix, points as row vectors.
// A matrix element of 0 adds nothing to its axis, not 0 times the
// coordinate: an infinite coordinate stays on its own axis instead of
// making the others NaN (under the usual identity pivot a point is written
// as it is, and reads back as it was).
inline void KDuzPointThroughPivot(const double* p, double x, double y, double z, double out[3]) {
    auto term = [](double value, double element) { return element == 0.0 ? 0.0 : value * element; };
    for (int k = 0; k < 3; ++k) out[k] = term(x, p[k]) + term(y, p[4 + k]) + term(z, p[8 + k]) + p[12 + k];
}
// "PolygonVertexIndex": the last corner of each polygon complemented.
void KDuzWritePolygonVertexIndex(KDuz& duz, const KDuzMesh* mesh);
// The "Thumbnail" block; nothing for an empty thumbnail.
void KDuzWriteThumbnail(KDuz& duz, const KDuzThumbnail* thumbnail);
// "SceneInfo" with its "MetaData"; nothing for a null record.
void KDuzWriteSceneInfo(KDuz& duz, const KDuzSceneInfo* info);
// "AmbientRenderSettings" with the ambient colour as four doubles.
void KDuzWriteAmbientRenderSettings(KDuz& duz, KDuzScene* scene);
// "ShadowPlanes" (nothing without planes) and the section inside it.
void KDuzWriteShadowPlanes(KDuz& duz, KDuzScene* scene);
void KDuzWriteShadowPlaneSection(KDuz& duz, KDuzScene* scene);
// "RendererSetting": the default camera and viewing mode.
void KDuzWriteRendererSetting(KDuz& duz, KDuzScene* scene);
// "PARENTROFFSETX" .. "Z" and, when the link has one, the "ROTATIONSPACE"
// block of a character link.
void KDuzWriteParentOffsetAndRotationSpace(KDuz& duz, const KDuzCharacterLink& link);
// "NbPoseNodes" and one "PoseNode" per entry ("Local" only for a rest pose).
void KDuzWritePoseNodes(KDuz& duz, const KDuzPose* pose);
// Hands the password to the field file when "PASSWORD ENABLE" is on and
// "PASSWORD" holds a text; true when the file is protected.
bool KDuzWritePasswordOption(KDuz& duz, KDuzStreamOptionsDuzWriter* options);
bool KDuzPasswordProtects(KDuzStreamOptionsDuzWriter* options);
// True when the options ask for a password the file has no place for: only
// binary files hold one, and an ASCII file written without it would pass
// for protected. The writers refuse such a write with this text.
bool KDuzPasswordNeedsBinary(const KDuz& duz, KDuzStreamOptionsDuzWriter* options);
inline constexpr char kDuzPasswordNeedsBinaryText[] =
    "Only binary DUZ files can be password protected: write a binary form, or leave the option "
    "\"PASSWORD\" empty to write an unprotected ASCII file";
// Scans the node names for the template marker, stores the result in the
// option "TEMPLATE" and returns it.
bool KDuzDetectTemplate(KDuzScene* scene, KDuzStreamOptionsDuzWriter* options);
// The same over the scene's nodes gathered already.
bool KDuzDetectTemplate(const std::vector<KDuzObject*>& nodes, KDuzStreamOptionsDuzWriter* options);
// What a writer that indexed the scene's sources hands the summary, instead
// of a walk of the scene for each.
struct KDuzSummarySources {
    const std::vector<KDuzObject*>* nodes = nullptr;
    const KPointerArray<KString>* takeNames = nullptr;
    int characterCount = 0;
};
// The "Summary" record in a section of its own at the end of a binary file;
// false when the field file refuses the section (ASCII files).
bool KDuzWriteSummaryRecord(KDuz& duz, KDuzScene* scene, KDuzStreamOptionsDuzWriter* options, int mediaCount,
                            int constraintCount, const KDuzSummarySources* sources = nullptr);

// For embedding: offers the file to the manager's image converters; when one
// fills an image, it is written as TIFF into a temporary copy `copies` makes
// beside the written file (and deletes when the write is done with it), once
// per image a write. Then `content` names the copy, fileName becomes the
// name the file records for it ("<name>.tif" beside the image), and 1 is
// returned. 0: nothing to convert (nothing changed); -1: accepted, but the
// copy could not be made or written (`reason` says why). Throws
// std::bad_alloc when memory runs out, the copy then recorded if made.
int KDuzConvertMediaForEmbedding(KDuzSdkManager* manager, KString& fileName, KString& content,
                                 KDuzMediaCopies& copies, std::string* reason);

// Keeps the scene's current take and each node's through a write, which
// makes each take current in turn to measure it: an export leaves the
// scene as it found it, and the file names the caller's current take.
class KDuzKeptCurrentTakes {
public:
    explicit KDuzKeptCurrentTakes(KDuzScene* scene);
    ~KDuzKeptCurrentTakes();
    KDuzKeptCurrentTakes(const KDuzKeptCurrentTakes&) = delete;
    KDuzKeptCurrentTakes& operator=(const KDuzKeptCurrentTakes&) = delete;

private:
    KDuzScene* mScene;
    KString mName;
    // Held weakly: the listener told of the write's progress may destroy
    // an object before its take is given back.
    std::vector<std::pair<KDuzHeldObject<KDuzTakeNodeContainer>, int>> mTakes;
};

// The head of a take's block: "FileName" (the name with blanks as "_" and
// ".tak"), "LocalTime" and "ReferenceTime", "Comments" and the thumbnail. A
// span the description leaves unset (0, 0) becomes the running span, which
// first widens by the take's animation on the root and on the camera
// switcher (taken from an empty span when switcherFromEmpty, else from the
// running one), and the description keeps what was written.
void KDuzWriteTakeHead(KDuz& duz, KDuzScene* scene, const KString& name, KDuzTakeDescription* description,
                       int64_t& spanStart, int64_t& spanStop, bool switcherFromEmpty);

}  // namespace duzsdk
