// Reads and writes run in a child process, so that their peak resident
// memory can be counted from their start and an address-space limit can be
// set without touching the test process; hostile files of a few kilobytes
// that make many objects once read.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "formats/3dsftk/FtkTestSupport.h"
#include "platform/ObjectPool.h"
#include "sdk/formats/3dsftk/FtkTags.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include "support/UnderSanitizers.h"

#ifdef DUZ_TEST_UNDER_ASAN
// The sanitizer runtime's count of what is allocated; declared here since
// gcc ships the runtime without its interface headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace memorytest {

using namespace duzsdk;

constexpr int64_t kMiB = int64_t{1} << 20;

// The address sanitizer reserves its shadow memory up front (no address
// space limit holds) and keeps freed memory in quarantine (resident memory
// says little of what a read holds).
using duztest::UnderAddressSanitizer;

// The C heap's blocks in use (under the address sanitizer, the bytes its
// allocator handed out) and the object pool's.
struct HeapFigures {
    int64_t heap = 0;
    int64_t pool = 0;
};
inline HeapFigures HeapInUse() {
    HeapFigures figures;
#ifdef DUZ_TEST_UNDER_ASAN
    figures.heap = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    figures.heap = static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
    figures.pool = duzplatform::ObjectPoolStatus().bytesInUse;
    return figures;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM", "VmSize"),
// read without allocating: memory may be gone.
inline int64_t StatusBytes(const char* field) {
    char text[8192];
    const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0) return 0;
    const ssize_t length = read(status, text, sizeof text - 1);
    close(status);
    if (length <= 0) return 0;
    text[length] = '\0';
    const size_t name = std::strlen(field);
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, field, name) == 0 && line[name] == ':') return std::atoll(line + name + 1) * 1024;
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return 0;
}

// What a child process tells of the work it ran.
struct Outcome {
    int reported = 0;        // the child ended normally and said this
    int signal = 0;          // the signal that ended it, when one did
    int ok = 0;              // the read or write succeeded
    int error = -1;          // the reader's, writer's or importer's error index
    int64_t peakGrowth = 0;  // resident peak above the work's start
    int64_t objectsLeft = 0; // objects the manager holds more than before the work
    int usableAfter = 0;     // objects could be made and destroyed after it
    int64_t nodesRead = 0;   // nodes below the scene's root after the read
    int64_t polygonsRead = 0;  // polygons of the meshes of those nodes
    int64_t elementsLeft = 0;  // layer elements the manager holds more than before
    int escaped = 0;         // an exception left the work (the SDK lets none out)
    int64_t figure = 0;      // what the work measured, for the test to weigh
    char text[480] = {};
    void SetText(const char* said) { std::snprintf(text, sizeof text, "%s", said != nullptr ? said : ""); }
};

// Takes every byte malloc can still give (blocks linked through their own
// first bytes), then gives `keep` bytes of it back: under an address-space
// limit, what a process freed before would otherwise serve the work.
struct Eaten {
    Eaten* next;
    size_t size;
};
inline Eaten* EatFreeMemory(int64_t keep) {
    Eaten* eaten = nullptr;
    for (const size_t size : {size_t{1} << 20, size_t{64} << 10, size_t{4} << 10, size_t{256}, size_t{32}}) {
        while (void* block = std::malloc(size)) eaten = new (block) Eaten{eaten, size};
    }
    while (eaten != nullptr && keep > 0) {
        Eaten* next = eaten->next;
        keep -= static_cast<int64_t>(eaten->size);
        std::free(eaten);
        eaten = next;
    }
    return eaten;
}
inline void GiveBack(Eaten* eaten) {
    while (eaten != nullptr) {
        Eaten* next = eaten->next;
        std::free(eaten);
        eaten = next;
    }
}

// Bounds the process's address space so that it may grow by `headroom`
// bytes from now: half of it memory the C library freed before (eaten
// here, given back by Unbound), half new address space.
inline Eaten* BoundAddressSpace(int64_t headroom) {
    rlimit bound{};
    getrlimit(RLIMIT_AS, &bound);
    bound.rlim_cur = static_cast<rlim_t>(StatusBytes("VmSize"));
    setrlimit(RLIMIT_AS, &bound);
    Eaten* eaten = EatFreeMemory(headroom / 2);
    bound.rlim_cur = static_cast<rlim_t>(StatusBytes("VmSize") + headroom / 2);
    setrlimit(RLIMIT_AS, &bound);
    return eaten;
}
inline void UnboundAddressSpace(Eaten* eaten) {
    GiveBack(eaten);
    rlimit bound{};
    getrlimit(RLIMIT_AS, &bound);
    bound.rlim_cur = bound.rlim_max;
    setrlimit(RLIMIT_AS, &bound);
}

