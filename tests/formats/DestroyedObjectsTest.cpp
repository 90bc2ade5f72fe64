// A user's edits destroy objects under a scene read from a file or built:
// whatever held the object forgets it, every writer then writes what is
// left, whole, and Clear() and a read into the same scene work.
//
// The model: scenes read from every format (a demo asset, and files the
// test writes of a random scene) and random scenes, one object of them
// destroyed (a class drawn among those the scene holds, the camera
// switcher's node among the nodes) or one take removed, then every writer,
// each file read back, Clear() and a read of the DUZ 6 file into the scene.
// DUZ_RANDOM_SEEDS=N runs seeds 1 .. N (A-B: A .. B); a failure names its
// seed, source and what went (and, in a run by hand, each case as it starts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DuzTestPaths.h"
#include "ExportTestSupport.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/RandomScene.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// Every writer, by the registry's index or the target's extension.
struct WriterCase {
    const char* name;
    int format;   // -1: by extension
    const char* extension;
};
constexpr WriterCase kDestroyWriters[] = {
    {"DUZ 6 binary", 0, "duz"}, {"DUZ 6 ASCII", 1, "duz"}, {"DUZ 5 binary", 3, "duz"}, {"DUZ 5 ASCII", 4, "duz"},
    {"OBJ", -1, "obj"},         {"DXF", -1, "dxf"},        {"3DS", -1, "3ds"},         {"Collada", -1, "dae"},
};

// Where a scene of a case comes from: built in memory, the demo asset, or
// the random scene written in a format and read back.
struct SourceCase {
    const char* name;
    int format;   // the writer that makes the file; -1 built, -2 the asset
    const char* extension;
};
constexpr SourceCase kDestroySources[] = {
    {"built", -1, ""},         {"asset", -2, "duz"},      {"DUZ 6 file", 0, "duz"}, {"DUZ 5 file", 3, "duz"},
    {"OBJ file", -1, "obj"},   {"DXF file", -1, "dxf"},   {"3DS file", -1, "3ds"},  {"Collada file", -1, "dae"},
};

