// Scenes written as Collada by our writer and read back by our reader.
#include <gtest/gtest.h>

#include <cfloat>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "support/SceneDump.h"
#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

// What a Collada round trip loses or changes by design, each with its
// reason: lines of the dump blocks whose header matches are left out of the
// comparison on both sides. A pattern is a list of alternatives split by
// "|"; one starting with "^" matches at the start, any other anywhere.
struct Loss {
    // Pattern tested against the current block's header, the last line that began with a
    // non-blank, after NameAttributes has normalised it.
    const char* header;
    // Pattern tested against each line of a block whose header matched, the header line included;
    // a line is dropped only when both patterns match.
    const char* line;
    // Kept for whoever reads the table; Comparable never reads it.
    const char* reason;
};
// Applied to both dumps alike, so a line dropped from one is dropped from the other; a new entry
// hides that difference in every test of this file.
const Loss kLosses[] = {
    {"^scene |^object KDuzScene |^object KDuzCameraSwitcher", "Camera Switcher|Camera_Switcher", "the scene's own camera switcher is in no file"},
    {"^scene ", "^  sceneInfo ", "the reader makes scene information from the document's asset"},
    {"^scene ", "^  currentTake ", "the reader puts animation into a take of its own, \"Take 001\""},
    {"^object KDuzNode ", "RotationActive|rotationActive=|^  limits R ", "the reader turns rotation on for the nodes it reads"},
    {"^object KDuzNode ", "^  src KDuzSurface", "the reader connects a mesh's materials to its node"},
    {"^object KDuzSurface", "^  dst KDuzNode ", "the reader connects a mesh's materials to its node"},
    {"^object KDuzCamera ",
     "\"AspectH\"|\"FilmWidth\"|\"FilmHeight\"|\"FilmAspectRatio\"|\"FilmFormatIndex\"|\"FocusDistance\"|^  camera ",
     "film sizes travel in centimetres cut after five decimals; format, focus and interest are the reader's own"},
    {"^scene ", "^  takeInfo ", "the reader describes its take \"Take 001\""},
    {"^object KDuzNode |^object KDuzScene ",
     "\"DefaultAttributeIndex\"|^  attributes default=|^  attribute 0 KDuzNull|^  src KDuzNull|^  src KDuzPose",
     "nodes without an attribute come back with a null attribute, and each skin with a bind pose"},
};

// Whole objects that only the read scene has.
const Loss kMadeByReader[] = {
    {"^object KDuzNode \"Camera Switcher\"|^object KDuzNode \"Camera_Switcher\"", "",
     "the scene's own camera switcher is in no file: a read leaves the one of its scene as it was"},
    {"^object KDuzSceneInfo", "", "the scene information made from the asset"},
    {"^object KDuzNull ", "", "the null attributes of nodes that had none"},
    {"^object KDuzPose ", "", "the bind pose of each skin"},
};

// Fields (up to the next blank) left out of the lines they are in.
struct LostField {
    // Pattern that picks the lines in which the field is cut.
    const char* line;
    // The field's name with its "="; Comparable looks for it after a blank, so a longer name that
    // merely ends in it is left alone.
    const char* field;
    const char* reason;
};
// Linear keys lose flags, tangent and data, step keys only flags and tangent; each cut runs from
// the blank before the field to the next blank.
const LostField kLostFields[] = {
    {"^  cluster mode=", "mode=", "the reader gives its clusters link mode 0"},
    {" interp=0x4 ", "flags=", "linear keys come back with user tangents holding the written slopes"},
    {" interp=0x4 ", "tangent=", "linear keys come back with user tangents holding the written slopes"},
    {" interp=0x4 ", "data=", "linear keys come back with user tangents holding the written slopes"},
    {" interp=0x2 ", "flags=", "step keys come back with user tangents, which a step does not use"},
    {" interp=0x2 ", "tangent=", "step keys come back with user tangents, which a step does not use"},
};

