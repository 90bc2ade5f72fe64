/*
 * Tests for the version-6 material, texture, video and pose readers. Each test opens a record
 * through the fixture and calls the reader with Context(). Some tests first replace the context's
 * readProperties60 or findObject callback, so that they control what the property block yields or
 * which objects a name resolves to. One test writes a project through the field writer to check
 * Content extraction. The last test runs KDuz6ReadPlainMaterialBlock against the reader's
 * ReadProperties60 on ASCII and binary files, and compares results through the text that Peek and
 * Describe produce.
 */
#include "KDuzReaderDuz6RecordsTestSupport.h"

#include <iterator>
#include <vector>

#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"

namespace duzsdk {
namespace {

using Duz6Materials = Duz6RecordTest;

// Reads the ShadingModel property as a string, for comparison with KString.
KString ShadingModelOf(KDuzSurfaceMaterial* material)
{
    KString value;
    material->GetShadingModel().GetValue(&value, eValueKindString);
    return value;
}

TEST_F(Duz6Materials, ClassFollowsShadingModel)
{
    struct Case {
        const char* subType;
        const char* body;
        const char* model;
        int kind;  // 2 phong, 1 lambert, 0 plain
    };
    // The material class follows the subType. When the subType is empty, ShadingModel decides, and
    // with neither given the default is Phong. The model text is kept as written: "phong" stays
    // lower case and still yields the Phong class. "Blinn" yields the plain material class.
    const Case cases[] = {
        {"", "", "Phong", 2},
        {"phong", "", "phong", 2},
        {"", "ShadingModel: \"LAMBERT\"\n", "LAMBERT", 1},
        {"Blinn", "", "Blinn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        TearDown();
        SetUp();
        // Every body ends with MultiLayer: 1, which each case then checks.
        Open(std::string("Material: \"Material::M\", \"\" {\n") + c.body + "MultiLayer: 1\n}", "Material");
        KDuzSurfaceMaterial* material = KDuz6ReadMaterial(Context(), "M", c.subType);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "M");
        EXPECT_EQ(ShadingModelOf(material), KString(c.model));
        // Phong is tested with Is(), while Lambert is tested by exact class id, which holds only
        // for kind 1.
        EXPECT_EQ(material->Is(KDuzSurfacePhong::ClassId()), c.kind == 2);
        EXPECT_EQ(material->GetClassId() == KDuzSurfaceLambert::ClassId(), c.kind == 1);
        bool multiLayer = false;
        material->GetMultiLayer().GetValue(&multiLayer, eValueKindBool);
        EXPECT_TRUE(multiLayer);
    }
}

TEST_F(Duz6Materials, OldMaterialsCarryOpacity)
{
    for (int version : {101, 102}) {
        SCOPED_TRACE(version);
        TearDown();
        SetUp();
        Open("Material: \"Material::M\", \"\" {\nVersion: " + std::to_string(version) + "\n}", "Material");
        KDuz6RecordContext context = Context();
        // Stands for the property block reader: an old-style "opacity".
        context.readProperties60 = [](KDuzObject* object, std::span<const char* const>) {
            KDuzProperty opacity =
                KDuzProperty::Create(object, "opacity", PropertyDataTypeTableGet(eValueKindDouble));
            const double value = 0.25;
            opacity.SetValue(&value, eValueKindDouble);
            KDuzProperty diffuse =
                KDuzProperty::Create(object, "Diffuse", PropertyDataTypeTableGet(eValueKindDouble3));
            const duzVectorTemplate3<double> rgb(0.1, 0.2, 0.3);
            diffuse.SetValue(&rgb, eValueKindDouble3);
            return true;
        };
        auto* lambert = static_cast<KDuzSurfaceLambert*>(KDuz6ReadMaterial(context, "M", "Lambert"));
        ASSERT_NE(lambert, nullptr);
        if (version == 101) {
            // For version 101, an opacity of 0.25 becomes a transparency factor of 1 - 0.25 =
            // 0.75, and the Diffuse triple becomes the diffuse colour.
            EXPECT_DOUBLE_EQ(lambert->GetTransparencyFactor().GetDouble(), 0.75);
            EXPECT_DOUBLE_EQ(lambert->GetDiffuseColor().GetDouble3()[1], 0.2);
        } else {
            // For version 102 the old opacity is not converted, and the transparency factor stays
            // 0.
            EXPECT_DOUBLE_EQ(lambert->GetTransparencyFactor().GetDouble(), 0.0);
        }
    }
}

// The flat copies a writer adds beside the colours go, however many the
// file holds; other properties, and user ones of those names, stay.
TEST_F(Duz6Materials, FlatCopiesAreDroppedAndOtherPropertiesStay)
{
    // A property the fake block reader creates: its name, and whether it carries the user flag.
    struct Made {
        const char* name;
        bool user;
    };
    struct Case {
        std::vector<Made> made;
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    };
    // made lists what the block yields. gone must be absent afterwards and kept must be present.
    // In the third case both Diffuse copies go, while the user-flagged Opacity stays.
    const Case cases[] = {
        {{}, {"Diffuse", "Opacity"}, {}},
        {{{"Own", false}}, {}, {"Own"}},
        {{{"Diffuse", false}, {"Diffuse", false}, {"Opacity", true}}, {"Diffuse"}, {"Opacity"}},
        {{{"Own", false}, {"Reflectivity", false}}, {"Reflectivity"}, {"Own"}},
    };
    for (const Case& c : cases) {
        // The made counts 0, 1, 3 and 2 tell the cases apart in failure messages.
        SCOPED_TRACE(c.made.size());
        TearDown();
        SetUp();
        Open("Material: \"Material::M\", \"\" {\nVersion: 102\n}", "Material");
        KDuz6RecordContext context = Context();
        // Stands for the property block reader.
        context.readProperties60 = [&c](KDuzObject* object, std::span<const char* const>) {
            for (const Made& made : c.made) {
                KDuzProperty property =
                    KDuzProperty::Create(object, made.name, PropertyDataTypeTableGet(eValueKindDouble));
                // Sets or clears kDuzPropertyUser depending on the case.
                property.ModifyFlag(kDuzPropertyUser, made.user);
            }
            return true;
        };
        KDuzSurfaceMaterial* material = KDuz6ReadMaterial(context, "M", "Phong");
        ASSERT_NE(material, nullptr);
        for (const char* name : c.gone)
            EXPECT_FALSE(material->FindProperty(name).IsValid()) << name;
        for (const char* name : c.kept)
            EXPECT_TRUE(material->FindProperty(name).IsValid()) << name;
        // The count must equal a new Phong's count plus the kept names, so no dropped copy may
        // leave any property behind.
        EXPECT_EQ(material->GetPropertyCount(),
                  KDuzSurfacePhong::Create(manager, "fresh")->GetPropertyCount() + static_cast<int>(c.kept.size()));
    }
}

TEST_F(Duz6Materials, TextureFields)
{
    Open("Texture: \"Texture::T\", \"TextureVideoClip\" {\n"
         "TextureName: \"Texture::Wood\"\nFileName: \"/tmp/wood.bmp\"\nRelativeFilename: \"wood.bmp\"\n"
         "Media: \"Video::WoodClip\"\nModelUVTranslation: 0.5,0.25\nModelUVScaling: 2,3\n"
         "Texture_Alpha_Source: \"Alpha_Black\"\nCropping: 1,2,3,4\n}",
         "Texture");
    KDuzTexture* texture = KDuzTexture::Create(manager, "T");
    EXPECT_TRUE(KDuz6ReadTexture(Context(), texture));
    // The "Texture::" part of TextureName is dropped, and likewise "Video::" from Media.
    EXPECT_STREQ(texture->GetName(), "Wood");
    EXPECT_STREQ(texture->GetFileName(), "/tmp/wood.bmp");
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.bmp");
    EXPECT_STREQ(texture->GetMediaName(), "WoodClip");
    // "Alpha_Black" is read as alpha source 2.
    EXPECT_EQ(texture->GetAlphaSource(), 2);
    double u = 0, v = 0;
    texture->GetModelUVScaling(u, v);
    EXPECT_EQ(v, 3.0);
    // The first and fourth values trade places between file and texture.
    EXPECT_EQ(texture->GetFirstCropping(), 4);
    EXPECT_EQ(texture->GetSecondCropping(), 2);
    EXPECT_EQ(texture->GetThirdCropping(), 3);
    EXPECT_EQ(texture->GetFourthCropping(), 1);
}

TEST_F(Duz6Materials, TextureAlphaSourceIsExact)
{
    Open("Texture: \"Texture::T\", \"\" {\nTexture_Alpha_Source: \"rgb_intensity\"\n}", "Texture");
    KDuzTexture* texture = KDuzTexture::Create(manager, "T");
    // The value is preset so that the 0 checked afterwards shows the reader overwrote it: the
    // lower-case "rgb_intensity" is not matched as a spelled name.
    texture->SetAlphaSource(2);
    KDuz6ReadTexture(Context(), texture);
    EXPECT_EQ(texture->GetAlphaSource(), 0);
}

TEST_F(Duz6Materials, VideoFields)
{
    Open("Video: \"Video::V\", \"Clip\" {\nUseMipMap: 1\nVersion: 101\nOriginalFormat: 1\n"
         "OriginalFilename: \"orig.bmp\"\nFilename: \"/data/clip.bmp\"\nRelativeFilename: \"clip.bmp\"\n}",
         "Video");
    KDuzVideo* video = KDuzVideo::Create(manager, "V");
    EXPECT_TRUE(KDuz6ReadVideo(Context(), video));
    EXPECT_TRUE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFilename(), "orig.bmp");
    EXPECT_STREQ(video->GetFileName(), "/data/clip.bmp");
    EXPECT_STREQ(video->GetRelativeFileName(), "clip.bmp");
}

TEST_F(Duz6Materials, PoseAddsNamedNodesUpToItsCount)
{
    Open("Pose: \"Pose::P\", \"BindPose\" {\nNbPoseNodes: 2\n"
         "PoseNode:  {\n  Node: \"Model::A\"\n  Matrix: 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1\n  Local: 1\n}\n"
         "PoseNode:  {\n  Node: \"Model::Missing\"\n}\n"
         "PoseNode:  {\n  Node: \"Model::B\"\n}\n}",
         "Pose");
    KDuzNode* a = KDuzNode::Create(manager, "A");
    KDuzNode* b = KDuzNode::Create(manager, "B");
    KDuz6RecordContext context = Context();
    // Resolves names by the full "Model::" form. "Model::Missing" resolves to null.
    context.findObject = [&](const char* name) -> KDuzObject* {
        const KString full(name);
        return full == KString("Model::A") ? a : full == KString("Model::B") ? b : nullptr;
    };
    KDuzPose* pose = KDuzPose::Create(manager, "P");
    EXPECT_TRUE(KDuz6ReadPose(context, pose, false));
    // NbPoseNodes caps reading at two nodes. The unresolved second node uses up one of them, so B,
    // the third, is never reached and only A is added.
    ASSERT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), a);
    // Element 12 of the stored matrix holds the 5 from the thirteenth value written.
    EXPECT_EQ(pose->GetMatrix(0).Data()[12], 5.0);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
}

}  // namespace
}  // namespace duzsdk