class DestroyedObjectsTest : public exporttest::ExportFolderTest {
protected:
    bool Export(KDuzScene* from, int format, const fs::path& path, std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(path.string().c_str());
        if (format >= 0) exporter->SetFileFormat(format);
        const bool exported = initialized && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    bool Read(const fs::path& path, KDuzScene* into, std::string& error) {
        if (path.extension() != ".duz") {
            error = "read failed";
            return exporttest::ReadWithRegistry(manager, path, into);
        }
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        const bool read = importer->Initialize(path.string().c_str()) && importer->Import(into);
        error = importer->GetLastErrorString();
        importer->Destroy();
        return read;
    }

    // The objects of the scene a user reaches, by class name: what is
    // connected to the scene, the scene itself left out.
    std::map<std::string, std::vector<KDuzObject*>> ObjectsByClass(KDuzScene* of) const {
        std::map<std::string, std::vector<KDuzObject*>> byClass;
        for (int i = 0; i < manager->GetObjectCount(); ++i) {
            KDuzObject* object = manager->GetObject(KClassId(), i);
            if (object == nullptr || object == of || object->GetScene() != of) continue;
            byClass[object->GetRuntimeClassId().GetName()].push_back(object);
        }
        return byClass;
    }

    // Destroys one object of a class drawn among those the scene holds, or
    // removes one take; says what went.
    std::string DestroyOne(KDuzScene* of, std::mt19937& random) {
        auto byClass = ObjectsByClass(of);
        std::vector<std::string> classes;
        for (const auto& [name, objects] : byClass) classes.push_back(name);
        classes.push_back("take");
        const std::string& drawn = classes[random() % classes.size()];
        if (drawn == "take") {
            std::vector<KDuzTakeNodeContainer*> containers;
            for (const auto& [name, objects] : byClass)
                for (KDuzObject* object : objects)
                    if (auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
                        container != nullptr && container->GetTakeNodeCount() > 1)
                        containers.push_back(container);
            if (containers.empty()) return "no take";
            KDuzTakeNodeContainer* container = containers[random() % containers.size()];
            const int take = 1 + static_cast<int>(random() % static_cast<unsigned>(container->GetTakeNodeCount() - 1));
            const std::string what = std::string("take ") + container->GetTakeNodeName(take) + " of " +
                                     container->GetName();
            EXPECT_TRUE(container->RemoveTakeNode(take)) << what;
            return what;
        }
        std::vector<KDuzObject*> objects = byClass[drawn];
        // The camera switcher's node is drawn as often as the other nodes together.
        if (drawn == "KDuzNode" && of->GetCameraSwitcherNode() != nullptr && random() % 2 == 0)
            objects = {of->GetCameraSwitcherNode()};
        KDuzObject* object = objects[random() % objects.size()];
        const bool recursive = random() % 4 == 0;
        const std::string what = drawn + " \"" + object->GetName() + "\"" + (recursive ? " recursively" : "");
        object->Destroy(recursive);
        return what;
    }

    // What a scene holds that every DUZ 6 trip keeps, by kind (textures
    // only some readers connect to the scene). A scene's
    // camera switcher node is its own (a scene read into has one again);
    // one that lost its switcher is a node as any other.
    static std::string Counts(KDuzScene* of) {
        const KDuzNode* switcher = of->GetCameraSwitcherNode();
        const int nodes = of->GetNodeCount() - (switcher != nullptr && switcher->GetCameraSwitcher() != nullptr ? 1 : 0);
        return "nodes " + std::to_string(nodes) + ", materials " + std::to_string(of->GetMaterialCount()) +
               ", geometries " + std::to_string(of->GetGeometryCount());
    }

    // The polygons of the scene's meshes.
    static int PolygonsOf(KDuzScene* of) {
        int polygons = 0;
        for (int i = 0; i < of->GetGeometryCount(); ++i)
            if (const auto* mesh = dynamic_cast<const KDuzMesh*>(of->GetGeometry(i))) polygons += mesh->GetPolygonCount();
        return polygons;
    }

    // Every object a layer element of the manager names, that is no longer
    // one of the manager's objects.
    std::string GoneButNamed() const {
        std::set<const void*> live;
        for (int i = 0; i < manager->GetObjectCount(); ++i) live.insert(manager->GetObject(KClassId(), i));
        std::string gone;
        for (int i = 0; i < manager->GetObjectCount(); ++i) {
            const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(manager->GetObject(KClassId(), i));
            for (int l = 0; geometry != nullptr && l < geometry->GetLayerCount(); ++l) {
                const KDuzLayer* layer = geometry->GetLayer(l);
                if (const KDuzLayerElementMaterial* materials = layer->GetMaterials())
                    for (const KDuzSurfaceMaterial* material : materials->GetDirectArray())
                        if (material != nullptr && live.count(material) == 0) gone += " a material of layer " + std::to_string(l);
                for (int channel : kDuzTextureChannels)
                    if (const KDuzLayerElementTexture* textures = layer->GetTexturesOfType(channel))
                        for (const KDuzTexture* texture : textures->GetDirectArray())
                            if (texture != nullptr && live.count(texture) == 0) gone += " a texture of layer " + std::to_string(l);
            }
        }
        return gone;
    }

    // Writes the scene in every form and reads one of the files back (drawn),
    // then empties the scene and reads the DUZ 6 file into it, which holds
    // what the scene held.
    void WriteClearAndRead(KDuzScene* what, const fs::path& at, std::mt19937& random) {
        fs::create_directories(at);
        EXPECT_EQ(GoneButNamed(), "");
        const std::string counts = Counts(what);
        const size_t readBack = random() % std::size(kDestroyWriters);
        for (const WriterCase& writer : kDestroyWriters) {
            SCOPED_TRACE(writer.name);
            const fs::path file = at / (std::string("w") + std::to_string(writer.format + 1) + "." + writer.extension);
            std::string error;
            ASSERT_TRUE(Export(what, writer.format, file, error)) << error;
            if (&writer != &kDestroyWriters[readBack]) continue;
            KDuzScene* back = KDuzScene::Create(manager, "");
            EXPECT_TRUE(Read(file, back, error)) << error;
            back->Destroy(true);
        }
        what->Clear();
        EXPECT_EQ(Counts(what), "nodes 1, materials 0, geometries 0");
        std::string error;
        ASSERT_TRUE(Read(at / "w1.duz", what, error)) << error;
        EXPECT_EQ(Counts(what), counts);
    }
};

// What users met: the demo box's material, or the scene's camera switcher
// node, destroyed; a textured triangle's texture or material destroyed.
// Every writer writes the whole mesh, each file reads back, and the scene
// is emptied and read into.
TEST_F(DestroyedObjectsTest, BoxAndTriangleWithTheirMaterialTextureOrSwitcherGone) {
    struct Case {
        const char* name;
        bool box;   // else the triangle
        const char* gone;
    };
    const Case cases[] = {
        {"box, its material", true, "material"},
        {"box, the switcher node", true, "switcher"},
        {"triangle, its texture", false, "texture"},
        {"triangle, its material", false, "material"},
    };
    const fs::path image = folder / "logo.bmp";
    std::ofstream(image, std::ios::binary) << "BM";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzScene* of = KDuzScene::Create(manager, "");
        std::string error;
        if (c.box)
            ASSERT_TRUE(Read(DUZ_SOURCE_ROOT "/assets/level1/static/box1.duz", of, error)) << error;
        else
            exporttest::AddTexturedTriangle(manager, of, "Tri", "Paint", "Logo", image);
        const int polygons = PolygonsOf(of);
        ASSERT_GT(polygons, 0);
        const std::string gone = c.gone;
        KDuzObject* object = gone == "material"  ? of->GetMaterial(0)
                             : gone == "texture" ? of->GetTexture(0)
                                                 : static_cast<KDuzObject*>(of->GetCameraSwitcherNode());
        ASSERT_NE(object, nullptr);
        object->Destroy();
        EXPECT_EQ(GoneButNamed(), "");
        const fs::path at = folder / c.name;
        fs::create_directories(at);
        for (const WriterCase& writer : kDestroyWriters) {
            SCOPED_TRACE(writer.name);
            const fs::path file = at / (std::string("w") + std::to_string(writer.format + 1) + "." + writer.extension);
            ASSERT_TRUE(Export(of, writer.format, file, error)) << error;
            KDuzScene* back = KDuzScene::Create(manager, "");
            EXPECT_TRUE(Read(file, back, error)) << error;
            EXPECT_EQ(PolygonsOf(back), polygons);
            back->Destroy(true);
        }
        of->Clear();
        EXPECT_TRUE(Read(at / "w1.duz", of, error)) << error;
        EXPECT_EQ(PolygonsOf(of), polygons);
        of->Destroy(true);
    }
}