// Runs work(result) in a child process and gives back the result it filled
// (plain data, sent whole through a pipe); `signal` takes the signal that
// ended the child, 0 when it sent its result.
template <typename Result, typename Work>
Result InChildProcess(Work&& work, int& signal) {
    signal = 0;
    int channel[2];
    if (pipe(channel) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Result result;
        work(result);
        const ssize_t sent = write(channel[1], &result, sizeof result);
        _exit(sent == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(channel[1]);
    Result result;
    Result received;
    if (child > 0 && read(channel[0], &received, sizeof received) == static_cast<ssize_t>(sizeof received))
        result = received;
    close(channel[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status)) signal = WTERMSIG(status);
    return result;
}

// Runs work(outcome, limit) in a child process, its resident peak counted
// from the start of the work. With addressSpaceHeadroom >= 0, the work calls
// limit() once it has made what it needs besides what it tries: from then
// on the child may take only that much more memory (half of it freed by
// the C library before, half new address space), until limit(false).
// An exception that leaves the work is caught and said.
template <typename Work>
Outcome InChild(Work&& work, int64_t addressSpaceHeadroom = -1) {
    int signal = 0;
    Outcome outcome = InChildProcess<Outcome>(
        [&](Outcome& result) {
            // The peak starts again at what is resident now (the parent's
            // peak is inherited otherwise).
            if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", clear);
                std::fclose(clear);
            }
            Eaten* eaten = nullptr;
            const auto limit = [addressSpaceHeadroom, &eaten](bool on = true) {
                if (addressSpaceHeadroom < 0) return;
                if (on) {
                    eaten = BoundAddressSpace(addressSpaceHeadroom);
                } else {
                    UnboundAddressSpace(eaten);
                    eaten = nullptr;
                }
            };
            const int64_t start = StatusBytes("VmRSS");
            try {
                work(result, limit);
            } catch (...) {
                result.escaped = 1;
            }
            result.peakGrowth = StatusBytes("VmHWM") - start;
            result.reported = 1;
        },
        signal);
    if (signal != 0) {
        outcome.reported = 0;
        outcome.signal = signal;
    }
    return outcome;
}

// Whether nodes can still be made in the scene and freed, once memory is
// there again: a failed read or write left the manager whole.
inline bool Usable(KDuzSdkManager* manager, KDuzScene* scene) {
    const int objects = manager->GetObjectCount();
    std::vector<KDuzNode*> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(KDuzNode::Create(manager, "usable"));
        scene->GetRootNode()->AddChild(made.back());
    }
    const bool linked = scene->GetRootNode()->GetChildCount(true) >= 100;
    for (KDuzNode* node : made) node->Destroy();
    return linked && manager->GetObjectCount() == objects;
}

// The layer elements the manager holds, of every kind.
inline int64_t LayerElements(KDuzSdkManager* manager) {
    int64_t count = 0;
    for (int list = 0; list < eDuzLayerElementListCount; ++list)
        count += manager->GetLayerElementCount(static_cast<EDuzLayerElementList>(list));
    return count;
}

// The polygons of the meshes below the node, itself included, each mesh
// once however many nodes show it.
inline int64_t PolygonsBelow(KDuzNode* top) {
    int64_t polygons = 0;
    std::vector<KDuzNode*> nodes{top};
    std::set<const KDuzMesh*> seen;
    while (!nodes.empty()) {
        KDuzNode* node = nodes.back();
        nodes.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) nodes.push_back(node->GetChild(i));
        const auto* mesh = dynamic_cast<const KDuzMesh*>(node->GetNodeAttribute());
        if (mesh != nullptr && seen.insert(mesh).second) polygons += mesh->GetPolygonCount();
    }
    return polygons;
}