namespace duzsdk {
namespace {

TEST_F(Duz6Materials, VideoContentIsExtracted)
{
    const std::string bytes = "not really an image";
    {
        // Scoped so that the writer is closed and destroyed before the same path is reopened for
        // reading.
        KDuz writer;
        ASSERT_TRUE(writer.ProjectCreateFile(path.string().c_str(), true, false));
        writer.FieldWriteBegin("Video");
        writer.FieldWriteString("Video::V");
        writer.FieldWriteString("Clip");
        writer.FieldWriteBlockBegin();
        writer.FieldWriteBegin("Filename");
        writer.FieldWriteString("/no/such/folder/clip.png");
        writer.FieldWriteEnd();
        writer.FieldWriteBegin("RelativeFilename");
        writer.FieldWriteString("clip.png");
        writer.FieldWriteEnd();
        writer.FieldWriteBegin("Content");
        // The Content field carries the bytes raw, with their exact length; nothing checks them as
        // an image.
        writer.FieldWriteRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
        writer.FieldWriteEnd();
        writer.FieldWriteBlockEnd();
        writer.FieldWriteEnd();
        writer.FinishBeforeClose();
        writer.ProjectClose();
    }
    // Reopens the written project and enters the Video block, which is where KDuz6ReadVideo
    // expects to start.
    ASSERT_TRUE(file.ProjectOpen(path.string().c_str())) << file.GetLastErrorString();
    ASSERT_TRUE(file.FieldReadBegin("Video"));
    ASSERT_TRUE(file.FieldReadBlockBegin());
    KDuzVideo* video = KDuzVideo::Create(manager, "V");
    EXPECT_TRUE(KDuz6ReadVideo(Context(), video));
    const std::string extracted = video->GetFileName();
    // The stored Filename names a folder that does not exist. The video must end up pointing at
    // the extracted copy instead.
    EXPECT_NE(extracted, "/no/such/folder/clip.png");
    // The extracted file keeps the file name "clip.png".
    EXPECT_EQ(std::filesystem::path(extracted).filename(), "clip.png");
    std::ifstream in(extracted, std::ios::binary);
    const std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copy, bytes);
    // Extracted into the file's own media folder, which goes with the file.
    const std::filesystem::path folder = std::filesystem::path(extracted).parent_path();
    ASSERT_EQ(folder.extension(), ".fbm");
    // The extracted folder is left on disk by the read, so the test removes it.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace duzsdk

#include "sdk/duz/KDuzReaderDuz6.h"
#include "tests/support/DuzAsciiToBinary.h"
#include "tests/support/MaterialHandles.h"

#include <cstdio>

namespace duzsdk {
namespace {

// A property's value as text, bit for bit.
std::string ValueText(const KDuzProperty& property)
{
    // Strings are returned as their text. Every other value is read into four doubles that start
    // at 0, so unused slots print as zero.
    const int kind = property.GetValueKind();
    if (kind == eValueKindString)
        return property.GetString().Buffer();
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    // Any kind other than Double3, a bool for instance, is asked for as a single double.
    property.GetValue(values, kind == eValueKindDouble3 ? eValueKindDouble3 : eValueKindDouble);
    std::string text;
    for (double value : values) {
        char buffer[32];
        // %a prints each double exactly in hexadecimal, for example 0.5 as 0x1p-1, so two texts
        // match only when the bits match.
        std::snprintf(buffer, sizeof buffer, "%a ", value);
        text += buffer;
    }
    return text;
}

// What a material shows without making anything: its properties' names,
// types, flags and values as a reader finds them.
std::string Peek(const KDuzSurfaceMaterial* material)
{
    // Reads each property by index through GetPropertyFacts and ReadPropertyValue. Values go
    // through std::to_string, which rounds to six decimals.
    std::string text = "made: " + duztest::MadeBuiltIns(material) + "\n";
    for (int i = 0; i < material->GetPropertyCount(); ++i) {
        PropertyDataType type;
        unsigned flags = 0;
        material->GetPropertyFacts(i, type, flags);
        double values[4] = {0.0, 0.0, 0.0, 0.0};
        KString value;
        if (type.GetValueKind() == eValueKindString)
            material->ReadPropertyValue(i, &value, eValueKindString);
        else
            material->ReadPropertyValue(i, values, type.GetValueKind() == eValueKindDouble3 ? eValueKindDouble3
                                                                                          : eValueKindDouble);
        // Name, flags, string value, and then the four doubles, one line per property.
        text += std::string(material->GetPropertyNameAt(i)) + " " + std::to_string(flags) + " " + value.Buffer();
        for (double one : values)
            text += " " + std::to_string(one);
        text += "\n";
    }
    return text;
}

// What a material holds, handles made or not, then every property with its
// type, flags, value and the flags of the property it binds.
std::string Describe(KDuzSurfaceMaterial* material)
{
    // GetPropertyAt returns a handle for each property, which is why the test describes each
    // material only once.
    std::string text = "made: " + duztest::MadeBuiltIns(material) + "\n";
    for (int i = 0; i < material->GetPropertyCount(); ++i) {
        KDuzProperty property = material->GetPropertyAt(i);
        // The bound property's flags, or -1 when there is no bound property.
        const KProperty* bound = property.GetBoundProperty();
        text += std::string(property.GetName()) + " " + property.GetDataType().GetName() + " " +
                std::to_string(property.GetFlags()) + " " + ValueText(property) + " " +
                std::to_string(bound != nullptr ? bound->GetPropertyFlags() : -1) + "\n";
    }
    return text;
}

// A material's property block as a writer lays it out, and layouts the plain
// reading must hand back to the property block reader: each is read both
// ways, as ASCII and as binary, and must leave what the block reader leaves.
TEST_F(Duz6Materials, PlainBlockReadsAsTheBlockReaderReadsIt)
{
    // The Phong rows as a writer lays them out: the built-ins in order, all with no flag letter.
    const std::string phong =
        "Property: \"ShadingModel\", \"KString\", \"\", \"Phong\"\n"
        "Property: \"MultiLayer\", \"bool\", \"\",1\n"
        "Property: \"EmissiveColor\", \"ColorRGB\", \"\",0.5,0,0\n"
        "Property: \"EmissiveFactor\", \"double\", \"\",1\n"
        "Property: \"AmbientColor\", \"ColorRGB\", \"\",0.2,0.2,0.2\n"
        "Property: \"AmbientFactor\", \"double\", \"\",0.5\n"
        "Property: \"DiffuseColor\", \"ColorRGB\", \"\",0,0.5,0.25\n"
        "Property: \"DiffuseFactor\", \"double\", \"\",1\n"
        "Property: \"Bump\", \"Vector3D\", \"\",0,0,1\n"
        "Property: \"TransparentColor\", \"ColorRGB\", \"\",0,0,0\n"
        "Property: \"TransparencyFactor\", \"double\", \"\",0.125\n"
        "Property: \"SpecularColor\", \"ColorRGB\", \"\",0.2,0.2,0.2\n"
        "Property: \"SpecularFactor\", \"double\", \"\",1\n"
        "Property: \"ShininessExponent\", \"double\", \"\",20\n"
        "Property: \"ReflectionColor\", \"ColorRGB\", \"\",0,0,0.75\n"
        "Property: \"ReflectionFactor\", \"double\", \"\",1\n";
    // The seven flat copies a writer adds after the built-ins.
    const std::string copies = "Property: \"Emissive\", \"Vector3D\", \"\",0.5,0,0\n"
                               "Property: \"Ambient\", \"Vector3D\", \"\",0.2,0.2,0.2\n"
                               "Property: \"Diffuse\", \"Vector3D\", \"\",0,0.5,0.25\n"
                               "Property: \"Opacity\", \"double\", \"\",1\n"
                               "Property: \"Specular\", \"Vector3D\", \"\",0.2,0.2,0.2\n"
                               "Property: \"Shininess\", \"double\", \"\",20\n"
                               "Property: \"Reflectivity\", \"double\", \"\",0\n";
    // Everything before EmissiveFactor: the ShadingModel, MultiLayer and EmissiveColor rows.
    const std::string firstRows = phong.substr(0, phong.find("Property: \"EmissiveFactor\""));
    const std::string diffuse = "Property: \"DiffuseColor\", \"ColorRGB\", \"\",0,0.5,0.25\n";
    // The same rows, one value changed: rows of the same length as before.
    std::string otherValues = phong;
    // The first match is DiffuseColor's value, which becomes 0.75,0.5,0.25.
    otherValues.replace(otherValues.find("0,0.5,0.25"), 10, "0.75,0.5,0.25");
    // plain says whether KDuz6ReadPlainMaterialBlock should accept the rows.
    struct Case {
        const char* what;
        const char* shading;
        std::string rows;
        bool plain;
    };
    // Accepted cases keep the writer's order: a leading run of the model's built-in rows, then a
    // leading run of the copies, with no flag letter and with a value on every row. Each refused
    // case breaks this with a flag, a missing value, a repeated or user copy, a row out of place,
    // or a row the model lacks.
    const Case cases[] = {
        {"as written", "Phong", phong + copies, true},
        {"other values", "Phong", otherValues + copies, true},
        {"no copies", "Phong", phong, true},
        {"the first rows only", "Phong", firstRows + copies.substr(0, copies.find("Property: \"Ambient\"")), true},
        {"a Lambert's rows", "Lambert", phong.substr(0, phong.find("Property: \"SpecularColor\"")) + copies, true},
        {"no rows", "Phong", "", true},
        {"animatable", "Phong", firstRows + "Property: \"EmissiveFactor\", \"double\", \"A\",2\n", false},
        {"user", "Phong", firstRows + "Property: \"EmissiveFactor\", \"double\", \"U\",2\n", false},
        {"flag letter", "Phong", firstRows + "Property: \"EmissiveFactor\", \"double\", \"+\",2\n", false},
        {"no value", "Phong", firstRows + "Property: \"EmissiveFactor\", \"event\", \"\"\n", false},
        {"a copy twice", "Phong", phong + copies + "Property: \"Opacity\", \"double\", \"\",0.5\n", false},
        {"a user copy", "Phong", phong + "Property: \"Opacity\", \"double\", \"U\",0.5\n", false},
        {"out of order", "Phong", firstRows + diffuse, false},
        {"a built-in after a copy", "Phong", firstRows + copies + diffuse, false},
        {"a copy first", "Phong", copies + phong, false},
        {"a name of its own", "Phong", phong + "Property: \"Own\", \"double\", \"\",3\n", false},
        {"past a Lambert's rows", "Lambert", phong, false},
        {"a plain material's rows", "Blinn", phong.substr(0, phong.find("Property: \"EmissiveColor\"")), true},
        {"past a plain material's rows", "Blinn", firstRows, false},
    };
    // Rows kept from the binary files of every case so far (the files share
    // their byte order): a block read again, its rows found by their bytes,
    // gives what reading it gives, whatever the rows around them.
    KDuz6MaterialRows remembered;
    for (const Case& c : cases) {
        // Each case is read once from the ASCII text and once from its binary conversion.
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? " binary" : " ascii"));
            const std::string ascii = path.string() + "_ascii.duz";
            {
                std::ofstream out(ascii);
                // Wraps the rows in the header line, a Material block and a Properties60 block.
                out << "; DUZ 6.1.0 project file\nMaterial: \"Material::M\", \"\" {\nProperties60:  {\n" << c.rows
                    << "}\n}\n";
            }
            const std::string read = binary ? path.string() + "_binary.duz" : ascii;
            if (binary) {
                ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, read));
            }
            // Opens the file and steps inside the Material block, where the block readers start.
            KDuzReaderDuz6 reader(manager, nullptr);
            ASSERT_TRUE(reader.FileOpen(read.c_str()));
            KDuz& duz = *reader.GetFieldFile();
            ASSERT_TRUE(duz.ProjectOpenMainSection());
            ASSERT_TRUE(duz.FieldReadBegin("Material"));
            ASSERT_TRUE(duz.FieldReadBlockBegin());
            const std::string shading = c.shading;
            // Builds the material class for the case's shading: Phong, Lambert, or the plain class
            // for anything else.
            auto make = [&](const char* name) -> KDuzSurfaceMaterial* {
                if (shading == "Phong")
                    return KDuzSurfacePhong::Create(manager, name);
                if (shading == "Lambert")
                    return KDuzSurfaceLambert::Create(manager, name);
                return KDuzSurfaceMaterial::Create(manager, name);
            };
            // The same seven names as the copy rows, handed to ReadProperties60.
            const char* const copyNames[] = {"Emissive", "Ambient",   "Diffuse",     "Opacity",
                                             "Specular", "Shininess", "Reflectivity"};
            KDuzSurfaceMaterial* plain = make("M");
            KDuzSurfaceMaterial* fresh = make("M");
            // A refused block must leave the material exactly as a newly made one, according to
            // Peek. The block reader then reads into the same material with no rewind, so it must
            // be able to start from wherever the refusal left the file.
            EXPECT_EQ(KDuz6ReadPlainMaterialBlock(duz, plain), c.plain);
            if (!c.plain) {
                EXPECT_EQ(Peek(plain), Peek(fresh)) << "changed before it was handed back";
                EXPECT_TRUE(reader.ReadProperties60(plain, copyNames));
            }
            // The expected state comes from a separate material read by the block reader alone.
            duz.FieldReadRewind();
            KDuzSurfaceMaterial* general = make("M");
            EXPECT_TRUE(reader.ReadProperties60(general, copyNames));
            // Described once each: a description makes the handles it reads.
            const std::string expected = Describe(general);
            EXPECT_EQ(Describe(plain), expected);
            // remembered lives across all cases, in both ASCII and binary, so the second read of a
            // block can reuse rows stored by an earlier read.
            for (const char* pass : {"rows kept", "rows found"}) {
                SCOPED_TRACE(pass);
                duz.FieldReadRewind();
                KDuzSurfaceMaterial* again = make("M");
                // Passing remembered must not change the outcome: accepted blocks must describe as
                // expected, and refused ones must leave the material untouched.
                EXPECT_EQ(KDuz6ReadPlainMaterialBlock(duz, again, &remembered), c.plain);
                if (c.plain)
                    EXPECT_EQ(Describe(again), expected);
                else
                    EXPECT_EQ(Peek(again), Peek(fresh)) << "changed before it was handed back";
            }
            // In the ASCII pass both names refer to the same file, so the second remove finds
            // nothing to delete.
            reader.FileClose();
            std::filesystem::remove(ascii);
            std::filesystem::remove(read);
        }
    }
}

}  // namespace
}  // namespace duzsdk