// Splits the pattern on "|" and tests each alternative in turn, returning at the first match.
// Example: "^scene |^object KDuzScene" against "object KDuzScene ...": "scene " is not at index 0,
// "object KDuzScene" is, so true.
bool Matches(const std::string& text, const std::string& pattern) {
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t bar = pattern.find('|', start);
        if (bar == std::string::npos) bar = pattern.size();
        const std::string alternative = pattern.substr(start, bar - start);
        // rfind from position 0 can only find the text starting at index 0, which makes it a
        // prefix test; the other branch finds the alternative anywhere.
        if (!alternative.empty() && alternative[0] == '^' ? text.rfind(alternative.substr(1), 0) == 0
                                                         : text.find(alternative) != std::string::npos)
            return true;
        // Past the last "|", bar equals the pattern's size, so start becomes size + 1 and the loop
        // ends.
        start = bar + 1;
    }
    return false;
}

// Unnamed node attributes get numbered names from the renamers, in the
// order they meet them; the number is not compared, nor whether one kept
// its empty name.
std::string NameAttributes(std::string line) {
    // The search goes on from at + 1, past the shortened name just left at the same place.
    for (size_t at = line.find("\"_ncl1_"); at != std::string::npos; at = line.find("\"_ncl1_", at + 1)) {
        // The quoted "_ncl1_" prefix is seven characters, so at + 7 is the first digit after the
        // underscore.
        size_t end = at + 7;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        // Erases the underscore and its digits, so a quoted "_ncl1_12" becomes a quoted "_ncl1",
        // which the next loop empties.
        line.erase(at + 6, end - at - 6);
    }
    // Which of them keeps the empty name depends on what else the renamer met.
    for (size_t at = line.find("\"_ncl1\""); at != std::string::npos; at = line.find("\"_ncl1\"", at))
        line.erase(at + 1, 5);
    // Example: the quoted names "_ncl1_3", "_ncl1" and "" all end as "", so neither the number a
    // renamer gave nor an empty name left in place shows in the diff.
    return line;
}

// Every number with a point in single precision: the reader scans numbers as floats.
std::string RoundNumbers(const std::string& line) {
    std::string out;
    size_t i = 0;
    // Each character is a possible start, so digits inside a longer word are also read as a number
    // once the scan reaches them.
    while (i < line.size()) {
        // A leading minus belongs to the number; j skips it so the digit count starts after the
        // sign.
        size_t j = i + (line[i] == '-' ? 1 : 0);
        size_t k = j;
        while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k;
        // A fraction needs a digit on both sides of the point: "1.5" is rounded, while "1." and
        // ".5" are copied unchanged.
        const bool fraction =
            k > j && k + 1 < line.size() && line[k] == '.' && std::isdigit(static_cast<unsigned char>(line[k + 1]));
        // Catches a bare "-0" not followed by "." or "x"; stod gives -0.0 and the zero clamp below
        // prints it as "0", so signed and unsigned zeros compare equal.
        const bool minusZero = k == j + 1 && j == i + 1 && line[j] == '0' &&
                               (k == line.size() || (line[k] != '.' && line[k] != 'x'));
        if (fraction || minusZero) {
            size_t used = 0;
            // stod reports in used how many characters it consumed, exponent included, so the
            // whole number is replaced and the scan resumes after it.
            double value = std::stod(line.substr(i), &used);
            // Values a matrix decomposition leaves near zero compare as zero.
            if (std::fabs(value) < 1e-5) value = 0.0;
            char text[32];
            // Rounding through float and printing six significant digits turns 1.23456789 into
            // 1.23457 on both sides, so values that are equal in single precision compare equal.
            std::snprintf(text, sizeof text, "%.6g", static_cast<double>(static_cast<float>(value)));
            out += text;
            i += used;
        } else {
            // Integers without a point are copied digit by digit: for "12" neither start has a
            // point after its digits.
            out += line[i++];
        }
    }
    return out;
}

