// Documents read into a scene that holds nodes of their names already (the
// same document read twice, two documents of one tool, the caller's own
// nodes): each read's animation, skins, bind poses and materials are its
// own, as a read into an empty scene gives them; and what each read leaves
// in the manager is what the scene holds.
#include "ColladaReaderFixture.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzPose.h"

namespace colladatest {
namespace heldscene {

std::string Floats(const std::vector<double>& values) {
    std::ostringstream text;
    for (size_t i = 0; i < values.size(); ++i) text << (i > 0 ? " " : "") << values[i];
    return text.str();
}

std::string FloatSource(const std::string& id, const std::vector<double>& values, int stride) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + std::to_string(values.size()) +
           "\">" + Floats(values) + "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(values.size() / static_cast<size_t>(stride)) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

// A textured tetrahedron skinned to the joints Hips and Spine (named by sid
// under the skeleton root, or by id), which move by `motion` (Hips along X,
// Spine about Z) over two seconds; unskinned, the same without the skin.
// A second material nothing binds, a camera and a light stay in the
// libraries.
std::string SkinnedAnimated(double motion, bool jointsById = false, bool skinned = true) {
    const std::string joints = jointsById ? "IDREF_array" : "Name_array";
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh>" +
        FloatSource("g-p", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 3) +
        FloatSource("g-uv", {0, 0, 1, 0, 0, 1, 1, 1}, 2) +
        "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>"
        "<triangles count=\"4\" material=\"skinSymbol\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"0\" set=\"0\"/>"
        "<p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles></mesh></geometry></library_geometries>";
    const std::string materials =
        "<library_images><image id=\"img\"><init_from>./skin.png</init_from></image></library_images>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\">"
        "<init_from>img</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D><source>surf</source>"
        "</sampler2D></newparam><technique sid=\"t\"><phong><diffuse><texture texture=\"samp\" texcoord=\"uv\"/>"
        "</diffuse><specular><color>" + Floats({motion / 10, 0.5, 0.25, 1}) + "</color></specular></phong>"
        "</technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material>"
        "<material id=\"spare\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>40</yfov>"
        "<znear>1</znear><zfar>100</zfar></perspective></technique_common></optics></camera></library_cameras>"
        "<library_lights><light id=\"sun\"><technique_common><directional><color>1 1 1</color></directional>"
        "</technique_common></light></library_lights>";
    const std::string controller =
        "<library_controllers><controller id=\"skin\"><skin source=\"#g\">"
        "<bind_shape_matrix>1 0 0 0 0 1 0 0.5 0 0 1 0 0 0 0 1</bind_shape_matrix>"
        "<source id=\"skin-j\"><" + joints + " id=\"skin-ja\" count=\"2\">Hips Spine</" + joints + ">"
        "<technique_common><accessor source=\"#skin-ja\" count=\"2\"/></technique_common></source>" +
        FloatSource("skin-m", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                               1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1}, 16) +
        FloatSource("skin-w", {1, 0.5}, 1) +
        "<joints><input semantic=\"JOINT\" source=\"#skin-j\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#skin-m\"/></joints><vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#skin-j\" "
        "offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#skin-w\" offset=\"1\"/><vcount>1 1 2 1</vcount>"
        "<v>0 0 0 0 0 1 1 1 1 0</v></vertex_weights></skin></controller></library_controllers>";
    const std::string animation =
        "<library_animations><animation id=\"move\">" + FloatSource("t", {0, 1, 2}, 1) +
        FloatSource("hips", {0, 0, 0, motion, 0, 0, 2 * motion, 0, 0}, 3) +
        FloatSource("spine", {0, 10 * motion, 20 * motion}, 1) +
        "<sampler id=\"hips-s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
        "source=\"#hips\"/></sampler><sampler id=\"spine-s\"><input semantic=\"INPUT\" source=\"#t\"/>"
        "<input semantic=\"OUTPUT\" source=\"#spine\"/></sampler>"
        "<channel source=\"#hips-s\" target=\"Hips/translate\"/>"
        "<channel source=\"#spine-s\" target=\"Spine/rotateZ.ANGLE\"/></animation></library_animations>";
    const std::string nodes =
        "<node id=\"Rig\"><node id=\"Hips\" sid=\"Hips\" type=\"JOINT\"><translate sid=\"translate\">0 0 0"
        "</translate><node id=\"Spine\" sid=\"Spine\" type=\"JOINT\"><translate sid=\"translate\">0 1 0</translate>"
        "<rotate sid=\"rotateZ\">0 0 1 0</rotate></node></node></node>"
        "<node id=\"Body\">" +
        std::string(skinned ? "<instance_controller url=\"#skin\"><skeleton>#Rig</skeleton>"
                            : "<instance_geometry url=\"#g\">") +
        "<bind_material><technique_common><instance_material symbol=\"skinSymbol\" target=\"#mat\">"
        "<bind_vertex_input semantic=\"uv\" input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>"
        "</technique_common></bind_material>" + (skinned ? "</instance_controller>" : "</instance_geometry>") +
        "</node>";
    return Doc(materials + geometry + (skinned ? controller : "") + animation + Scene(nodes));
}

KTime Seconds(double seconds) {
    KTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// One read's copy in a scene: the top nodes it added under the root.
struct Copy {
    std::vector<KDuzNode*> tops;
    // Each node of the copy by its place ("1/0": child 0 of top 1).
    std::map<const KDuzNode*, std::string> places;
    // What the copy's nodes hold: attributes, deformers, clusters,
    // materials, textures.
    std::set<const KDuzObject*> held;
};

Copy CopyOf(KDuzScene* scene, int firstTop, int topCount) {
    Copy copy;
    KDuzNode* root = scene->GetRootNode();
    for (int i = firstTop; i < firstTop + topCount && i < root->GetChildCount(); ++i) {
        copy.tops.push_back(root->GetChild(i));
        std::vector<std::pair<KDuzNode*, std::string>> pending{{root->GetChild(i), std::to_string(i - firstTop)}};
        while (!pending.empty()) {
            auto [node, place] = pending.back();
            pending.pop_back();
            copy.places.emplace(node, place);
            for (int c = 0; c < node->GetChildCount(); ++c)
                pending.emplace_back(node->GetChild(c), place + "/" + std::to_string(c));
        }
    }
    return copy;
}

std::string Matrix(const KgeMatrix& matrix) {
    std::vector<double> values;
    // Six digits: what a document holds is single precision.
    for (int i = 0; i < 16; ++i) values.push_back(std::round(matrix.Data()[i] * 1e6) / 1e6 + 0.0);
    return Floats(values);
}

// Everything a copy holds, by place rather than by name (a second copy's
// names are made unique): the nodes' transforms at several times of the
// take, their attributes, their skins (the links by place: a link into
// another copy or the caller's nodes shows), their materials and
// textures, and the scene's bind poses over the copy's nodes.
std::string Describe(KDuzScene* scene, Copy& copy) {
    const auto placeOf = [&](const KDuzNode* node) {
        const auto found = copy.places.find(node);
        return found != copy.places.end() ? found->second : std::string(node != nullptr ? "elsewhere" : "none");
    };
    std::ostringstream text;
    std::map<std::string, KDuzNode*> byPlace;
    for (const auto& [node, place] : copy.places) byPlace.emplace(place, const_cast<KDuzNode*>(node));
    for (const auto& [place, node] : byPlace) {
        text << "node " << place << "\n";
        for (const double at : {0.0, 0.5, 1.0, 2.0})
            text << "  at " << at << ": " << Matrix(node->GetGlobalTransformAtTime(Seconds(at))) << "\n";
        KDuzObject* attribute = node->GetNodeAttribute();
        if (attribute == nullptr) continue;
        copy.held.insert(attribute);
        text << "  " << attribute->GetRuntimeClassId().GetName() << "\n";
        for (int m = 0; m < node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++m) {
            auto* material = dynamic_cast<KDuzSurfaceLambert*>(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), m));
            if (material == nullptr) continue;
            copy.held.insert(material);
            double diffuse[3] = {};
            material->GetDiffuseColor().GetValue(diffuse, eValueKindDouble3);
            const auto specular = material->GetBuiltInDouble3(eMaterialSpecularColor);
            text << "  material " << material->GetRuntimeClassId().GetName() << " diffuse "
                 << Floats({diffuse[0], diffuse[1], diffuse[2]}) << " specular "
                 << Floats({specular[0], specular[1], specular[2]}) << "\n";
        }
        auto* mesh = dynamic_cast<KDuzMesh*>(attribute);
        if (mesh == nullptr) continue;
        for (int p = 0; p < mesh->GetControlPointsCount(); ++p)
            text << "  point " << Floats({mesh->GetControlPoints()[p][0], mesh->GetControlPoints()[p][1],
                                          mesh->GetControlPoints()[p][2]}) << "\n";
        for (int l = 0; l < mesh->GetLayerCount(); ++l) {
            const KDuzLayerElementTexture* textures = mesh->GetLayer(l)->GetTextures();
            for (int t = 0; textures != nullptr && t < textures->GetDirectArray().GetCount(); ++t) {
                const KDuzTexture* texture = textures->GetDirectArray()[t];
                copy.held.insert(texture);
                text << "  texture " << texture->GetRelativeFileName() << "\n";
            }
        }
        for (int d = 0; d < mesh->GetDeformerCount(); ++d) {
            auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(d));
            if (skin == nullptr) continue;
            copy.held.insert(skin);
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                KDuzCluster* cluster = skin->GetCluster(c);
                copy.held.insert(cluster);
                KgeMatrix bound;
                KgeMatrix linkBound;
                cluster->GetTransformMatrix(bound);
                cluster->GetTransformLinkMatrix(linkBound);
                text << "  cluster link " << placeOf(cluster->GetLink()) << " bound " << Matrix(bound) << " link "
                     << Matrix(linkBound) << "\n";
                for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
                    text << "    " << cluster->GetControlPointIndices()[i] << " " << cluster->GetControlPointWeights()[i]
                         << "\n";
            }
        }
    }
    for (int p = 0; p < scene->GetPoseCount(); ++p) {
        KDuzPose* pose = scene->GetPose(p);
        bool ours = false;
        for (int i = 0; i < pose->GetCount(); ++i) ours = ours || copy.places.count(pose->GetNode(i)) != 0;
        if (!ours) continue;
        text << "pose" << (pose->IsBindPose() ? " bind" : "") << "\n";
        for (int i = 0; i < pose->GetCount(); ++i)
            text << "  " << placeOf(pose->GetNode(i)) << " " << Matrix(pose->GetMatrix(i)) << "\n";
    }
    return text.str();
}

