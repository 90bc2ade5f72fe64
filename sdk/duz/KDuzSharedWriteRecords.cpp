/*
 * Writes records shared by the duz writers onto a KDuz stream, each nested in
 * FieldWriteBegin/FieldWriteBlockBegin/FieldWriteBlockEnd/FieldWriteEnd calls that must stay
 * paired for the file to stay well formed. Beside the plain records it has helpers that change
 * state for a write and put it back: KDuzKeptCurrentTakes saves current takes on construction and
 * restores them on destruction, the shape-channel pair must be called around a write in that
 * order, and KDuzOwnedWriteOptions owns one option set that Make resets for each use. Callers may
 * pass cached scene walks (KDuzSummarySources) so that the summary does not walk the scene again.
 */
#include "sdk/duz/KDuzSharedWriteRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzMediaCopies.h"
#include "sdk/duz/KDuzWriteSteps.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzValueRun.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzMediaContent.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzTakeDescription.h"
#include "sdk/scene/KDuzThumbnail.h"

namespace duzsdk {

void KDuzWriteBanner(KDuz& duz, const char* title, int dashes) {
    // A zero or negative count gives an empty dash line; the title is framed by two empty comment
    // lines.
    const std::string line(static_cast<size_t>(dashes > 0 ? dashes : 0), '-');
    duz.WriteComment("");
    duz.WriteComment(title);
    duz.WriteComment(line.c_str());
    duz.WriteComment("");
}

void KDuzWriteCulling(KDuz& duz, const KDuzNode* node) {
    const int type = node->GetCullingType();
    // Type 1 maps to CullingOnCCW, 2 to CullingOnCW, and any other value to CullingOff.
    duz.FieldWriteNamedString("Culling", type == 1 ? "CullingOnCCW" : type == 2 ? "CullingOnCW" : "CullingOff");
}

void KDuzWriteVertices(KDuz& duz, const KDuzGeometry* geometry) {
    KgeMatrix m;
    geometry->GetPivot(m);
    const double* p = m.Data();
    const KgeTVector* points = geometry->GetControlPoints();
    const int count = geometry->GetControlPointsCount();
    // The usual pivot: the points as they are, without the arithmetic.
    const KgeMatrix unit;
    // All 16 values must equal the default-built matrix exactly; any difference sends every point
    // through the pivot.
    const bool identity = std::equal(p, p + 16, unit.Data());
    duz.FieldWriteBegin("Vertices");
    // The callback is asked for n points from index first and fills three doubles for each; a
    // negative count writes an empty field.
    duz.FieldWriteFilledValues<double, 3>(count > 0 ? size_t(count) : 0, [&](size_t first, size_t n, double* out) {
        if (identity) {
            for (size_t i = first; i < first + n; ++i, out += 3) {
                out[0] = points[i][0];
                out[1] = points[i][1];
                out[2] = points[i][2];
            }
            return;
        }
        // Each point is transformed by the pivot straight into its three output slots.
        for (size_t i = first; i < first + n; ++i, out += 3)
            KDuzPointThroughPivot(p, points[i][0], points[i][1], points[i][2], out);
    });
    duz.FieldWriteEnd();
}

void KDuzWritePolygonVertexIndex(KDuz& duz, const KDuzMesh* mesh) {
    const KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
    const KTypedArray<int>& corners = mesh->GetPolygonVertexArray();
    // A mesh without polygons writes no field at all, not an empty one.
    if (polygons.Count() == 0) return;
    duz.FieldWriteBegin("PolygonVertexIndex");
    // The last corner of a polygon is the one right before the next
    // polygon's start, or the array's last: corners go in stretches that
    // end where the next polygon (in array order, past the stretch) starts.
    const int count = corners.Count();
    const int polygonCount = polygons.Count();
    const KDuzMeshPolygon* starts = polygons.Data();
    const int* values = corners.Data();
    // Held outside the callback between handfuls, in registers within one.
    int nextPolygon = 1;
    int stretchEnd = -1;  // of the stretch not yet ended; past count once all are
    // Each handful copies its corners and then stores ~value at every stretch end inside it. With
    // polygons starting at 0, 3 and 7 and 10 corners, the ends are 3, 7 and 10, so corners 2, 6
    // and 9 are stored negated, a value of 5 becoming -6. In two handfuls of 5, the first marks
    // corner 2 and stops at end 7, which the second marks at out[1].
    duz.FieldWriteFilledValues<int, 1>(count > 0 ? size_t(count) : 0, [&](size_t from, size_t n, int* out) {
        const int first = static_cast<int>(from);
        const int last = first + static_cast<int>(n);
        int next = nextPolygon;
        auto endFrom = [&](int i) {
            while (next < polygonCount && starts[next].mStart <= i) ++next;
            return next < polygonCount && starts[next].mStart < count ? starts[next].mStart : count;
        };
        // A value of -1 means no handful has run yet, so the first stretch end is looked up from
        // corner 0.
        int end = stretchEnd < 0 ? endFrom(0) : stretchEnd;
        std::memcpy(out, values + first, n * sizeof(int));
        // end <= last keeps the index end - 1 inside this handful; after the final stretch end
        // becomes count + 1, so no later handful marks anything.
        for (; end <= last; end = end == count ? count + 1 : endFrom(end))
            out[end - 1 - first] = ~values[end - 1];
        // The scan state is saved so that the next handful resumes where this one stopped.
        nextPolygon = next;
        stretchEnd = end;
    });
    duz.FieldWriteEnd();
}

void KDuzWriteThumbnail(KDuz& duz, const KDuzThumbnail* thumbnail) {
    // A null thumbnail or one of size 0 writes nothing.
    if (thumbnail == nullptr || thumbnail->GetSize() == 0) return;
    duz.FieldWriteBegin("Thumbnail");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 100);
    KDuz6WriteIntField(duz, "Format", thumbnail->GetDataFormat());
    KDuz6WriteIntField(duz, "Size", thumbnail->GetSize());
    KDuz6WriteIntField(duz, "ImageEncoding", 0);
    duz.FieldWriteBegin("ImageData");
    const unsigned char* image = thumbnail->GetThumbnailImage();
    // A null image writes an empty ImageData field; otherwise each byte is written as a separate
    // int.
    const int length = image != nullptr ? thumbnail->GetSizeInBytes() : 0;
    for (int i = 0; i < length; ++i) duz.FieldWriteInt(image[i]);
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriteSceneInfo(KDuz& duz, const KDuzSceneInfo* info) {
    if (info == nullptr) return;
    duz.FieldWriteBegin("SceneInfo");
    // Two fixed strings precede the block, then the type, version, optional thumbnail and
    // metadata.
    duz.FieldWriteString("SceneInfo::GlobalInfo");
    duz.FieldWriteString("UserData");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteNamedString("Type", "UserData");
    KDuz6WriteIntField(duz, "Version", 100);
    if (info->GetSceneThumbnail() != nullptr) KDuzWriteThumbnail(duz, info->GetSceneThumbnail());
    duz.FieldWriteBegin("MetaData");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 100);
    // The six metadata strings are written as stored, in this order.
    duz.FieldWriteNamedString("Title", info->title.Buffer());
    duz.FieldWriteNamedString("Subject", info->subject.Buffer());
    duz.FieldWriteNamedString("Author", info->author.Buffer());
    duz.FieldWriteNamedString("Keywords", info->keywords.Buffer());
    duz.FieldWriteNamedString("Revision", info->revision.Buffer());
    duz.FieldWriteNamedString("Comment", info->comment.Buffer());
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriteAmbientRenderSettings(KDuz& duz, KDuzScene* scene) {
    const KDuzRGBAColor color = scene->GetGlobalLightSettings()->GetAmbientColor();
    // The colour goes out as four doubles: red, green, blue, then alpha.
    duz.FieldWriteBegin("AmbientRenderSettings");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 101);
    duz.FieldWriteBegin("AmbientLightColor");
    duz.FieldWriteDouble(color.mRed);
    duz.FieldWriteDouble(color.mGreen);
    duz.FieldWriteDouble(color.mBlue);
    duz.FieldWriteDouble(color.mAlpha);
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriteShadowPlanes(KDuz& duz, KDuzScene* scene) {
    // With no planes the whole ShadowPlanes record is left out; the section writer alone always
    // writes its version and count.
    if (scene->GetGlobalLightSettings()->GetShadowPlaneCount() <= 0) return;
    duz.FieldWriteBegin("ShadowPlanes");
    duz.FieldWriteBlockBegin();
    KDuzWriteShadowPlaneSection(duz, scene);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriteShadowPlaneSection(KDuz& duz, KDuzScene* scene) {
    KDuzGlobalLightSettings& light = *scene->GetGlobalLightSettings();
    duz.WriteComment("Shadow Planes Section ");
    duz.WriteComment("----------------------------------------------------");
    KDuz6WriteIntField(duz, "Version", 108);
    const int count = light.GetShadowPlaneCount();
    KDuz6WriteIntField(duz, "Count", count);
    for (int i = 0; i < count; ++i) {
        const KDuzShadowPlane* plane = light.GetShadowPlane(i);
        if (plane == nullptr) continue;
        duz.FieldWriteBegin("Plane");
        // Each plane writes its origin, its normal, then its enable flag as 1 or 0.
        for (int k = 0; k < 3; ++k) duz.FieldWriteDouble(plane->mOrigin[k]);
        for (int k = 0; k < 3; ++k) duz.FieldWriteDouble(plane->mNormal[k]);
        duz.FieldWriteInt(plane->mEnable ? 1 : 0);
        duz.FieldWriteEnd();
    }
    KDuz6WriteIntField(duz, "UseShadow", light.GetCastShadows() ? 1 : 0);
    KDuz6WriteDoubleField(duz, "ShadowIntensity", light.GetShadowIntensity());
}

void KDuzWriteRendererSetting(KDuz& duz, KDuzScene* scene) {
    const KDuzGlobalCameraSettings& camera = *scene->GetGlobalCameraSettings();
    duz.FieldWriteBegin("RendererSetting");
    duz.FieldWriteBlockBegin();
    const char* name = camera.GetDefaultCamera();
    // A null default camera name is written as an empty string.
    duz.FieldWriteNamedString("DefaultCamera", name != nullptr ? name : "");
    KDuz6WriteIntField(duz, "DefaultViewingMode", camera.GetDefaultViewingMode());
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWritePoseNodes(KDuz& duz, const KDuzPose* pose) {
    const int count = pose->GetCount();
    KDuz6WriteIntField(duz, "NbPoseNodes", count);
    for (int i = 0; i < count; ++i) {
        duz.FieldWriteBegin("PoseNode");
        duz.FieldWriteBlockBegin();
        const KDuzNode* node = pose->GetNode(i);
        KString name("Model::");
        // Names carry the Model:: prefix; a null node writes the prefix alone.
        if (node != nullptr) name += node->GetName();
        duz.FieldWriteNamedString("Node", name.Buffer());
        duz.FieldWriteBegin("Matrix");
        const KgeMatrix& matrix = pose->GetMatrix(i);
        for (int k = 0; k < 16; ++k) duz.FieldWriteDouble(matrix.Data()[k]);
        duz.FieldWriteEnd();
        // Bind poses have no Local field; other poses write 1 for a local matrix and 0 otherwise.
        if (!pose->IsBindPose()) KDuz6WriteIntField(duz, "Local", pose->IsLocalMatrix(i) ? 1 : 0);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
}

bool KDuzPasswordProtects(KDuzStreamOptionsDuzWriter* options) {
    // Protection needs both the enable flag and a non-empty password.
    return options != nullptr && options->GetBoolOption("PASSWORD ENABLE", false) &&
           !options->GetStringOption("PASSWORD").IsEmpty();
}

bool KDuzPasswordNeedsBinary(const KDuz& duz, KDuzStreamOptionsDuzWriter* options) {
    // True only for an ASCII stream whose options ask for a password.
    return !duz.IsBinary() && KDuzPasswordProtects(options);
}

bool KDuzWritePasswordOption(KDuz& duz, KDuzStreamOptionsDuzWriter* options) {
    // Returns whether a password was written to the stream.
    if (!KDuzPasswordProtects(options)) return false;
    duz.WritePassword(options->GetStringOption("PASSWORD").Buffer());
    return true;
}

bool KDuzDetectTemplate(KDuzScene* scene, KDuzStreamOptionsDuzWriter* options) {
    std::vector<KDuzObject*> nodes;
    // Collects the scene's node sources, then defers to the list version.
    KDuzCollectSrcObjects(scene, KDuzNode::ClassId(), nodes);
    return KDuzDetectTemplate(nodes, options);
}

bool KDuzDetectTemplate(const std::vector<KDuzObject*>& nodes, KDuzStreamOptionsDuzWriter* options) {
    // When options is given, the TEMPLATE option is cleared first and set to the result at the
    // end, so it ends equal to the return value.
    if (options != nullptr) options->SetBoolOption("TEMPLATE", false);
    bool isTemplate = false;
    for (const KDuzObject* node : nodes) {
        // The text after the last colon of the prefixed name: the name ends
        // it, so the name alone tells, with no prefixed copy made per node.
        const char* name = node->GetName();
        if (name == nullptr) name = "";
        const char* colon = std::strrchr(name, ':');
        // For example, "Model::~duzexport~" compares "~duzexport~" and matches; a null name counts
        // as empty. The first match ends the search.
        if (std::strcmp(colon != nullptr ? colon + 1 : name, "~duzexport~") == 0) {
            isTemplate = true;
            break;
        }
    }
    if (options != nullptr) options->SetBoolOption("TEMPLATE", isTemplate);
    return isTemplate;
}

bool KDuzWriteSummaryRecord(KDuz& duz, KDuzScene* scene, KDuzStreamOptionsDuzWriter* options, int mediaCount,
                            int constraintCount, const KDuzSummarySources* sources) {
    // ASCII and enciphered files hold one section: nothing to refuse there.
    if (scene == nullptr || !duz.IsBinary() || duz.IsEncrypted() || !duz.ProjectCreateSection(false)) return false;
    duz.FieldWriteBegin("Summary");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 101);
    // Cached sources from the caller replace the scene walks: their node list here, their
    // character count and their take names below.
    const bool isTemplate = sources != nullptr && sources->nodes != nullptr ? KDuzDetectTemplate(*sources->nodes, options)
                                                                           : KDuzDetectTemplate(scene, options);
    KDuz6WriteIntField(duz, "Template", isTemplate ? 1 : 0);
    KDuz6WriteIntField(duz, "PasswordProtection", KDuzPasswordProtects(options) ? 1 : 0);

    duz.FieldWriteBegin("ContentCount");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteNamedString("Version", "100");
    KDuzNode* root = scene->GetRootNode();
    // Without a root node the model count is written as 0.
    KDuz6WriteIntField(duz, "Model", root != nullptr ? root->GetChildCount(true) : 0);
    KDuz6WriteIntField(duz, "Device", 0);
    KDuz6WriteIntField(duz, "Character", sources != nullptr ? sources->characterCount : scene->GetCharacterCount());
    KDuz6WriteIntField(duz, "Actor", 0);
    KDuz6WriteIntField(duz, "Constraint", constraintCount);
    KDuz6WriteIntField(duz, "Media", mediaCount);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();

    KDuzWriteSceneInfo(duz, scene->GetSceneInfo());

    duz.FieldWriteBegin("Takes");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 101);
    duz.FieldWriteNamedString("Current", scene->GetCurrentTakeName());
    KPointerArray<KString> filled;
    const KDuzOwnedTakeNames owned(filled);
    // filled is only filled, and names only refers to it, when no cached take names are given.
    if (sources == nullptr || sources->takeNames == nullptr) scene->FillTakeNameList(filled);
    const KPointerArray<KString>& names =
        sources != nullptr && sources->takeNames != nullptr ? *sources->takeNames : filled;
    for (int i = 0; i < names.Count(); ++i) {
        const KString& name = *names[i];
        // The Default take is skipped, and so is any take without a description or not selected.
        if (name == KString("Default")) continue;
        const KDuzTakeDescription* take = scene->GetTakeDescription(name);
        if (take == nullptr || !take->select) continue;
        duz.FieldWriteBegin("Take");
        duz.FieldWriteString(take->name.Buffer());
        duz.FieldWriteBlockBegin();
        if (!take->comments.IsEmpty()) duz.FieldWriteNamedString("Comments", take->comments.Buffer());
        duz.FieldWriteBegin("LocalTime");
        duz.FieldWriteTimeSpan(take->localStart, take->localStop);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("ReferenceTime");
        duz.FieldWriteTimeSpan(take->referenceStart, take->referenceStop);
        duz.FieldWriteEnd();
        if (take->thumbnail != nullptr) KDuzWriteThumbnail(duz, take->thumbnail);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();

    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    // Called once the Summary record and all its inner records are closed.
    duz.FinishBeforeClose();
    return true;
}

int KDuzConvertMediaForEmbedding(KDuzSdkManager* manager, KString& fileName, KString& content,
                                 KDuzMediaCopies& copies, std::string* reason) {
    // Returns 0 when nothing is converted (no manager, no converter accepts, or the accepting
    // converter gives no content); 1 after a conversion, with fileName and content replaced; -1
    // when the copy fails, with the cause in reason when it is given.
    if (manager == nullptr) return 0;
    const char* text = fileName.Buffer();
    // The file names the TIFF beside the image, as if it were there; the
    // user's files there are never touched.
    const auto converted = [&](const std::string& copy) {
        // The extension is cut only within the last path component: "maps/wood.png" is recorded as
        // "maps/wood.tif", and "a.b/c" as "a.b/c.tif".
        const char* separator = std::max(std::strrchr(text, '/'), std::strrchr(text, '\\'));
        const char* dot = std::strrchr(separator != nullptr ? separator + 1 : text, '.');
        const std::string recorded =
            (dot != nullptr ? std::string(text, static_cast<size_t>(dot - text)) : std::string(text)) + ".tif";
        // content receives the copy's path and fileName the recorded name; an invalid string after
        // either assignment is treated as out of memory.
        content = copy.c_str();
        fileName = recorded.c_str();
        if (!content.IsValid() || !fileName.IsValid()) throw std::bad_alloc();
        return 1;
    };
    // An image met before in this write is converted once.
    if (const std::string* known = copies.Find(text)) return converted(*known);
    const KClassId converterClass = KDuzImageConverter::ClassId();
    // Converters are tried in manager order; the first whose Convert returns true decides the
    // result.
    for (int i = 0; i < manager->GetObjectCount(converterClass); ++i) {
        auto* converter = dynamic_cast<KDuzImageConverter*>(manager->GetObject(converterClass, i));
        KDuzMediaContent media;
        media.SetOriginalFormat(1);
        media.SetOriginalFileName(text);
        if (converter == nullptr || !converter->Convert(0, text, &media)) continue;
        if (!media.valid || media.content == nullptr) return 0;   // accepted as it is
        const std::string* copy = nullptr;
        const int fd = copies.Make(text, &copy, reason);
        // A negative descriptor means no copy could be made; the reason comes from copies.Make.
        if (fd < 0) return -1;
        if (!ImageWriteTiffTo(fd, copy->c_str(), true, media)) {
            if (reason != nullptr) *reason = "its TIFF copy \"" + *copy + "\" could not be written";
            // The failed copy is handed back to copies before the failure is reported.
            copies.Drop(*copy);
            return -1;
        }
        return converted(*copy);
    }
    return 0;
}

namespace {

// A span counts as set when either end is nonzero, so 0 to 0 means unset.
bool SpanSet(KTime start, KTime stop) { return start.Get() != 0 || stop.Get() != 0; }

void WriteSpan(KDuz& duz, const char* name, KTime start, KTime stop) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteTimeSpan(start, stop);
    duz.FieldWriteEnd();
}

}  // namespace

KDuzKeptCurrentTakes::KDuzKeptCurrentTakes(KDuzScene* scene)
    : mScene(scene), mName(scene != nullptr ? scene->GetCurrentTakeName() : "") {
    if (scene == nullptr) return;
    std::vector<KDuzObject*> objects;
    // Only containers with more than one take node are recorded, each with its current index and a
    // held reference that later shows whether it still exists.
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassTakeNodeContainer), objects);
    // An object with the default take alone keeps it current: a write makes
    // current only the takes an object has. A scene of a million nodes
    // without takes holds nothing here.
    for (KDuzObject* object : objects)
        if (auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
            container != nullptr && container->GetTakeNodeCount() > 1)
            mTakes.emplace_back(KDuzHeldObject<KDuzTakeNodeContainer>(container), container->GetCurrentTakeNodeIndex());
}