// The dump without the losses above, numbers in single precision, colours
// without alpha (a Collada colour has none) and object names without the
// renaming bookkeeping (the current name stays).
std::string Comparable(const std::string& dump) {
    std::istringstream in(dump);
    std::string out;
    std::string header;
    std::string line;
    bool skipBlock = false;
    // Each dump line is either a block header, starting with a non-blank, or a member line of the
    // block above it.
    while (std::getline(in, line)) {
        // An empty line keeps the current header and skip state.
        if (!line.empty() && line[0] != ' ') {
            header = NameAttributes(line);
            skipBlock = false;
            // Matched on the raw header line; once set, every line up to the next header is
            // dropped, the header included.
            for (const Loss& made : kMadeByReader) skipBlock = skipBlock || Matches(line, made.header);
        }
        if (skipBlock) continue;
        bool lost = false;
        // The current header must match the loss's header pattern and this line its line pattern.
        for (const Loss& loss : kLosses) lost = lost || (Matches(header, loss.header) && Matches(line, loss.line));
        if (lost) continue;
        const size_t initial = line.find(" initial=\"");
        // Only "  name " lines are cut, from " initial=\"" to the end, which keeps the current
        // name.
        if (line.rfind("  name ", 0) == 0 && initial != std::string::npos) line.erase(initial);
        const size_t ambient = line.find("ambient=(");
        // Example: "ambient=(0.1 0.2 0.3 1)" loses " 1", the text from the last blank before ")"
        // up to it, and becomes "ambient=(0.1 0.2 0.3)".
        if (ambient != std::string::npos) {
            const size_t close = line.find(')', ambient);
            const size_t alpha = line.rfind(' ', close);
            // The alpha > ambient test leaves a colour with no blank inside its brackets whole.
            if (close != std::string::npos && alpha > ambient) line.erase(alpha, close - alpha);
        }
        for (const LostField& field : kLostFields) {
            // Tested on the line as earlier entries left it, so an interp pattern must survive the
            // cuts made before it.
            const std::string text = line;
            if (!Matches(text, field.line)) continue;
            const size_t at = line.find(std::string(" ") + field.field);
            // Erases from the blank before the field up to, not including, the next blank; with no
            // later blank, find gives npos and the erase runs to the end of the line.
            if (at != std::string::npos) line.erase(at, line.find(' ', at + 1) - at);
        }
        // Influences are written by control point: each cluster's points
        // come back in point order.
        const size_t weights = line.find("clusterWeights [");
        if (weights != std::string::npos) {
            // 16 is the length of "clusterWeights [", so the substring is what lies between the
            // bracket and the first "]" after it.
            std::istringstream entries(line.substr(weights + 16, line.find(']', weights) - weights - 16));
            std::vector<std::string> sorted;
            for (std::string entry; entries >> entry;) sorted.push_back(entry);
            // Plain string order, which sorts "10" before "2"; both sides sort alike, so only
            // which entries there are counts, not the order they were written in.
            std::sort(sorted.begin(), sorted.end());
            // Everything from "clusterWeights [" on, including any text after the "]", is replaced
            // by the sorted list.
            line.erase(weights);
            line += "clusterWeights [";
            for (size_t i = 0; i < sorted.size(); ++i) line += (i > 0 ? " " : "") + sorted[i];
            line += "]";
        }
        // Member lines can hold attribute names too, so they are normalised before their numbers
        // are rounded.
        out += RoundNumbers(NameAttributes(line)) + "\n";
    }
    return out;
}

