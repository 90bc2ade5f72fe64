// Reading one mesh of 200,000 triangles under 2,000 materials beside the
// same mesh under one: a group per material, each material with a texture
// and bound under a symbol of its own (as many exporters bind them), so
// that the group's polygons and its material's texture are placed by the
// binding. The read under 2,000 should cost what its polygons do, plus
// what its 2,000 materials, effects and images do alone; a look over every
// polygon for each material (the binding's, or the count of corners before
// each group) made it 5 to 10 times the read under one.
// Counters: file_MB; the benchmark's time is the import's (the manager's
// teardown outside the timing), each iteration on fresh pages
// (bench/BenchColdOrWarm.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchColladaRead.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 250;

// The document: a grid of kWidth x kHeight quads cut in two, its triangles
// given to the materials in turn (each group's polygons all over the mesh).
std::string WriteDocument(int materials) {
    const std::string path = duzbench::ColladaDocumentPath("materials", materials);
    std::ofstream out(path);
    duzbench::WriteColladaImagesAndMaterials(out, materials);
    for (int m = 0; m < materials; ++m)
        out << "<effect id=\"e" << m << "\"><profile_COMMON><newparam sid=\"s\"><surface type=\"2D\"><init_from>i" << m
            << "</init_from></surface></newparam><newparam sid=\"p\"><sampler2D><source>s</source></sampler2D>"
               "</newparam><technique sid=\"t\"><lambert><diffuse><texture texture=\"i"
            << m << "\" texcoord=\"UV\"/></diffuse></lambert></technique></profile_COMMON></effect>";
    const int row = kWidth + 1;
    out << "</library_effects>\n<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
           "id=\"pa\" count=\""
        << 3 * row * (kHeight + 1) << "\">";
    for (int i = 0; i < row * (kHeight + 1); ++i) out << i % row * 0.1 << ' ' << i / row * 0.1 << " 0 ";
    out << "</float_array><technique_common><accessor source=\"#pa\" count=\"" << row * (kHeight + 1)
        << "\" stride=\"3\"/></technique_common></source><source id=\"uv\"><float_array id=\"uva\" count=\"2\">0 0"
           "</float_array><technique_common><accessor source=\"#uva\" count=\"1\" stride=\"2\"/></technique_common>"
           "</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n";
    std::vector<std::vector<int>> groups(static_cast<size_t>(materials));
    int triangle = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int a = y * row + x;
            for (const auto& corners : {std::vector<int>{a, a + 1, a + row + 1}, std::vector<int>{a, a + row + 1, a + row}}) {
                auto& group = groups[static_cast<size_t>(triangle++ % materials)];
                group.insert(group.end(), corners.begin(), corners.end());
            }
        }
    for (int m = 0; m < materials; ++m) {
        const auto& group = groups[static_cast<size_t>(m)];
        out << "<triangles material=\"symbol" << m << "\" count=\"" << group.size() / 3
            << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"TEXCOORD\" "
               "source=\"#uv\" offset=\"1\" set=\"0\"/><p>";
        for (const int corner : group) out << corner << " 0 ";
        out << "</p></triangles>\n";
    }
    out << "</mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"vs\"><node "
           "id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>";
    for (int m = 0; m < materials; ++m)
        out << "<instance_material symbol=\"symbol" << m << "\" target=\"#m" << m
            << "\"><bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>";
    out << "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
    return path;
}

void ColladaReadMaterials(benchmark::State& state) {
    const std::string path = WriteDocument(static_cast<int>(state.range(0)));
    duzbench::ReadColladaColdIterations(state, path);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(ColladaReadMaterials)->Arg(1)->Arg(2000)->ArgName("materials")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