KDuzKeptCurrentTakes::~KDuzKeptCurrentTakes() {
    if (mScene == nullptr) return;
    // Containers that are gone (Get returns null) are skipped, and only changed indices are set
    // back; the scene's take name is restored last.
    for (const auto& [held, index] : mTakes)
        if (KDuzTakeNodeContainer* container = held.Get();
            container != nullptr && container->GetCurrentTakeNodeIndex() != index)
            container->SetCurrentTakeNode(index);
    mScene->RestoreCurrentTakeName(mName.Buffer());
}

void KDuzWriteTakeHead(KDuz& duz, KDuzScene* scene, const KString& name, KDuzTakeDescription* description,
                       int64_t& spanStart, int64_t& spanStop, bool switcherFromEmpty) {
    KString fileName = name;
    // Spaces and tabs become underscores: "My Take" gives "My_Take.tak".
    for (int i = 0; i < fileName.Length(); ++i)
        if (fileName[i] == ' ' || fileName[i] == '\t') *fileName.CharPtrAt(i) = '_';
    fileName += ".tak";
    duz.FieldWriteNamedString("FileName", fileName.Buffer());

    const bool localSet = SpanSet(description->localStart, description->localStop);
    const bool referenceSet = SpanSet(description->referenceStart, description->referenceStop);
    // When either span is unset, the take is made current and a span is worked out from its
    // animation, with spanStart and spanStop as the starting bounds.
    if (!localSet || !referenceSet) {
        scene->SetCurrentTake(name.Buffer());
        KTime start(spanStart);
        KTime stop(spanStop);
        // With switcherFromEmpty the switcher's bounds start as an inverted range (max, min + 1)
        // rather than the incoming span, and are merged after the root's interval; otherwise they
        // start from the span and are merged before the root is asked.
        KTime switcherStart(switcherFromEmpty ? std::numeric_limits<int64_t>::max() : spanStart);
        KTime switcherStop(switcherFromEmpty ? std::numeric_limits<int64_t>::min() + 1 : spanStop);
        KDuzNode* switcher = scene->GetCameraSwitcherNode();
        if (switcher != nullptr) switcher->GetAnimationInterval(switcherStart, switcherStop);
        if (switcher != nullptr && !switcherFromEmpty) {
            if (switcherStart.IsLessThan(start)) start = switcherStart;
            if (stop.IsLessThan(switcherStop)) stop = switcherStop;
        }
        if (KDuzNode* root = scene->GetRootNode()) root->GetAnimationInterval(start, stop);
        if (switcherFromEmpty) {
            if (switcherStart.IsLessThan(start)) start = switcherStart;
            if (stop.IsLessThan(switcherStop)) stop = switcherStop;
        }
        spanStart = start.Get();
        spanStop = stop.Get();
    }
    // A span whose start is after its stop falls back to 0 through one second of ticks.
    if (spanStart > spanStop) {
        spanStart = 0;
        spanStop = KTime::kTicksPerSecond;
    }
    // Only unset spans are filled, and into the description itself, so set spans are written as
    // they were; spanStart and spanStop return the span worked out to the caller.
    if (!localSet) {
        description->localStart = KTime(spanStart);
        description->localStop = KTime(spanStop);
    }
    WriteSpan(duz, "LocalTime", description->localStart, description->localStop);
    if (!referenceSet) {
        description->referenceStart = KTime(spanStart);
        description->referenceStop = KTime(spanStop);
    }
    WriteSpan(duz, "ReferenceTime", description->referenceStart, description->referenceStop);
    if (!description->comments.IsEmpty()) duz.FieldWriteNamedString("Comments", description->comments.Buffer());
    if (description->thumbnail != nullptr) KDuzWriteThumbnail(duz, description->thumbnail);
}