// Each test builds a scene in its own manager, sends it through RoundTrip and compares the
// original and read scenes' dumps once both are made comparable.
class ColladaRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        manager->CreateUserNotification("", "")->AddEntry(6);
        scene = KDuzScene::Create(manager, "");
        folder = TestScratchPath("colladart_");
        // Removing before creating gives every test an empty folder, even after a run that stopped
        // before TearDown.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The folder goes first, then the manager the scenes were created with.
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }

    // Writes the scene and reads it into a new scene; null on failure.
    KDuzScene* RoundTrip(bool singleMatrix = false) {
        // Every round trip writes over the same file.
        const std::string path = (folder / "scene.dae").string();
        {
            // Scoped so the writer is gone before the file is read back.
            KDuzWriterCollada writer(manager);
            KDuzStreamOptions* options = writer.GetWriteOptions();
            // SingleMatricesReadBackEqual and SampledMatricesReadBackAsTransformCurves pass true;
            // every other call takes the default false.
            options->SetBoolOption("SINGLE MATRIX", singleMatrix);
            // If FileCreate fails, Write is skipped; the options are still destroyed and the file
            // closed before null is returned.
            const bool written = writer.FileCreate(path.c_str()) && writer.Write(scene, options);
            options->Destroy();
            writer.FileClose();
            if (!written) return nullptr;
        }
        // The writer gives the caller's names back; the file holds them as
        // its conversion makes them, and so does the scene compared with it.
        KDuzSceneRenamer(scene).RenameFor(KDuzSceneRenamer::eColladaWriter, KDuzRenamingStrategy::eXmlNames);
        colladatest::ExpectValidDocument(path);
        // A fresh scene, so the read result shares no nodes with the scene it is compared with.
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReaderCollada reader(manager);
        // A failure to open or read returns null, which each test turns into a failed ASSERT_NE.
        if (!reader.FileOpen(path.c_str())) return nullptr;
        // GetReadOptions may return null; the uses below are guarded.
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        const bool ok = reader.Read(read, options);
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        return ok ? read : nullptr;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    std::filesystem::path folder;
};

