// Materials an OBJ library gives their values, and the same materials given
// those values in code, are one and the same: every property, flag, take and
// connection, and the DUZ 6 file written from them byte for byte, whatever
// was asked for first. A library's values equal to the defaults, and a
// negative zero, are where a read that leaves out stores may go wrong.
#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "support/MaterialHandles.h"
#include "support/SceneDump.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {
// Named apart: the test folder is built as one unit.
namespace objread {

using Vector3 = duzVectorTemplate3<double>;

// A material of the library: its statements, and the values a caller sets
// in code to give a material of the same class what those statements give.
struct LibraryMaterial {
    const char* name;
    const char* statements;   // after "newmtl <name>"
    std::function<void(KDuzSurfaceMaterial*)> setInCode;
};

void Set(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, double value) {
    material->SetBuiltInDouble(id, value);
}
void Set(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, const Vector3& value) {
    material->SetBuiltInDouble3(id, value);
}

const std::vector<LibraryMaterial>& Library() {
    static const std::vector<LibraryMaterial> library = {
        // Phong: diffuse, specular and shininess at the class's defaults.
        {"AtDefaults", "Ka 0.1 0.2 0.3\nKd 0.8 0.8 0.8\nKs 0.2 0.2 0.2\nNs 20\nillum 2\n",
         [](KDuzSurfaceMaterial* m) {
             Set(m, eMaterialAmbientColor, Vector3(0.1, 0.2, 0.3));
             Set(m, eMaterialAmbientFactor, 1.0);
             Set(m, eMaterialDiffuseColor, Vector3(0.8, 0.8, 0.8));
             Set(m, eMaterialDiffuseFactor, 1.0);
             Set(m, eMaterialSpecularColor, Vector3(0.2, 0.2, 0.2));
             Set(m, eMaterialSpecularFactor, 1.0);
             Set(m, eMaterialShininessExponent, 20.0);
         }},
        // Lambert with an opacity.
        {"Dull", "Kd 0.4 0.5 0.6\nd 0.25\nillum 1\n",
         [](KDuzSurfaceMaterial* m) {
             Set(m, eMaterialDiffuseColor, Vector3(0.4, 0.5, 0.6));
             Set(m, eMaterialDiffuseFactor, 1.0);
             Set(m, eMaterialTransparentColor, Vector3(1.0, 1.0, 1.0));
             Set(m, eMaterialTransparencyFactor, 0.75);
         }},
        // A transparency of negative zero, beside the default's positive
        // one; no "Ns", which leaves a Phong's shininess 0.
        {"Clear", "Tr -0\nKs 0.5 0.5 0.25\n",
         [](KDuzSurfaceMaterial* m) {
             Set(m, eMaterialTransparentColor, Vector3(1.0, 1.0, 1.0));
             Set(m, eMaterialTransparencyFactor, -0.0);
             Set(m, eMaterialSpecularColor, Vector3(0.5, 0.5, 0.25));
             Set(m, eMaterialSpecularFactor, 1.0);
             Set(m, eMaterialShininessExponent, 0.0);
         }},
        {"Tinted", "Kd 0.5 0.25 1\nNs 7.5\n",
         [](KDuzSurfaceMaterial* m) {
             Set(m, eMaterialDiffuseColor, Vector3(0.5, 0.25, 1.0));
             Set(m, eMaterialDiffuseFactor, 1.0);
             Set(m, eMaterialShininessExponent, 7.5);
         }},
    };
    return library;
}

// What is asked for before a scene is written or dumped.
enum class Asked { kNothing, kEveryHandle, kFewLastFirst };
constexpr Asked kAskings[] = {Asked::kNothing, Asked::kEveryHandle, Asked::kFewLastFirst};

class ObjMaterialsReadOrSetTest : public duztest::WriterTestBase {
protected:
    // Four triangles, a material each, over the library; the same file read
    // with the full library and with one that names the materials only.
    void WriteFiles(bool fullLibrary) {
        std::ofstream library(PathOf("lib.mtl"), std::ios::binary | std::ios::trunc);
        for (const LibraryMaterial& material : Library()) {
            library << "newmtl " << material.name << "\n";
            if (fullLibrary) {
                library << material.statements;
            } else {
                // The class alone, and a shininess at the default, which is
                // what a Phong made in code holds.
                library << (std::string(material.statements).find("illum 1") != std::string::npos ? "illum 1\n"
                                                                                                 : "Ns 20\n");
            }
        }
        std::ofstream obj(PathOf("four.obj"), std::ios::binary | std::ios::trunc);
        obj << "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
        for (const LibraryMaterial& material : Library()) obj << "usemtl " << material.name << "\nf 1 2 3\nf 2 4 3\n";
    }