TEST_F(DestroyedObjectsTest, EveryWriterClearAndReadWorkAfterObjectsGo) {
    duztest::RandomSceneOptions options = duztest::RandomSceneOptions::EveryClass();
    options.sharedAttributes = true;
    // Small scenes of one take, in the range every writer holds: the test is
    // of what goes, not of what each format keeps.
    options.maxNodes = 8;
    options.everyKeyKind = false;
    options.extremeValues = false;
    options.curvedGeometry = false;
    const bool byHand = std::getenv("DUZ_RANDOM_SEEDS") != nullptr;
    for (const uint32_t seed : duztest::RandomSeeds({1u})) {
        // The files of this seed's random scene, one per format.
        const fs::path sources = folder / ("sources" + std::to_string(seed));
        fs::create_directories(sources);
        {
            KDuzScene* random = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *random, seed, options);
            for (const SourceCase& source : kDestroySources) {
                if (source.format == -2 || (source.format == -1 && source.extension[0] == '\0')) continue;
                std::string error;
                ASSERT_TRUE(Export(random, source.format, sources / (std::string(source.name) + "." + source.extension),
                                   error))
                    << source.name << ": " << error;
            }
            random->Destroy(true);
        }
        std::mt19937 draws(seed);
        for (const SourceCase& source : kDestroySources) {
            KDuzScene* of = KDuzScene::Create(manager, "");
            std::string error;
            if (source.format == -2)
                ASSERT_TRUE(Read(DUZ_SOURCE_ROOT "/assets/level1/static/box1.duz", of, error)) << error;
            else if (source.extension[0] == '\0')
                duztest::BuildRandomScene(*manager, *of, seed, options);
            else
                ASSERT_TRUE(Read(sources / (std::string(source.name) + "." + source.extension), of, error)) << error;
            std::string what = DestroyOne(of, draws);
            for (unsigned more = draws() % 3; more > 0; --more) what += ", " + DestroyOne(of, draws);
            // A sweep by hand names each case as it starts: a crash under the
            // sanitizers prints no trace.
            if (byHand) std::fprintf(stderr, "seed %u, %s, destroyed %s\n", seed, source.name, what.c_str());
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << source.name << ", destroyed " << what);
            WriteClearAndRead(of, folder / ("s" + std::to_string(seed)) / source.name, draws);
            of->Destroy(true);
        }
    }
}

}  // namespace