inline std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// Reads the file into the scene with its format's reader (a DUZ file through
// the importer), "MEMORY LIMIT" set to limitMiB (0: the default). `ready` is
// called once the reader or importer is made, before the work on the file.
// The outcome says how it went and how many objects a failed read left.
template <typename Ready>
void ReadInto(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path, int limitMiB, Outcome& outcome,
              Ready&& ready) {
    const int before = manager->GetObjectCount();
    const int64_t elementsBefore = LayerElements(manager);
    const std::string extension = Extension(path);
    if (extension == "duz") {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        ready();
        if (!importer->Initialize(path.c_str())) {
            outcome.error = importer->GetLastErrorID();
            outcome.SetText(importer->GetLastErrorString());
        } else {
            KDuzStreamOptions* options = importer->GetImportOptions();
            if (options != nullptr && limitMiB > 0) options->SetIntOption(KDuzReadBudget::kOptionName, limitMiB);
            outcome.ok = options != nullptr && importer->Import(scene, options);
            outcome.error = importer->GetLastErrorID();
            outcome.SetText(importer->GetLastErrorString());
            if (options != nullptr) options->Destroy();
        }
        importer->Destroy();
    } else {
        const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        std::unique_ptr<KDuzReader> reader;
        for (int i = 0; i < registry->GetReaderCount() && reader == nullptr; ++i) {
            const KDuzFormatRegistry::ReaderEntry* entry = registry->GetReaderEntry(i);
            if (entry->flag == 0 && entry->extension != nullptr && extension == entry->extension)
                reader.reset(registry->CreateReader(manager, nullptr, i));
        }
        if (reader == nullptr) return;
        ready();
        KDuzStreamOptions* options = nullptr;
        if (reader->FileOpen(path.c_str())) options = reader->GetReadOptions(true);
        if (options != nullptr) {
            options->Reset();
            if (limitMiB > 0) options->SetIntOption(KDuzReadBudget::kOptionName, limitMiB);
            outcome.ok = reader->Read(scene, options);
            options->Destroy();
        }
        outcome.error = reader->GetLastErrorID();
        outcome.SetText(reader->GetLastErrorString());
    }
    outcome.objectsLeft = manager->GetObjectCount() - before;
    outcome.elementsLeft = LayerElements(manager) - elementsBefore;
    outcome.nodesRead = scene->GetRootNode()->GetChildCount(true);
    outcome.polygonsRead = PolygonsBelow(scene->GetRootNode());
}

inline void ReadInto(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path, int limitMiB,
                     Outcome& outcome) {
    ReadInto(manager, scene, path, limitMiB, outcome, [] {});
}

// ---- hostile files ----

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ColladaDocument(const std::string& libraries, const std::string& sceneNodes) {
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">\n<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n" +
           libraries + "<library_visual_scenes><visual_scene id=\"s\">\n" + sceneNodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
}

constexpr const char* kColladaCamera =
    "<library_cameras><camera id=\"C\"><optics><technique_common><perspective><yfov>45</yfov>"
    "<aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common>"
    "</optics></camera></library_cameras>\n";
constexpr const char* kColladaLight =
    "<library_lights><light id=\"L\"><technique_common><point><color>1 1 1</color></point>"
    "</technique_common></light></library_lights>\n";

// What each instanced node holds.
enum class Held { eLight, eCamera, eJoint };

// 4^levels nodes in a document of a few kilobytes: each level's node
// instances the one below four times.
inline std::string InstancedNodes(Held held, int levels) {
    std::string libraries = held == Held::eLight ? kColladaLight : held == Held::eCamera ? kColladaCamera : "";
    const char* type = held == Held::eJoint ? " type=\"JOINT\"" : "";
    libraries += "<library_nodes>\n<node id=\"n0\"";
    libraries += type;
    libraries += held == Held::eLight ? "><instance_light url=\"#L\"/></node>\n"
                 : held == Held::eCamera ? "><instance_camera url=\"#C\"/></node>\n"
                                         : "/>\n";
    for (int level = 1; level <= levels; ++level) {
        libraries += "<node id=\"n" + std::to_string(level) + "\"" + type + ">";
        for (int i = 0; i < 4; ++i) libraries += "<instance_node url=\"#n" + std::to_string(level - 1) + "\"/>";
        libraries += "</node>\n";
    }
    libraries += "</library_nodes>\n";
    return ColladaDocument(libraries, std::string("<node id=\"all\"") + type + "><instance_node url=\"#n" +
                                          std::to_string(levels) + "\"/></node>\n");
}

// `count` nodes in the scene, each with the document's one camera.
inline std::string ColladaCameras(int count) {
    std::string nodes;
    for (int i = 0; i < count; ++i)
        nodes += "<node id=\"c" + std::to_string(i) + "\"><instance_camera url=\"#C\"/></node>\n";
    return ColladaDocument(kColladaCamera, nodes);
}

// A forest of `count` empty nodes, ten to a tree.
inline std::string ColladaForest(int count) {
    std::string nodes;
    for (int i = 0; i < count; i += 10) {
        nodes += "<node>";
        for (int j = 1; j < 10 && i + j < count; ++j) nodes += "<node/>";
        nodes += "</node>\n";
    }
    return ColladaDocument("", nodes);
}

