// What one read of a file put into a scene, told without names, for tests
// that read a file into a scene already holding objects of the same names
// (the caller's, or an earlier read's): each copy must be what a read into
// an empty scene gives, and be made of its own objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sdk/base/KgeMatrix.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace readcopies {

struct Copy {
    std::string text;                                 // one fact a line
    std::set<const duzsdk::KDuzObject*> objects;      // the nodes, attributes, materials and textures
};

inline std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value > -5e-10 && value < 5e-10 ? 0.0 : value);
    return text;
}

inline std::string Vector(const duzsdk::duzVectorTemplate3<double>& v) {
    return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]);
}

inline std::string MaterialText(const duzsdk::KDuzSurfaceMaterial& material) {
    using namespace duzsdk;
    std::string text = material.GetClassId().GetName();
    for (int id = 0; id < material.GetBuiltInCount(); ++id) {
        const auto kind = KDuzSurfaceMaterial::GetBuiltInValueKind(id);
        const auto property = static_cast<EDuzMaterialProperty>(id);
        if (kind == eValueKindDouble) text += " " + Number(material.GetBuiltInDouble(property));
        if (kind == eValueKindDouble3) text += " (" + Vector(material.GetBuiltInDouble3(property)) + ")";
    }
    return text;
}

inline void DescribeMesh(duzsdk::KDuzMesh& mesh, Copy& copy) {
    using namespace duzsdk;
    std::string& text = copy.text;
    text += " points";
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i) {
        const KgeTVector& p = mesh.GetControlPoints()[i];
        text += " (" + Number(p[0]) + " " + Number(p[1]) + " " + Number(p[2]) + ")";
    }
    text += "\n";
    const KDuzLayer* layer = mesh.GetLayer(0);
    const KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    const KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTexturesOfType(3) : nullptr;
    // The index an element of polygons or of the whole mesh gives the polygon.
    auto indexOf = [](const auto* element, int p) {
        if (element == nullptr || element->GetIndexArray().Count() == 0) return -1;
        if (element->GetMappingMode() != KDuzLayerElement::eByPolygon) return element->GetIndexArray()[0];
        return p < element->GetIndexArray().Count() ? element->GetIndexArray()[p] : -2;
    };
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        text += "  polygon";
        for (int k = 0; k < mesh.GetPolygonSize(p); ++k) text += " " + std::to_string(mesh.GetPolygonVertex(p, k));
        text += " material " + std::to_string(indexOf(materials, p)) + " texture " +
                std::to_string(indexOf(textures, p)) + "\n";
    }
    for (int i = 0; i < mesh.GetMaterialCount(); ++i) {
        const KDuzSurfaceMaterial* material = mesh.GetMaterial(i);
        if (material == nullptr) continue;
        copy.objects.insert(material);
        text += "  material " + std::to_string(i) + " " + MaterialText(*material) + "\n";
    }
    for (int i = 0; i < mesh.GetTextureCount(); ++i) {
        const KDuzTexture* texture = mesh.GetTexture(i);
        if (texture == nullptr) continue;
        copy.objects.insert(texture);
        text += "  texture " + std::to_string(i) + " " + texture->GetFileName() + "\n";
    }
}

inline void DescribeNode(duzsdk::KDuzNode& node, int depth, Copy& copy) {
    using namespace duzsdk;
    copy.objects.insert(&node);
    std::string& text = copy.text;
    text += std::string(2 * static_cast<size_t>(depth), ' ') + "node" + (node.GetVisibility() ? "" : " hidden") +
            " T " + Vector(node.GetLclTranslation()) + " R " + Vector(node.GetLclRotation()) + " S " +
            Vector(node.GetLclScaling()) + " world";
    const double* world = node.GetGlobalTransform().Data();
    for (int i = 0; i < 16; ++i) text += " " + Number(world[i]);
    text += "\n";
    if (KDuzObject* attribute = node.GetNodeAttribute()) {
        copy.objects.insert(attribute);
        text += std::string(2 * static_cast<size_t>(depth), ' ') + " " + attribute->GetClassId().GetName();
        if (auto* mesh = dynamic_cast<KDuzMesh*>(attribute)) DescribeMesh(*mesh, copy);
        else text += "\n";
    }
    for (int i = 0; i < node.GetChildCount(); ++i) DescribeNode(*node.GetChild(i), depth + 1, copy);
}

// The root's children from `first` on (those one read added), and all below them.
inline Copy Describe(duzsdk::KDuzScene& scene, int first, int last = -1) {
    Copy copy;
    duzsdk::KDuzNode* root = scene.GetRootNode();
    if (last < 0) last = root->GetChildCount();
    for (int i = first; i < last; ++i) DescribeNode(*root->GetChild(i), 0, copy);
    return copy;
}

// Whether the two copies share an object.
inline bool Share(const Copy& a, const Copy& b) {
    for (const duzsdk::KDuzObject* object : a.objects) {
        if (b.objects.count(object) != 0) return true;
    }
    return false;
}

// A triangle mesh of the caller's, to hang its own objects of the file's names on.
inline duzsdk::KDuzMesh* CallersTriangle(duzsdk::KDuzSdkManager* manager) {
    auto* mesh = duzsdk::KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
    return mesh;
}

// The scene's root holds the caller's `held` children, then what two reads
// of one file added, a child each: each copy equals a single read, none
// shares an object with the other or with the caller's, and the caller's
// are as they were.
inline void ExpectTwoCopiesBesideTheCallers(duzsdk::KDuzScene& scene, int held, const Copy& caller,
                                            const Copy& single) {
    ASSERT_EQ(scene.GetRootNode()->GetChildCount(), held + 2);
    const Copy first = Describe(scene, held, held + 1);
    const Copy second = Describe(scene, held + 1, held + 2);
    EXPECT_EQ(first.text, single.text);
    EXPECT_EQ(second.text, single.text);
    EXPECT_FALSE(Share(first, second));
    EXPECT_FALSE(Share(first, caller));
    EXPECT_FALSE(Share(second, caller));
    EXPECT_EQ(Describe(scene, 0, held).text, caller.text);
}

}  // namespace readcopies