void KDuzWriteParentOffsetAndRotationSpace(KDuz& duz, const KDuzCharacterLink& link) {
    const char* parent[3] = {"PARENTROFFSETX", "PARENTROFFSETY", "PARENTROFFSETZ"};
    // The three parent offsets are always written; the ROTATIONSPACE record only when the link has
    // a rotation space.
    for (int axis = 0; axis < 3; ++axis) KDuz6WriteDoubleField(duz, parent[axis], link.mParentROffset.GetElement(axis));
    if (!link.mHasRotSpace) return;
    duz.FieldWriteBegin("ROTATIONSPACE");
    duz.FieldWriteBlockBegin();
    KDuz6WriteVector3Field(duz, "PRE", link.mPreRotation);
    KDuz6WriteVector3Field(duz, "POST", link.mPostRotation);
    KDuz6WriteDoubleField(duz, "AXISLEN", link.mAxisLen);
    KDuz6WriteIntField(duz, "ORDER", link.mRotOrder);
    const char* minFields[3] = {"XMINENABLE", "YMINENABLE", "ZMINENABLE"};
    const char* maxFields[3] = {"XMAXENABLE", "YMAXENABLE", "ZMAXENABLE"};
    for (int axis = 0; axis < 3; ++axis) KDuz6WriteIntField(duz, minFields[axis], link.mRLimits.minActive[axis] ? 1 : 0);
    for (int axis = 0; axis < 3; ++axis) KDuz6WriteIntField(duz, maxFields[axis], link.mRLimits.maxActive[axis] ? 1 : 0);
    KDuz6WriteVector3Field(duz, "MIN", link.mRLimits.min);
    KDuz6WriteVector3Field(duz, "MAX", link.mRLimits.max);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// A geometry shared by several nodes remembers its shapes' names once: the
// names are forgotten before the first node is prepared and after the last
// is restored, so every node's channels get their names back.
void KDuzPrepareShapeChannelsForWrite(KDuzNode* root) {
    // Both visits walk the whole tree in post order, and the clearing visit finishes for every
    // node before any take node is prepared.
    KDuzWriterDuz::VisitPostOrder(root, [](KDuzNode* node) {
        if (auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetGeometry())) geometry->ClearShapeChannelNames();
    });
    KDuzWriterDuz::VisitPostOrder(root, [](KDuzNode* node) {
        auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetGeometry());
        // Without shapes there is no channel to rename: the takes are not
        // asked for, as that fills a node's default take for good.
        if (geometry == nullptr || geometry->GetShapeCount() == 0) return;
        // Each take node of the node is prepared in turn against the node's geometry.
        for (int t = 0; t < node->GetTakeNodeCount(); ++t)
            geometry->PrepareShapeChannelsForWrite(node->GetTakeNodeAt(t));
    });
}

