// Images, effects and materials: shader classes, the parameter map, texture
// references with their MAYA extra, image paths and material clones.
#include "ColladaReaderFixture.h"

#include "sdk/formats/collada/ColladaXmlRead.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"

namespace colladatest {
namespace {

// Builds one effect whose profile_COMMON technique (sid "t") wraps the parameters in a shader
// element named exactly as given. Callers can therefore pass mixed case such as "PHONG" or "blinn"
// and see how the reader classifies it.
std::string Effect(const std::string& id, const std::string& shader, const std::string& parameters) {
    return "<effect id=\"" + id + "\"><profile_COMMON><technique sid=\"t\"><" + shader + ">" + parameters + "</" +
           shader + "></technique></profile_COMMON></effect>";
}

// The images library is always written, even when empty, and it comes before the effects and
// materials libraries. Tests that need a different order or no images library build their markup
// by hand.
std::string Libraries(const std::string& effects, const std::string& materials, const std::string& images = "") {
    return "<library_images>" + images + "</library_images><library_effects>" + effects +
           "</library_effects><library_materials>" + materials + "</library_materials>";
}

// The effect is referenced as a "#" fragment, so an effect id "x" produces url "#x". LibraryErrors
// expects that text in its message.
std::string Material(const std::string& id, const std::string& effect) {
    return "<material id=\"" + id + "\"><instance_effect url=\"#" + effect + "\"/></material>";
}

// Fixture helpers that look up what a read put into the manager, and read property values with
// sentinels so that unset values stand out.
class ColladaMaterialTest : public ColladaReaderTest {
protected:
    // The first material object of that class named so.
    KDuzSurfaceMaterial* Find(const KClassId& id, const char* name) {
        // A linear scan over every object of the class. The dynamic_cast skips objects that are
        // not surface materials, and the first name match wins; nullptr means no such material
        // exists.
        for (int i = 0; i < manager->GetObjectCount(id); ++i) {
            auto* material = dynamic_cast<KDuzSurfaceMaterial*>(manager->GetObject(id, i));
            if (material != nullptr && std::string(material->GetName()) == name) return material;
        }
        return nullptr;
    }
    // Indexes textures in the manager's order. It yields nullptr when the object at that index is
    // not a KDuzTexture, so callers compute the index from a count taken before the read.
    KDuzTexture* Texture(int index) {
        return dynamic_cast<KDuzTexture*>(manager->GetObject(KDuzTexture::ClassId(), index));
    }
    static std::vector<double> Get3(KDuzProperty property) {
        // The -9 seed makes a property that does not fill the buffer show up as -9 in the
        // comparison, rather than as an indeterminate value.
        double v[3] = {-9, -9, -9};
        property.GetValue(v, eValueKindDouble3);
        return {v[0], v[1], v[2]};
    }
    static double Get1(KDuzProperty property) {
        // Same -9 sentinel as Get3, for a single double.
        double v = -9;
        property.GetValue(&v, eValueKindDouble);
        return v;
    }
};

TEST_F(ColladaMaterialTest, ShaderClassAndParameterMap) {
    // Three shader spellings are tested. "PHONG" must give a Phong material and "Lambert" a
    // Lambert one, while "blinn" must give a material of the base class whose shading model string
    // is "blinn". The capitalised "Diffuse" element is a name the reader does not know.
    ASSERT_TRUE(Read(Doc(Libraries(
        Effect("ph", "PHONG",
               "<diffuse><color>0.5 0.25 2 0.5</color></diffuse><specular><color>0.1 0.2 0.3</color></specular>"
               "<shininess><float>20</float></shininess><reflective><color>1 0 0</color></reflective>"
               "<reflectivity><float>0.5</float></reflectivity><transparent><color>0 1 0</color></transparent>"
               "<transparency><float>0.25</float></transparency><index_of_refraction><float>1.3</float>"
               "</index_of_refraction><Diffuse><color>0 0 0</color></Diffuse>") +
            Effect("la", "Lambert",
                   "<ambient><color/></ambient><specular><color>1 1 1</color></specular>"
                   "<transparent><color>0 0 1</color></transparent>") +
            Effect("bl", "blinn",
                   "<specular><color>2 -1 0.5</color></specular><shininess><float>8</float></shininess>"
                   "<transparent><color>0 0 1</color></transparent><transparency><float>0.5</float>"
                   "</transparency>"),
        Material("mph", "ph") + Material("mla", "la") + Material("mbl", "bl")) +
        ShowingMaterials({"mph", "mla", "mbl"}))))
        << AllSaid();

    auto* phong = dynamic_cast<KDuzSurfacePhong*>(Find(KDuzSurfacePhong::ClassId(), "mph"));
    ASSERT_NE(phong, nullptr);
    // The alpha 0.5 is not part of the triple, and the component 2 stays above 1: diffuse colour
    // is not clamped, unlike blinn's specular.
    EXPECT_EQ(Get3(phong->GetDiffuseColor()), (std::vector<double>{0.5, 0.25, 2}));   // kept as read
    // No diffuse factor is given in the document, so this 1.0 is the value the reader sets itself.
    EXPECT_EQ(Get1(phong->GetDiffuseFactor()), 1.0);
    EXPECT_EQ(Get1(phong->GetShininessExponent()), 20.0);
    EXPECT_EQ(Get3(phong->GetReflectionColor()), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(Get1(phong->GetReflectionFactor()), 0.5);
    EXPECT_EQ(Get3(phong->GetTransparentColor()), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(Get1(phong->GetTransparencyFactor()), 0.25);

    auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(Find(KDuzSurfaceLambert::ClassId(), "mla"));
    ASSERT_NE(lambert, nullptr);
    // Lambert must not be a subclass of Phong here, so Phong-only parameters cannot be hiding on
    // it.
    EXPECT_FALSE(lambert->Is(KDuzSurfacePhong::ClassId()));
    // The empty <color/> under ambient yields white, 1 1 1, not zeros. Lambert's specular colour
    // is not checked.
    EXPECT_EQ(Get3(lambert->GetAmbientColor()), (std::vector<double>{1, 1, 1}));   // empty colour: white
    EXPECT_EQ(Get3(lambert->GetTransparentColor()), (std::vector<double>{0, 0, 1}));

    // Looked up through the base class id, because blinn is not expected to map to Phong or
    // Lambert.
    KDuzSurfaceMaterial* blinn = Find(KDuzSurfaceMaterial::ClassId(), "mbl");
    ASSERT_NE(blinn, nullptr);
    KString model;
    blinn->GetShadingModel().GetValue(&model, eValueKindString);
    EXPECT_EQ(model, "blinn");
    // Each component is clamped into [0, 1]: 2 becomes 1, -1 becomes 0, and 0.5 is kept.
    EXPECT_EQ(Get3(blinn->FindProperty("SpecularColor")), (std::vector<double>{1, 0, 0.5}));   // clamped
    EXPECT_EQ(Get1(blinn->FindProperty("ShininessExponent")), 8.0);
    EXPECT_EQ(Get1(blinn->FindProperty("TransparencyFactor")), 0.5);

    // Exactly one warning is expected, since only the Phong effect carries index_of_refraction.
    EXPECT_EQ(CountSaid("Material parameter not supported: index_of_refraction"), 1);
    // Only the blinn effect should produce this warning. Phong and Lambert take a transparent
    // colour, as the checks above show.
    EXPECT_TRUE(Said("Warning: Material parameter not supported: transparent"));   // blinn
    EXPECT_FALSE(Said("Diffuse"));   // unknown names pass silently
}

// Values a document leaves out (a colour under a texture, an ambient never
// given) read as every number read does, in single precision: written
// again and read back, they do not change.
TEST_F(ColladaMaterialTest, ValuesTheDocumentLeavesOutReadBackUnchanged) {
    // The diffuse slot holds a texture, so the document gives no diffuse colour.
    const std::string textured = "<diffuse><texture texture=\"img\" texcoord=\"uv\"/></diffuse>";
    ASSERT_TRUE(Read(Doc(Libraries(Effect("ph", "phong", textured) + Effect("la", "lambert", ""),
                                   Material("mph", "ph") + Material("mla", "la"),
                                   "<image id=\"img\"><init_from>./a.png</init_from></image>") +
                         ShowingMaterials({"mph", "mla"}))))
        << AllSaid();
    // Walks both shaders so that every built-in property's default is checked for each class.
    for (const auto& [kind, name] : {std::pair{KDuzSurfacePhong::ClassId(), "mph"},
                                     std::pair{KDuzSurfaceLambert::ClassId(), "mla"}}) {
        SCOPED_TRACE(name);
        const KDuzSurfaceMaterial* material = Find(kind, name);
        ASSERT_NE(material, nullptr);
        // Both the triple and the single accessor are checked for every built-in. A value that
        // ColladaToSingle leaves unchanged survives being written again and read back.
        for (int id = 0; id < material->GetBuiltInCount(); ++id) {
            SCOPED_TRACE(KDuzSurfaceMaterial::GetBuiltInName(id));
            const auto property = static_cast<EDuzMaterialProperty>(id);
            const auto triple = material->GetBuiltInDouble3(property);
            const double single = material->GetBuiltInDouble(property);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(ColladaToSingle(triple[k]), triple[k]);
            EXPECT_EQ(ColladaToSingle(single), single);
        }
    }
}

TEST_F(ColladaMaterialTest, ImagePathsAndTextureExtras) {
    // A relative reference is the document's: taken from its folder.
    const std::string beside = folder.string() + "/maps/a.png";
    // "../" resolves against the folder above the document's folder.
    const std::string above = folder.parent_path().string() + "/maps/a.png";
    struct Case {
        const char* initFrom;
        std::string fileName;
        bool warns;
    };
    const Case cases[] = {
        {"file:///C|/maps/a.png", "C:/maps/a.png", false},
        {"file:///data/maps/a.png", "/data/maps/a.png", false},
        // A host: another machine's file (this was read as a folder
        // "maps" beside the document).
        {"file://maps/a.png", "//maps/a.png", false},
        {"./maps/a.png", beside, false},
        {"../maps/a.png", above, false},
        {"maps/a.png", beside, true},
        // References are URIs: percent-escapes stand for their bytes.
        {"./m%61ps/%61.png", beside, false},
        {"./my%20maps/a%25b.png", folder.string() + "/my maps/a%b.png", false},
        {"file:///data/my%20maps/a.png", "/data/my maps/a.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initFrom);
        // A fresh scene per case keeps Node("shown") unambiguous. Textures stay in the shared
        // manager across cases, hence the count taken before each read.
        scene = KDuzScene::Create(manager, "");
        const int before = manager->GetObjectCount(KDuzTexture::ClassId());
        // The MAYA extra sets wrapU to "false", wrapV to "TRUE" (mixed case), blend_mode to "Add",
        // and mirrorU, which is not supported.
        ASSERT_TRUE(Read(Doc(Libraries(
            Effect("fx", "lambert",
                   "<diffuse><texture texture=\"img\" texcoord=\"anything\"><extra><technique profile=\"MAYA\">"
                   "<wrapU>false</wrapU><wrapV>TRUE</wrapV><blend_mode>Add</blend_mode><mirrorU>1</mirrorU>"
                   "</technique></extra></texture></diffuse>"),
            Material("m", "fx"), std::string("<image id=\"img\"><init_from>") + c.initFrom + "</init_from></image>") +
            ShowingMaterials({"m"}))))
            << AllSaid();
        EXPECT_EQ(Said("does not begin with"), c.warns);
        // The reference's texture, which the mesh holds (the image's own
        // does not stay).
        ASSERT_EQ(manager->GetObjectCount(KDuzTexture::ClassId()), before + 1);
        // The new texture sits at index "before" because the count grew by exactly one.
        KDuzTexture* texture = Texture(before);
        const KDuzLayerElementTexture* held =
            dynamic_cast<KDuzMesh*>(Node("shown")->GetMesh())->GetLayer(0)->GetTextures();
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(held->GetDirectArray().GetCount(), 1);
        // The mesh's layer must hold the very texture object created by this read, not a copy.
        EXPECT_EQ(held->GetDirectArray()[0], texture);
        EXPECT_EQ(std::string(texture->GetFileName()), c.fileName);
        // The expected values are what the reader produces from "false", "TRUE" and "Add"; any
        // change to that mapping shows up here.
        EXPECT_EQ(texture->GetWrapModeU(), 1);
        EXPECT_EQ(texture->GetWrapModeV(), 0);
        EXPECT_EQ(texture->GetBlendMode(), 1);
        EXPECT_TRUE(Said("Warning: this texture parameter not supported: mirrorU"));
    }
}

TEST_F(ColladaMaterialTest, TexturesBindToTheFirstMaterialOfTheirEffect) {
    // One triangle over vertices 0 1 2. It is reused so the mesh gets two single-polygon
    // primitives, one per material.
    const std::string tri = "<input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p>";
    // Both materials share one effect. Its specular slot also references "nothere", which has no
    // image. Symbol "third" is bound to "#first", but no triangles use it, which triggers a
    // warning.
    ASSERT_TRUE(Read(Doc(
        Libraries(Effect("fx", "phong",
                         "<diffuse><texture texture=\"img\"/></diffuse>"
                         "<specular><texture texture=\"img\"/><texture texture=\"nothere\"/></specular>"),
                  Material("first", "fx") + Material("second", "fx"),
                  "<image id=\"img\"><init_from>./a.png</init_from></image>") +
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array>0 0 0 1 0 0 0 1 0"
        "</float_array><technique_common><accessor count=\"3\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles material=\"first\">" + tri + "</triangles><triangles material=\"second\">" + tri +
        "</triangles></mesh></geometry></library_geometries>" +
        Scene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>"
              "<instance_material symbol=\"first\" target=\"#first\"/>"
              "<instance_material symbol=\"second\" target=\"#second\"/>"
              "<instance_material symbol=\"third\" target=\"#first\"/>"
              "</technique_common></bind_material></instance_geometry></node>"))))
        << AllSaid();
    // The missing image drops only that one texture; the effect and its other textures are still
    // read.
    EXPECT_TRUE(Said("Warning: Image not found: nothere. The texture is not read."));   // the effect is read all the same
    EXPECT_TRUE(Said("Warning: material of symbol third not found for node n"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("n")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    // Only the two materials used by primitives appear. The second is checked only for its Phong
    // class.
    ASSERT_EQ(materials->GetDirectArray().Count(), 2);
    EXPECT_STREQ(materials->GetDirectArray()[0]->GetName(), "first");
    EXPECT_TRUE(materials->GetDirectArray()[1]->Is(KDuzSurfacePhong::ClassId()));
    // The effect fills these two texture channels, and each must carry per-polygon indices.
    for (int channel : {3, 15}) {
        SCOPED_TRACE(channel);
        const KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTexturesOfType(channel);
        ASSERT_NE(textures, nullptr);
        EXPECT_EQ(textures->GetMappingMode(), KDuzLayerElement::eByPolygon);
        // One index per polygon. The polygon of "first" points at texture 0, and the polygon of
        // "second" gets -1 because textures bind only to the first material of their effect.
        ASSERT_EQ(textures->GetIndexArray().Count(), 2);
        EXPECT_EQ(textures->GetIndexArray()[0], 0);
        EXPECT_EQ(textures->GetIndexArray()[1], -1);   // the second material got no bindings
    }
}

// The shape other tools write: geometries before materials, primitives
// named by the material's id, textures through a sampler, and images
// declared in the effect or its profile. A texture takes the image's name,
// or its id when it has none.
TEST_F(ColladaMaterialTest, TexturesOfMaterialsNamedByIdAndImagesInsideTheEffect) {
    // The technique's texture names the sampler sid "samp". The sampler points at surface "surf",
    // whose init_from names image "img", so the reader must follow two hops to reach the image.
    const std::string sampler =
        "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>";
    const std::string image = "<image id=\"img\"><init_from>./tex/a.png</init_from></image>";
    // texcoord "UV0" is tied to TEXCOORD set 0 by the bind_vertex_input in the scene below.
    const std::string technique =
        "<technique sid=\"t\"><phong><diffuse><texture texture=\"samp\" texcoord=\"UV0\"/></diffuse></phong>"
        "</technique>";
    const std::string named = "<image id=\"img\" name=\"Bark\"><init_from>./tex/a.png</init_from></image>";
    struct Case {
        const char* where;
        std::string effect;
        std::string images;
        const char* texture;
    };
    // The cases vary where the image is declared: profile, effect or library. The expected texture
    // name is the image's name attribute when present, otherwise its id.
    const Case cases[] = {
        {"image in the profile", "<effect id=\"fx\"><profile_COMMON>" + image + sampler + technique +
                                     "</profile_COMMON></effect>", "", "img"},
        {"image in the effect", "<effect id=\"fx\">" + image + "<profile_COMMON>" + sampler + technique +
                                    "</profile_COMMON></effect>", "", "img"},
        {"image in the library", "<effect id=\"fx\"><profile_COMMON>" + sampler + technique +
                                     "</profile_COMMON></effect>", image, "img"},
        {"named image in the profile", "<effect id=\"fx\"><profile_COMMON>" + named + sampler + technique +
                                           "</profile_COMMON></effect>", "", "Bark"},
        {"named image in the library", "<effect id=\"fx\"><profile_COMMON>" + sampler + technique +
                                           "</profile_COMMON></effect>", named, "Bark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        scene = KDuzScene::Create(manager, "");
        // Two inputs at offsets 0 and 1, so <p> lists vertex/uv index pairs: (0,0) (1,1) (2,2).
        const std::string tri = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/>"
                                "<p>0 0 1 1 2 2</p>";
        // The geometry library comes before the images and materials, and the primitive's material
        // attribute is the material id "mat" itself, not an instance symbol.
        ASSERT_TRUE(Read(Doc(
            "<library_effects>" + c.effect + "</library_effects>" +
            "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array count=\"9\">"
            "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor count=\"3\" stride=\"3\"/>"
            "</technique_common></source><source id=\"uv\"><float_array count=\"6\">0 0 1 0 0 1</float_array>"
            "<technique_common><accessor count=\"3\" stride=\"2\"/></technique_common></source>"
            "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
            "<triangles material=\"mat\" count=\"1\">" + tri + "</triangles></mesh></geometry></library_geometries>" +
            (c.images.empty() ? "" : "<library_images>" + c.images + "</library_images>") +
            "<library_materials>" + Material("mat", "fx") + "</library_materials>" +
            Scene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>"
                  "<instance_material symbol=\"mat\" target=\"#mat\"><bind_vertex_input semantic=\"UV0\" "
                  "input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>"
                  "</technique_common></bind_material></instance_geometry></node>"))))
            << AllSaid();
        // Failing this means one of the three image locations was not searched.
        EXPECT_FALSE(Said("Image not found")) << AllSaid();
        auto* mesh = dynamic_cast<KDuzMesh*>(Node("n")->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        EXPECT_STREQ(mesh->GetLayer(0)->GetMaterials()->GetDirectArray()[0]->GetName(), "mat");
        const KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTexturesOfType(3);
        ASSERT_NE(textures, nullptr);
        ASSERT_EQ(textures->GetDirectArray().Count(), 1);
        // The absolute path is resolved against the document's folder, while the relative name
        // drops the leading "./".
        EXPECT_EQ(std::string(textures->GetDirectArray()[0]->GetFileName()), folder.string() + "/tex/a.png");
        EXPECT_STREQ(textures->GetDirectArray()[0]->GetRelativeFileName(), "tex/a.png");
        EXPECT_STREQ(textures->GetDirectArray()[0]->GetName(), c.texture);
        ASSERT_EQ(textures->GetIndexArray().Count(), 1);
        // A single polygon, bound to texture 0.
        EXPECT_EQ(textures->GetIndexArray()[0], 0);
    }
}

TEST_F(ColladaMaterialTest, LibraryErrors) {
    struct Case {
        std::string libraries;
        const char* said;
    };
    // Each case is a malformed library that must make the read fail. The empty profile_COMMON also
    // fails, but no message is pinned for it, so its said pointer is nullptr.
    const Case cases[] = {
        {Libraries("", "", "<image id=\"i\"/>"), "ERROR: Image i has no input file."},
        {Libraries("<effect id=\"e\"/>", ""), "ERROR: no common profile found for library e"},
        {Libraries("<effect id=\"e\"><profile_COMMON/></effect>", ""), nullptr},
        {Libraries(Effect("e", "phong", ""), "<material id=\"m\"/>"), "ERROR: no instance effect found for library m"},
        {Libraries(Effect("e", "phong", ""), Material("m", "x")), "ERROR: Effect not found: #x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraries);
        // Every case must fail, whether or not a message is checked.
        EXPECT_FALSE(Read(Doc(c.libraries)));
        if (c.said != nullptr) {
            EXPECT_TRUE(Said(c.said)) << AllSaid();
        }
    }
}

// The read connects the materials of every mesh the scene shows to the
// nodes showing it, those it found in the scene too; a document without
// materials skips that pass only when the scene held no geometry.
TEST_F(ColladaMaterialTest, MaterialsOfMeshesAlreadyInTheSceneAreConnected) {
    // Sets up a node showing a mesh before the read. The mesh's material layer lists Red in its
    // direct array with no index entries, and nothing connects Red to the node yet.
    KDuzNode* held = KDuzNode::Create(manager, "held");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->CreateLayer();
    KDuzSurfaceLambert* red = KDuzSurfaceLambert::Create(manager, "Red");
    KDuzLayerElementMaterial* materials = KDuzCreateLayerElementMaterial(manager, "");
    materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    materials->GetDirectArray().Add(red);
    mesh->GetLayer(0)->SetMaterials(materials);
    held->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(held);
    // This precondition shows that the connection checked after the read is the read's work.
    ASSERT_FALSE(held->IsConnectedSrcObject(red));
    // The document has one empty node and no materials. Because the scene already holds geometry,
    // the connecting pass must still run.
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"n\"/>"))));
    EXPECT_TRUE(held->IsConnectedSrcObject(red));
    // Red must also be connected to the fixture's scene as its first scene destination.
    EXPECT_EQ(red->GetDstObject(KDuzScene::ClassId(), 0), scene);
}

}  // namespace
}  // namespace colladatest