// A 3DS file of `count` cameras, 48 bytes each.
inline std::vector<unsigned char> CamerasOf3ds(int count) {
    using namespace ftkbytes;
    Bytes objects = Chunk(MESH_VERSION, Le32(3));
    for (int i = 0; i < count; ++i) {
        const std::string name = "C" + std::to_string(i);
        const Bytes camera = Chunk(N_CAMERA, Cat({F32(0), F32(0), F32(10), F32(0), F32(0), F32(0), F32(0), F32(45)}));
        const Bytes object = Chunk(NAMED_OBJECT, Cat({Str(name.c_str()), camera}));
        objects.insert(objects.end(), object.begin(), object.end());
    }
    return Chunk(M3DMAGIC, Cat({Chunk(M3D_VERSION, Le32(3)), Chunk(MDATA, objects)}));
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// `count` groups of one face each, over one shared triangle.
inline std::string ObjGroups(int count) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < count; ++i) text += "g g" + std::to_string(i) + "\nf 1 2 3\n";
    return text;
}

// One MINSERT of a triangle's block, side x side places.
inline std::string DxfGrid(int side) {
    const std::string s = std::to_string(side);
    return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nT\n10\n0\n20\n0\n30\n0\n0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n"
           "11\n1\n21\n0\n31\n0\n12\n0\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDBLK\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nT\n10\n0\n20\n0\n30\n0\n70\n" + s + "\n71\n" + s +
           "\n44\n1\n45\n1\n0\nENDSEC\n0\nEOF\n";
}

// Groups of a textured grid each, every group with a material of its own
// whose texture is a file beside the library: an OBJ file as exporters
// write them, whose read makes meshes, UVs, materials and textures.
inline std::string TexturedObj(const std::filesystem::path& folder, int groups, int side) {
    std::string mtl;
    std::string obj = "mtllib textured.mtl\n";
    int first = 1;
    for (int g = 0; g < groups; ++g) {
        const std::string name = "m" + std::to_string(g);
        mtl += "newmtl " + name + "\nKd 0.5 0.5 0.5\nmap_Kd " + name + ".bmp\n";
        WriteText((folder / (name + ".bmp")).string(), "BM");
        obj += "g group" + std::to_string(g) + "\nusemtl " + name + "\n";
        for (int p = 0; p < (side + 1) * (side + 1); ++p) {
            const int x = p % (side + 1), y = p / (side + 1);
            obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(g) + "\nvt " +
                   std::to_string(x / double(side)) + " " + std::to_string(y / double(side)) + "\n";
        }
        for (int q = 0; q < side * side; ++q) {
            const int a = first + q % side + (side + 1) * (q / side);
            obj += "f";
            for (const int corner : {a, a + 1, a + side + 2, a + side + 1})
                obj += " " + std::to_string(corner) + "/" + std::to_string(corner);
            obj += "\n";
        }
        first += (side + 1) * (side + 1);
    }
    WriteText((folder / "textured.mtl").string(), mtl);
    const std::string path = (folder / "textured.obj").string();
    WriteText(path, obj);
    return path;
}

// side x side faces on one layer: one mesh, its arrays sized at once.
inline std::string DxfFaceGrid(int side) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int q = 0; q < side * side; ++q) {
        const std::string x = std::to_string(q % side), y = std::to_string(q / side);
        const std::string x1 = std::to_string(q % side + 1), y1 = std::to_string(q / side + 1);
        text += "0\n3DFACE\n8\n0\n10\n" + x + "\n20\n" + y + "\n30\n0\n11\n" + x1 + "\n21\n" + y + "\n31\n0\n12\n" +
                x1 + "\n22\n" + y1 + "\n32\n0\n13\n" + x + "\n23\n" + y1 + "\n33\n0\n";
    }
    return text + "0\nENDSEC\n0\nEOF\n";
}

// `count` camera models under the scene's root, as a file of `version`
// ("6.1.0" or, in its layered layout, "5.8.0") in ASCII.
inline std::string DuzCameras(int count, const char* version = "6.1.0") {
    std::string text = std::string("; DUZ ") + version +
                       " project file\nDefinitions: {\n    Version: 100\n    ObjectType: \"Model\" {\n    }\n}\n"
                       "Objects: {\n";
    for (int i = 0; i < count; ++i) text += "    Model: \"Model::C" + std::to_string(i) + "\", \"Camera\" {\n    }\n";
    text += "}\nConnections: {\n";
    for (int i = 0; i < count; ++i) text += "    Connect: \"OO\", \"Model::C" + std::to_string(i) + "\", \"Model::Scene\"\n";
    return text + "}\n";
}

}  // namespace memorytest