// A textured, skinned mesh over joints of the document's names, made by the
// caller: nodes Rig, Hips (under Rig), Spine (under Hips) and Body.
void MakeCallersNodes(KDuzSdkManager* manager, KDuzScene* scene) {
    KDuzNode* rig = KDuzNode::Create(manager, "Rig");
    KDuzNode* hips = KDuzNode::Create(manager, "Hips");
    KDuzNode* spine = KDuzNode::Create(manager, "Spine");
    KDuzNode* body = KDuzNode::Create(manager, "Body");
    scene->GetRootNode()->AddChild(rig);
    rig->AddChild(hips);
    hips->AddChild(spine);
    scene->GetRootNode()->AddChild(body);
    hips->SetLclTranslation({0, 3, 0});
    spine->SetLclRotation({0, 0, 45});
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i % 2, 0, 1);
    body->SetNodeAttribute(mesh);
    KDuzSkin* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    KDuzCluster* cluster = KDuzCluster::Create(manager, "");
    cluster->SetLink(spine);
    cluster->AddControlPointIndex(1, 0.75);
    skin->ConnectSrcObject(cluster);
    KDuzPose* pose = KDuzPose::Create(manager, "callers");
    pose->SetIsBindPose(true);
    pose->Add(spine, spine->GetGlobalTransform(), false);
    scene->ConnectObject(pose);
}