// A five-point pyramid with normals, indexed UVs and two materials, a light under it, a spot and a
// turned camera, all compared dump against dump.
TEST_F(ColladaRoundTripTest, MeshLightsAndCameraReadBackEqual) {
    KDuzNode* node = KDuzNode::Create(manager, "Box");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    const double points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5, 1, 0.5}};
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) mesh->GetControlPoints()[i] = KgeTVector(points[i][0], points[i][1], points[i][2], 0);
    // -1 pads the triangles to four entries and is skipped below; the last face is the square
    // base, so the mesh has 4 × 3 + 4 = 16 polygon vertices.
    const int faces[5][4] = {{0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}, {0, 3, 2, 1}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int k : face)
            if (k >= 0) mesh->AddPolygon(k);
    }
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    KDuzLayer* layer = mesh->GetLayer(0);
    KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    // One normal per polygon vertex, (0,0,1) at even and (0,1,0) at odd corners, so neighbouring
    // entries differ and a mapping mix-up shows.
    for (int c = 0; c < mesh->GetPolygonVertexCount(); ++c) normals->GetDirectArray().Add(KgeTVector(0, c % 2, 1 - c % 2, 0));
    layer->SetNormals(normals);
    KDuzLayerElementUV* uvs = KDuzCreateLayerElementUV(manager, "");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    uvs->GetDirectArray().Add(KgeUVVector(0, 0));
    uvs->GetDirectArray().Add(KgeUVVector(1, 0.5));
    // Corners alternate between the two UVs through the index array.
    for (int c = 0; c < mesh->GetPolygonVertexCount(); ++c) uvs->GetIndexArray().Add(c % 2);
    layer->SetUVsOfType(uvs, eLayerElementDiffuseTextures);
    KDuzSurfaceLambert* red = KDuzSurfaceLambert::Create(manager, "Red");
    KDuzSurfacePhong* blue = KDuzSurfacePhong::Create(manager, "Blue");
    KDuzLayerElementMaterial* materials = KDuzCreateLayerElementMaterial(manager, "");
    materials->SetMappingMode(KDuzLayerElement::eByPolygon);
    materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    materials->GetDirectArray().Add(red);
    materials->GetDirectArray().Add(blue);
    // One index per polygon: the first two triangles are Red, the other two and the base Blue.
    for (int index : {0, 0, 1, 1, 1}) materials->GetIndexArray().Add(index);
    layer->SetMaterials(materials);
    node->SetNodeAttribute(mesh);
    node->SetLclTranslation({1, 2, 3});
    node->SetLclRotation({10, 20, 30});
    node->SetLclScaling({1, 2, 0.5});
    scene->GetRootNode()->AddChild(node);
    KDuzLight* light = KDuzLight::Create(manager, "");
    light->SetColor(KDuzRGBAColor(0.25, 0.5, 1));
    KDuzNode* lamp = KDuzNode::Create(manager, "Lamp");
    lamp->SetNodeAttribute(light);
    node->AddChild(lamp);
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::ELightType(2));
    spot->SetConeAngle(40.0);
    spot->SetIntensity(50.0);
    KDuzNode* spotNode = KDuzNode::Create(manager, "Spot");
    spotNode->SetNodeAttribute(spot);
    spotNode->SetLclTranslation({0, 5, 0});
    scene->GetRootNode()->AddChild(spotNode);
    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    camera->SetApertureMode(2);
    camera->SetFieldOfView(45.0);
    // The lens that view gives through the film: a document holds the view,
    // and the reader derives the lens from it.
    camera->SetFocalLength(camera->ComputeFocalLength(45.0));
    KDuzNode* cameraNode = KDuzNode::Create(manager, "Eye");
    cameraNode->SetNodeAttribute(camera);
    // A post-rotation of its own: the camera comes back turned as it was.
    cameraNode->SetRotationActive(true);
    cameraNode->SetLclRotation({0, 30, 0});
    cameraNode->SetPostRotation(0, KgeTVector(0, 0, 10, 0));
    scene->GetRootNode()->AddChild(cameraNode);
    // null here means the write, the open or the read failed.
    KDuzScene* read = RoundTrip();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(duztest::DiffDumps(Comparable(duztest::DumpScene(*scene)), Comparable(duztest::DumpScene(*read))), "");
}

