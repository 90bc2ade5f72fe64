// The model of the DUZ scale and read benchmarks: a node with an
// eight-point cube mesh (six faces) and a Phong material of its own.
#pragma once

#include <string>

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"

namespace duzbench {

inline duzsdk::KDuzNode* MakeCubeModel(duzsdk::KDuzSdkManager* manager, int index) {
    using namespace duzsdk;
    const std::string name = "Cube" + std::to_string(index);
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(8);
    // Each control point takes its x, y and z from bits 0, 1 and 2 of its index, with w 1. For
    // example, point 5 (binary 101) is (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        mesh->GetControlPoints()[i] = KgeTVector(i & 1 ? 1.0 : 0.0, i & 2 ? 1.0 : 0.0, i & 4 ? 1.0 : 0.0, 1.0);
    // Each row is one quad, given by control point indices. For example, {0, 1, 3, 2} is the z = 0
    // face, since all four points have bit 2 clear.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int corner : face) mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    // The material element is set on layer 0, so a layer is created when the mesh has none.
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    auto* material = KDuzSurfacePhong::Create(manager, ("Material" + std::to_string(index)).c_str());
    // Red steps in sevenths: index 10 gives 10 % 7 = 3, so red is 3/7.
    const duzVectorTemplate3<double> diffuse((index % 7) / 7.0, 0.5, 0.25);
    material->GetDiffuseColor().SetValue(&diffuse, eValueKindDouble3);
    auto* materials = KDuzCreateLayerElementMaterial(manager, "");
    // eAllSame with the single index 0 gives every polygon the one material in the direct array.
    materials->SetMappingMode(KDuzLayerElement::eAllSame);
    materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    materials->GetDirectArray().Add(material);
    materials->GetIndexArray().Add(0);
    mesh->GetLayer(0)->SetMaterials(materials);
    KDuzNode* node = KDuzNode::Create(manager, name.c_str());
    node->SetNodeAttribute(mesh);
    node->ConnectSrcObject(material);
    // Cubes are 2 units apart on x, so cube i spans x from 2i to 2i+1 and no two cubes overlap.
    node->SetLclTranslation(duzVectorTemplate3<double>(index * 2.0, 0.0, 0.0));
    return node;
}

}  // namespace duzbench
