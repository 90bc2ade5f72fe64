#include "sdk/duz/KDuzUnheldObjects.h"

#include <unordered_set>

#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// The kinds a file writes as records of their own that a link can name
// while the scene does not hold them: materials, textures and videos, and
// the attributes of nodes (a geometry or a shared attribute has a record of
// its own, which the node's link names).
bool IsWrittenByLink(const KDuzObject& object, const KDuzObject& owner) {
    return object.Is(KDuzSurfaceMaterial::ClassId()) || object.Is(KDuzTexture::ClassId()) ||
           object.Is(KDuzVideo::ClassId()) ||
           (object.Is(KDuzNodeAttribute::ClassId()) && owner.Is(KDuzNode::ClassId()));
}

}  // namespace

KDuzUnheldObjects::KDuzUnheldObjects(KDuzScene* scene) : mScene(scene) {
    const KPlug* held = scene != nullptr ? scene->GetInternalPlug() : nullptr;
    if (held == nullptr) return;
    std::vector<KDuzObject*> pending;
    const int count = held->GetSourceCount();
    pending.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (KDuzObject* object = KDuzGetPublicObject(held->GetSource(i))) pending.push_back(object);
    std::unordered_set<const KDuzObject*> found;
    std::vector<KDuzObject*> unheld;
    // The sources of a plug that the scene does not hold; most are held,
    // which one look at the scene's list tells.
    auto visitSources = [&](const KPlug* plug, const KDuzObject& owner) {
        if (plug == nullptr) return;
        for (int i = 0; i < plug->GetSourceCount(); ++i) {
            const KPlug* source = plug->GetSource(i);
            if (held->IsSourceConnected(source)) continue;
            KDuzObject* object = KDuzGetPublicObject(source);
            if (object == nullptr || object == scene || !IsWrittenByLink(*object, owner) || !found.insert(object).second)
                continue;
            unheld.push_back(object);
            pending.push_back(object);
        }
    };
    for (size_t at = 0; at < pending.size(); ++at) {
        KDuzObject* object = pending[at];
        visitSources(object->GetInternalPlug(), *object);
        // Objects link to a property through its handle: one without a
        // handle has no links, and is not made just to be asked.
        for (int p = 0; p < object->GetPropertyCount(); ++p) {
            if (!object->IsPropertyHandleMade(p)) continue;
            const KDuzProperty property = object->GetPropertyAt(p);
            visitSources(property.GetInternalPlug(), *object);
        }
    }
    // The scene may hold an object's sources once it holds the object: the
    // videos it held before are told from those it takes up with a texture.
    for (KDuzObject* object : unheld) {
        if (!object->Is(KDuzTexture::ClassId())) continue;
        const KPlug* plug = object->GetInternalPlug();
        for (int i = 0; i < plug->GetSourceCount(); ++i)
            if (held->IsSourceConnected(plug->GetSource(i))) mVideosHeldBefore.push_back(plug->GetSource(i));
    }
    for (KDuzObject* object : unheld) {
        if (!held->IsSourceConnected(object->GetInternalPlug())) scene->ConnectSrcObject(object);
        if (held->IsSourceConnected(object->GetInternalPlug()))
            mHeld.push_back(HdlKObject::FromPlug(object->GetInternalPlug()));
    }
}

bool KDuzUnheldObjects::WasHeld(const KDuzObject* video) const {
    for (const KPlug* plug : mVideosHeldBefore)
        if (plug == video->GetInternalPlug()) return true;
    return false;
}

KDuzUnheldObjects::~KDuzUnheldObjects() {
    const KPlug* held = mScene != nullptr ? mScene->GetInternalPlug() : nullptr;
    for (auto it = mHeld.rbegin(); it != mHeld.rend(); ++it) {
        KDuzObject* object = KDuzGetPublicObject(it->Get());
        if (object == nullptr) continue;
        // A write gives a texture a video (held by the scene, as every
        // video it makes); this one goes with its texture.
        if (held != nullptr && object->Is(KDuzTexture::ClassId())) {
            const KPlug* plug = object->GetInternalPlug();
            for (int i = plug != nullptr ? plug->GetSourceCount() - 1 : -1; i >= 0; --i) {
                KDuzObject* video = KDuzGetPublicObject(plug->GetSource(i));
                if (video != nullptr && video->Is(KDuzVideo::ClassId()) && held->IsSourceConnected(plug->GetSource(i)) &&
                    !WasHeld(video))
                    mScene->DisconnectSrcObject(video);
            }
        }
        mScene->DisconnectSrcObject(object);
    }
}

}  // namespace duzsdk