TEST_F(ColladaRoundTripTest, AnimationAndSkinReadBackEqual) {
    // A mesh bound to two bones, the second bone animated in the take the
    // reader reads animation into.
    KDuzNode* hip = KDuzNode::Create(manager, "Hip");
    KDuzNode* knee = KDuzNode::Create(manager, "Knee");
    scene->GetRootNode()->AddChild(hip);
    hip->AddChild(knee);
    knee->SetLclTranslation({0, -1, 0});
    KDuzTakeNode* take = knee->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    KFCurve* curve = take->GetRotationXCurve();
    KTime second;
    second.SetSecondDouble(1.0);
    // Two linear keys, 0 at time zero and 45 at one second; kLostFields strips the tangent fields
    // these come back with.
    curve->KeySet(0, KTime(), 0.0f, kFCurveInterpolationLinear);
    curve->KeySet(1, second, 45.0f, kFCurveInterpolationLinear);
    ASSERT_TRUE(knee->SetCurrentTakeNodeByName("Take 001"));
    // Animated light colours, one curve a component, and a visibility curve.
    KDuzLight* light = KDuzLight::Create(manager, "");
    KDuzNode* lamp = KDuzNode::Create(manager, "Lamp");
    lamp->SetNodeAttribute(light);
    scene->GetRootNode()->AddChild(lamp);
    KDuzTakeNode* lampTake = lamp->CreateTakeNode("Take 001");
    ASSERT_NE(lampTake, nullptr);
    lampTake->GetColorXCurve()->KeySet(0, KTime(), 0.25f, kFCurveInterpolationLinear);
    lampTake->GetColorXCurve()->KeySet(1, second, 0.5f, kFCurveInterpolationLinear);
    lampTake->GetColorZCurve()->KeySet(0, KTime(), 1.0f, kFCurveInterpolationLinear);
    lampTake->GetColorZCurve()->KeySet(1, second, 0.125f, kFCurveInterpolationLinear);
    // Constant keys: visible until one second, hidden from then on.
    lampTake->GetVisibilityCurve()->KeySet(0, KTime(), 1.0f, kFCurveInterpolationConstant);
    lampTake->GetVisibilityCurve()->KeySet(1, second, 0.0f, kFCurveInterpolationConstant);
    ASSERT_TRUE(lamp->SetCurrentTakeNodeByName("Take 001"));

    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KgeTVector(0, -1, 0, 0);
    mesh->GetControlPoints()[2] = KgeTVector(1, -2, 0, 0);
    mesh->BeginPolygon();
    for (int k : {0, 1, 2}) mesh->AddPolygon(k);
    // Normals by corner, as the reader gives them back.
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    for (int c = 0; c < 3; ++c) normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
    mesh->GetLayer(0)->SetNormals(normals);
    KDuzSkin* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    // Each bone's cluster holds its own end point at weight 1 and shares point 1 at 0.5: hip has
    // points 0 and 1, knee points 2 and 1.
    for (KDuzNode* bone : {hip, knee}) {
        KDuzCluster* cluster = KDuzCluster::Create(manager, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(KDuzCluster::eTotalOne);
        // The bind matrix is the bone's global transform as the scene stands now.
        cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
        cluster->AddControlPointIndex(bone == hip ? 0 : 2, 1.0);
        cluster->AddControlPointIndex(1, 0.5);
        skin->ConnectSrcObject(cluster);
    }
    KDuzNode* body = KDuzNode::Create(manager, "Body");
    body->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(body);

    KDuzScene* read = RoundTrip();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(duztest::DiffDumps(Comparable(duztest::DumpScene(*scene)), Comparable(duztest::DumpScene(*read))), "");
}

// Curves at the float limit read back finite, so the scene read writes
// again: a light's intensity, written divided by 100, comes back exactly,
// and a slope that comes back a little past the float range (the key times
// are read as floats) is held at its edge.
TEST_F(ColladaRoundTripTest, CurvesAtTheFloatLimitReadBackFinite) {
    KDuzNode* lamp = KDuzNode::Create(manager, "Lamp");
    lamp->SetNodeAttribute(KDuzLight::Create(manager, ""));
    scene->GetRootNode()->AddChild(lamp);
    KDuzTakeNode* take = lamp->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    KTime start, end;
    start.SetSecondDouble(4.6);
    end.SetSecondDouble(5.2);
    // -FLT_MAX is the most negative float; it is compared exactly after the read.
    take->GetIntensityCurve()->KeySet(0, start, -FLT_MAX, kFCurveInterpolationLinear);
    take->GetIntensityCurve()->KeySet(1, end, 100.0f, kFCurveInterpolationLinear);
    KFCurve* turn = take->GetRotationXCurve();
    // User tangents, so the derivatives set below are kept on the keys.
    turn->KeySet(0, start, 0.0f, kFCurveInterpolationCubic, kFCurveTangentUser);
    turn->KeySet(1, end, 10.0f, kFCurveInterpolationCubic, kFCurveTangentUser);
    turn->KeySetRightDerivative(0, 1.0f);
    // The slope into key 1 sits at the float limit; the slope computed after the read must come
    // back as exactly -FLT_MAX.
    turn->KeySetLeftDerivative(1, -FLT_MAX);
    ASSERT_TRUE(lamp->SetCurrentTakeNodeByName("Take 001"));

    KDuzScene* read = RoundTrip();
    ASSERT_NE(read, nullptr);
    KDuzNode* back = read->GetRootNode()->FindChild("Lamp");
    ASSERT_NE(back, nullptr);
    KDuzTakeNode* backTake = back->GetCurrentTakeNode();
    ASSERT_NE(backTake, nullptr);
    ASSERT_EQ(backTake->GetIntensityCurve()->KeyGetCount(), 2);
    // EXPECT_EQ, not EXPECT_NEAR: the written and read-back value must be the same float.
    EXPECT_EQ(backTake->GetIntensityCurve()->KeyGetValue(0), -FLT_MAX);
    ASSERT_EQ(backTake->GetRotationXCurve()->KeyGetCount(), 2);
    EXPECT_EQ(backTake->GetRotationXCurve()->ComputeLeftDerivative(1), -FLT_MAX);

    // The original is destroyed and the read scene takes its place, so the next round trip writes
    // values that came back from a read.
    scene->Destroy(true);
    scene = read;
    // null here means the read scene could not be written or read again.
    EXPECT_NE(RoundTrip(), nullptr);
}

TEST_F(ColladaRoundTripTest, SkinnedNodeWithAChildAndAMorphReadBackEqual) {
    // A mesh bound where its node stands, off the origin and turned, with a
    // child; a shape on another mesh.
    KDuzNode* hip = KDuzNode::Create(manager, "Hip");
    hip->SetLclTranslation({2, 0, 0});
    scene->GetRootNode()->AddChild(hip);
    // Builds a triangle on (0,0,0), (1,0,0) and (0,1,0); with withNormals false the normal element
    // would stay empty, but every call passes true.
    auto triangle = [&](bool withNormals) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        mesh->GetControlPoints()[1] = KgeTVector(1, 0, 0, 0);
        mesh->GetControlPoints()[2] = KgeTVector(0, 1, 0, 0);
        mesh->BeginPolygon();
        for (int k : {0, 1, 2}) mesh->AddPolygon(k);
        if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
        KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
        normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
        for (int c = 0; withNormals && c < 3; ++c) normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
        mesh->GetLayer(0)->SetNormals(normals);
        return mesh;
    };
    KDuzMesh* mesh = triangle(true);
    KDuzNode* body = KDuzNode::Create(manager, "Body");
    body->SetNodeAttribute(mesh);
    body->SetLclTranslation({2, 0, 1});
    body->SetLclRotation({0, 0, 30});
    scene->GetRootNode()->AddChild(body);
    KDuzNode* hand = KDuzNode::Create(manager, "Hand");
    hand->SetNodeAttribute(triangle(true));
    hand->SetLclTranslation({1, 0, 0});
    body->AddChild(hand);
    KDuzSkin* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    KDuzCluster* cluster = KDuzCluster::Create(manager, "");
    cluster->SetLink(hip);
    cluster->SetLinkMode(KDuzCluster::eTotalOne);
    // The transform matrix is the body's global transform, off the origin and turned, while the
    // link matrix is the hip's, so the bind uses two different matrices.
    cluster->SetTransformMatrix(body->GetGlobalTransform());
    cluster->SetTransformLinkMatrix(hip->GetGlobalTransform());
    // All three points follow the hip at full weight.
    for (int k : {0, 1, 2}) cluster->AddControlPointIndex(k, 1.0);
    skin->ConnectSrcObject(cluster);
    KDuzMesh* face = triangle(true);
    KDuzNode* head = KDuzNode::Create(manager, "Head");
    head->SetNodeAttribute(face);
    scene->GetRootNode()->AddChild(head);
    KDuzShape* smile = KDuzShape::Create(manager, "");
    // With normals by point, as targets read as meshes come back.
    smile->InitControlPoints(3);
    smile->InitNormals(3);
    const KgeTVector points[3] = {KgeTVector(0, 0, 0, 0), KgeTVector(1, 0.5, 0, 0), KgeTVector(0, 1, 0.5, 0)};
    for (int i = 0; i < 3; ++i) smile->SetControlPointAt(points[i], KgeTVector(0, 0, 1, 0), i);
    // AddShape returns the shape's index, asserted 0 since it is the first shape on face.
    ASSERT_EQ(face->AddShape(smile, "smile"), 0);
    const double weight = 40.0;
    // Sets the double property named "smile" on face to 40.
    face->FindProperty("smile", true).SetValue(&weight, eValueKindDouble);

    KDuzScene* read = RoundTrip();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(duztest::DiffDumps(Comparable(duztest::DumpScene(*scene)), Comparable(duztest::DumpScene(*read))), "");
}

