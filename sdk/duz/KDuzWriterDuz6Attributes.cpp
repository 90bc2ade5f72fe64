// Node attribute bodies inside "Model" records: type flags for nulls,
// markers and skeletons, camera fields, lights, camera switchers and meshes.
#include <new>
#include <typeinfo>

#include "sdk/base/KStringList.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNull.h"

namespace duzsdk {

void KDuzWriterDuz6::WriteTypeFlags(const KDuzObject* attribute) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz6::kTypeFlags);
    // A null's one flag is written as it is: asking the null builds a list
    // on every call. A class derived from it may say otherwise.
    if (attribute == nullptr || typeid(*attribute) == typeid(KDuzNull)) {
        duz.FieldWriteString("Null");
    } else {
        const KStringList flags = attribute->GetTypeFlags();
        // A flag memory could not hold is not left out of the file.
        if (flags.LostItems()) throw std::bad_alloc();
        for (int i = 0; i < flags.GetCount(); ++i) duz.FieldWriteString(flags.GetStringAt(i));
    }
    duz.FieldWriteEnd();
}

bool KDuzWriterDuz6::WritesAttributeOf(const KDuzNode* node) {
    const KDuzObject* attribute = node->GetNodeAttribute();
    return attribute == nullptr || !attribute->Is(KDuzClassIdOf(eDuzClassGeometry)) || Option("MODEL");
}

bool KDuzWriterDuz6::WriteNodeAttribute(KDuzNode* node) {
    KDuzObject* attribute = node->GetNodeAttribute();
    if (WriteAttributeBody(attribute, node)) return true;
    if (!WritesAttributeOf(node)) {
        // Without geometry the node is written as if it had no attribute.
        WriteTypeFlags(nullptr);
        return true;
    }
    const int type = KDuzNode::GetAttributeTypeOf(attribute);
    if (type == KDuzNodeAttribute::eCameraSwitcher)
        return WriteCameraSwitcherBody(static_cast<KDuzCameraSwitcher*>(attribute));
    // Geometry as in its "Geometry" record; other types have no body.
    return WriteSeparateGeometryBody(attribute);
}

bool KDuzWriterDuz6::WriteAttributeBody(KDuzObject* attribute, const KDuzNode* holder) {
    const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : KDuzNodeAttribute::eNull;
    switch (type) {
        case KDuzNodeAttribute::eNull:
        case KDuzNodeAttribute::eMarker:
        case KDuzNodeAttribute::eSkeleton:
            WriteTypeFlags(attribute);
            return true;
        case KDuzNodeAttribute::eCamera:
            return WriteCameraBody(static_cast<KDuzCamera*>(attribute), holder);
        case KDuzNodeAttribute::eLight:
            WriteLightTypeFlags(static_cast<KDuzLight*>(attribute));
            return true;
        default:
            return false;
    }
}

bool KDuzWriterDuz6::WriteCameraBody(KDuzCamera* camera, const KDuzNode* holder) {
    KDuz& duz = *GetFieldFile();
    WriteTypeFlags(camera);
    duz.FieldWriteBegin(duz6::kGeometryVersion);
    duz.FieldWriteInt(duz6::kGeometryVersionNumber);
    duz.FieldWriteEnd();
    // A camera's position is its node's translation: the one of the model
    // whose block this is, when several share the camera.
    KgeTVector position = camera->GetPosition();
    if (holder != nullptr) {
        const duzVectorTemplate3<double> t = holder->GetLclTranslation();
        position = KgeTVector(t[0], t[1], t[2], 1.0);
    }
    KDuz6WriteVector3Field(duz, "Position", position);
    KDuz6WriteVector3Field(duz, "Up", camera->GetUpVector());
    KDuz6WriteVector3Field(duz, "LookAt", camera->GetInterestPosition());
    duz.FieldWriteBegin("ShowInfoOnMoving");
    duz.FieldWriteInt(camera->GetShowInfoOnMoving() ? 1 : 0);
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("ShowAudio");
    duz.FieldWriteInt(camera->GetShowAudio() ? 1 : 0);
    duz.FieldWriteEnd();
    const KDuzRGBAColor audio = camera->GetAudioColor();
    duz.FieldWriteBegin("AudioColor");
    duz.FieldWriteDouble(audio.mRed);
    duz.FieldWriteDouble(audio.mGreen);
    duz.FieldWriteDouble(audio.mBlue);
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("CameraOrthoZoom");
    duz.FieldWriteDouble(camera->GetOrthoZoom());
    duz.FieldWriteEnd();
    return true;
}

}  // namespace duzsdk