void KDuzRestoreShapeChannelsAfterWrite(KDuzNode* root) {
    // Mirrors the preparation: every take node is restored in a full visit first, and names are
    // cleared in a second full visit afterwards.
    KDuzWriterDuz::VisitPostOrder(root, [](KDuzNode* node) {
        auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetGeometry());
        if (geometry == nullptr || geometry->GetShapeCount() == 0) return;
        for (int t = 0; t < node->GetTakeNodeCount(); ++t)
            geometry->RestoreShapeChannelsAfterWrite(node->GetTakeNodeAt(t));
    });
    KDuzWriterDuz::VisitPostOrder(root, [](KDuzNode* node) {
        if (auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetGeometry())) geometry->ClearShapeChannelNames();
    });
}

KDuzOwnedWriteOptions::~KDuzOwnedWriteOptions() {
    // No set was ever made, so there is nothing to destroy.
    if (mSet == nullptr) return;
    // Without memory for the weak reference, the set is gone only if the
    // listener destroyed something: it is then left to the manager.
    if (mHeld.Get() != nullptr || !mSteps.ObjectsDestroyed()) mSet->Destroy();
}

KDuzStreamOptionsDuzWriter* KDuzOwnedWriteOptions::Make() {
    // The set is created on the first call only; later calls reuse it, and each call resets it so
    // options from an earlier use do not carry over. A failed creation returns null and is tried
    // again on the next call.
    if (mSet == nullptr) {
        mSet = KDuzStreamOptionsDuzWriter::Create(mManager, "");
        if (mSet == nullptr) return nullptr;
        mHeld = KDuzHeldObject<KDuzStreamOptionsDuzWriter>(mSet);
    }
    mSet->Reset();
    return mSet;
}

}  // namespace duzsdk