// A parent and a child with translation, rotation and uniform scale, written as one matrix per
// node; RoundNumbers' clamp of near-zero values absorbs what the decomposition leaves.
TEST_F(ColladaRoundTripTest, SingleMatricesReadBackEqual) {
    KDuzNode* parent = KDuzNode::Create(manager, "Arm");
    parent->SetLclTranslation({1, 2, 3});
    parent->SetLclRotation({0, 0, 30});
    KDuzNode* child = KDuzNode::Create(manager, "Hand");
    child->SetLclTranslation({0, 4, 0});
    child->SetLclRotation({15, 0, 0});
    child->SetLclScaling({2, 2, 2});
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(child);
    KDuzScene* read = RoundTrip(true);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(duztest::DiffDumps(Comparable(duztest::DumpScene(*scene)), Comparable(duztest::DumpScene(*read))), "");
}

TEST_F(ColladaRoundTripTest, SampledMatricesReadBackAsTransformCurves) {
    KDuzNode* mover = KDuzNode::Create(manager, "Mover");
    scene->GetRootNode()->AddChild(mover);
    KDuzTakeNode* take = mover->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    KTime second;
    second.SetSecondDouble(1.0);
    // Linear from 0 at time zero to 10 at one second.
    take->GetTranslationXCurve()->KeySet(0, KTime(), 0.0f, kFCurveInterpolationLinear);
    take->GetTranslationXCurve()->KeySet(1, second, 10.0f, kFCurveInterpolationLinear);
    ASSERT_TRUE(mover->SetCurrentTakeNodeByName("Take 001"));
    KDuzScene* read = RoundTrip(true);
    ASSERT_NE(read, nullptr);
    KDuzNode* back = read->GetRootNode()->FindChild("Mover");
    ASSERT_NE(back, nullptr);
    KDuzTakeNode* backTake = back->GetCurrentTakeNode();
    ASSERT_NE(backTake, nullptr);
    // One key a sample, 30 a second.
    KFCurve* x = backTake->GetTranslationXCurve();
    // Samples from 0 s to 1 s inclusive at 30 a second give 31 keys: 0/30 up to 30/30.
    ASSERT_EQ(x->KeyGetCount(), 31);
    // Key 15 falls at 0.5 s, halfway along the linear curve, so 5.0.
    EXPECT_NEAR(x->KeyGetValue(15), 5.0, 1e-4);
    EXPECT_NEAR(x->KeyGetValue(30), 10.0, 1e-4);
    // The sampled matrices carry scale too; with none set, Y scale reads back as 1.
    EXPECT_NEAR(backTake->GetScalingYCurve()->KeyGetValue(30), 1.0, 1e-6);
}

// A mesh with no points and no polygons must still be written and read back as a mesh.
TEST_F(ColladaRoundTripTest, EmptyMeshReadsBack) {
    KDuzNode* node = KDuzNode::Create(manager, "Nothing");
    node->SetNodeAttribute(KDuzMesh::Create(manager, ""));
    scene->GetRootNode()->AddChild(node);
    KDuzScene* read = RoundTrip();
    ASSERT_NE(read, nullptr);
    KDuzNode* back = read->GetRootNode()->FindChild("Nothing");
    ASSERT_NE(back, nullptr);
    // dynamic_cast gives null if the attribute came back as another type, which fails the assert.
    auto* mesh = dynamic_cast<KDuzMesh*>(back->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
}

}  // namespace
