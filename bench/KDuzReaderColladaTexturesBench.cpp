// A mesh's textures bound to its texture layer, 2,000 beside 200 (and
// 20,000): each texture bound twice, as a material named by two groups is.
// Binding should cost about ten times as much for ten times the textures;
// looking for each binding's texture among those the layer held already
// made it grow with their square. Beside it, the read of a document of one
// mesh binding as many textures (a triangle per material, each material
// with a texture of its own), where making the textures costs the most.
// Counters: items_per_second (textures). The read's time is the import's
// (the manager's teardown outside the timing), each iteration on fresh
// pages (bench/BenchColdOrWarm.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchColladaRead.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace {

void ColladaBindTextures(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    std::vector<duzsdk::ColladaTextureBinding> bindings(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = "t" + std::to_string(i);
        bindings[static_cast<size_t>(i)].texture = duzsdk::KDuzTexture::Create(manager, name.c_str());
        bindings[static_cast<size_t>(i)].texture->SetFileName((name + ".png").c_str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        duzsdk::KDuzMesh* mesh = duzsdk::KDuzMesh::Create(manager, "");
        mesh->CreateLayer();
        state.ResumeTiming();
        duzsdk::ColladaTexturePlaces places;
        int position = -1;
        for (int pass = 0; pass < 2; ++pass)
            for (const duzsdk::ColladaTextureBinding& binding : bindings)
                duzsdk::ColladaBindTexture(manager, mesh->GetLayer(0), binding, places, position);
        benchmark::DoNotOptimize(position);
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(ColladaBindTextures)->Arg(200)->Arg(2000)->Arg(20000)->ArgName("textures")->Unit(benchmark::kMicrosecond);

std::string WriteDocument(int textures) {
    const std::string path = duzbench::ColladaDocumentPath("textures", textures);
    std::ofstream out(path);
    duzbench::WriteColladaImagesAndMaterials(out, textures);
    for (int m = 0; m < textures; ++m)
        out << "<effect id=\"e" << m << "\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse><texture texture=\"i"
            << m << "\" texcoord=\"UV\"/></diffuse></lambert></technique></profile_COMMON></effect>";
    // A row of points, a triangle of three neighbours per material.
    const int points = textures + 2;
    out << "</library_effects>\n<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
           "id=\"pa\" count=\""
        << 3 * points << "\">";
    for (int i = 0; i < points; ++i) out << i << ' ' << i % 2 << " 0 ";
    out << "</float_array><technique_common><accessor source=\"#pa\" count=\"" << points
        << "\" stride=\"3\"/></technique_common></source><source id=\"uv\"><float_array id=\"uva\" count=\"2\">0 0"
           "</float_array><technique_common><accessor source=\"#uva\" count=\"1\" stride=\"2\"/></technique_common>"
           "</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n";
    for (int m = 0; m < textures; ++m)
        out << "<triangles material=\"m" << m
            << "\" count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"TEXCOORD\" "
               "source=\"#uv\" offset=\"1\" set=\"0\"/><p>"
            << m << " 0 " << m + 1 << " 0 " << m + 2 << " 0</p></triangles>\n";
    out << "</mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"vs\"><node "
           "id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>";
    for (int m = 0; m < textures; ++m)
        out << "<instance_material symbol=\"m" << m << "\" target=\"#m" << m << "\"/>";
    out << "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
    return path;
}

void ColladaReadTextures(benchmark::State& state) {
    const std::string path = WriteDocument(static_cast<int>(state.range(0)));
    duzbench::ReadColladaColdIterations(state, path);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(path.c_str());
}
BENCHMARK(ColladaReadTextures)->Arg(200)->Arg(2000)->Arg(20000)->ArgName("textures")->Unit(benchmark::kMillisecond);

}  // namespace