class ColladaReadIntoHeldSceneTest : public ColladaReaderTest {
protected:
    // What a read of the document into a scene of its own holds, and how
    // many top nodes that read adds.
    std::string SingleRead(const std::string& path, int& tops) {
        KDuzSdkManager* own = KDuzSdkManager::Create();
        KDuzScene* alone = KDuzScene::Create(own, "");
        KDuzReaderCollada single(own);
        EXPECT_TRUE(ReadWith(single, alone, path));
        Copy copy = CopyOf(alone, 0, alone->GetRootNode()->GetChildCount());
        tops = static_cast<int>(copy.tops.size());
        const std::string described = Describe(alone, copy);
        own->Destroy();
        return described;
    }
};

// Each part of the scene (the caller's nodes, each read) holds what it held
// alone, however many others of the same names were read beside it: every
// animation channel, skin joint, bind pose and material of a read names
// what that read made.
TEST_F(ColladaReadIntoHeldSceneTest, EachReadResolvesItsNamesAmongWhatItMade) {
    // A part: the caller's nodes (no document), or a read of a document.
    struct Part {
        std::string document;
    };
    const std::string once = SkinnedAnimated(1.5);
    const std::string byId = SkinnedAnimated(1.5, true);
    const struct {
        const char* name;
        std::vector<Part> parts;
    } cases[] = {
        {"a document read twice", {{once}, {once}}},
        {"a document whose joints are named by id, read twice", {{byId}, {byId}}},
        {"two documents of one tool, their joints of the same names", {{once}, {SkinnedAnimated(-2.0)}}},
        {"a document read beside the caller's nodes of its names", {{""}, {once}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = KDuzScene::Create(manager, "");
        std::vector<std::string> alone;
        std::vector<Copy> parts;
        for (size_t p = 0; p < c.parts.size(); ++p) {
            const int first = scene->GetRootNode()->GetChildCount();
            int tops = 0;
            if (c.parts[p].document.empty()) {
                MakeCallersNodes(manager, scene);
                tops = scene->GetRootNode()->GetChildCount() - first;
                Copy made = CopyOf(scene, first, tops);
                alone.push_back(Describe(scene, made));
            } else {
                const std::string path = Write("part" + std::to_string(p) + ".dae", c.parts[p].document);
                alone.push_back(SingleRead(path, tops));
                KDuzReaderCollada partReader(manager);
                ASSERT_TRUE(ReadWith(partReader, scene, path));
            }
            parts.push_back(CopyOf(scene, first, tops));
        }
        for (size_t p = 0; p < parts.size(); ++p) {
            SCOPED_TRACE("part " + std::to_string(p));
            EXPECT_EQ(Describe(scene, parts[p]), alone[p]);
            for (size_t q = 0; q < p; ++q)
                for (const KDuzObject* object : parts[p].held) EXPECT_EQ(parts[q].held.count(object), 0u);
        }
    }
}

// A read leaves in the manager only what its scene holds: once the scene is
// destroyed, the manager holds what it held before the read (no library
// material, texture, camera or light, no visual scene a skin was copied
// from, no controller's clusters, joints or poses), however the document is
// read.
TEST_F(ColladaReadIntoHeldSceneTest, AReadLeavesOnlyWhatItsSceneHolds) {
    for (const bool skinned : {true, false}) {
        const std::string path = Write("leaves.dae", SkinnedAnimated(1.5, false, skinned));
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(skinned ? "skinned" : "unskinned") + (whole ? ", read whole" : ", read as parsed"));
            std::set<const KDuzObject*> before;
            for (int i = 0; i < manager->GetObjectCount(); ++i) before.insert(manager->GetObject(KClassId(), i));
            KDuzScene* read = KDuzScene::Create(manager, "");
            KDuzReaderCollada with(manager);
            with.SetReadWhole(whole);
            ASSERT_TRUE(ReadWith(with, read, path));
            read->Destroy(true);
            std::string left;
            for (int i = 0; i < manager->GetObjectCount(); ++i) {
                const KDuzObject* object = manager->GetObject(KClassId(), i);
                if (before.count(object) == 0)
                    left += std::string(object->GetRuntimeClassId().GetName()) + " \"" + object->GetName() + "\"\n";
            }
            EXPECT_EQ(left, "");
        }
    }
}

}  // namespace heldscene
}  // namespace colladatest