    KDuzScene* ReadObj() {
        KDuzScene* target = KDuzScene::Create(manager, "");
        KDuzReaderObj reader(manager);
        KDuzStreamOptions* options = nullptr;
        const bool read = reader.FileOpen(PathOf("four.obj").c_str()) &&
                          (options = reader.GetReadOptions(false)) != nullptr && reader.Read(target, options);
        if (options != nullptr) options->Destroy();
        EXPECT_TRUE(read);
        return target;
    }

    static std::vector<KDuzSurfaceMaterial*> Materials(KDuzScene* target) {
        std::vector<KDuzSurfaceMaterial*> materials;
        for (int i = 0; i < target->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++i)
            materials.push_back(static_cast<KDuzSurfaceMaterial*>(target->GetSrcObject(KDuzSurfaceMaterial::ClassId(), i)));
        return materials;
    }

    static void Ask(KDuzScene* target, Asked asked) {
        for (KDuzSurfaceMaterial* material : Materials(target)) {
            if (asked == Asked::kEveryHandle) duztest::MakeEveryHandle(material);
            if (asked != Asked::kFewLastFirst) continue;
            const int count = material->GetPropertyCount();
            for (int i : {count - 1, 6, 2}) {
                if (i >= 0 && i < count) {
                    EXPECT_TRUE(material->FindProperty(material->GetPropertyNameAt(i)).IsValid());
                }
            }
        }
    }

    std::string Written(KDuzScene* target, const char* name) {
        const duzplatform::ScopedFixedLocalDateTime still(duztest::FixedDate(2007, 3, 5));
        EXPECT_TRUE(Export(target, PathOf(name), duztest::kBinary)) << lastExportError;
        return duztest::ReadFileBytes(PathOf(name));
    }
};

TEST_F(ObjMaterialsReadOrSetTest, ReadValuesAndValuesSetInCodeMakeTheSameMaterials) {
    for (Asked asked : kAskings) {
        SCOPED_TRACE(static_cast<int>(asked));
        // Both scenes come from the same path, which the files written name.
        WriteFiles(true);
        KDuzScene* read = ReadObj();
        WriteFiles(false);
        KDuzScene* set = ReadObj();
        const std::vector<KDuzSurfaceMaterial*> readMaterials = Materials(read);
        const std::vector<KDuzSurfaceMaterial*> setMaterials = Materials(set);
        ASSERT_EQ(readMaterials.size(), Library().size());
        ASSERT_EQ(setMaterials.size(), Library().size());
        for (size_t i = 0; i < Library().size(); ++i) {
            ASSERT_STREQ(setMaterials[i]->GetName(), Library()[i].name);
            Library()[i].setInCode(setMaterials[i]);
            // Neither way made a handle.
            EXPECT_EQ(duztest::MadeBuiltIns(readMaterials[i]), "") << Library()[i].name;
            EXPECT_EQ(duztest::MadeBuiltIns(setMaterials[i]), "") << Library()[i].name;
        }
        // Asked on one side only: the other shows the same regardless.
        Ask(read, asked);
        EXPECT_EQ(duztest::DiffDumps(duztest::DumpScene(*set), duztest::DumpScene(*read)), "");
        EXPECT_EQ(duztest::FirstDifference(Written(set, "set.duz"), Written(read, "read.duz")), "");
        read->Destroy(true);
        set->Destroy(true);
    }
}

}  // namespace objread
}  // namespace
}  // namespace duzsdk
