// The option sets of the formats other than DUZ, one per direction: motion
// files, 3DS, DXF, OBJ and Collada. Each is created through the SDK
// manager, has its options in a fixed order and clones by copying them.
//
// What each reader and writer does with its options. A reader's set comes
// from its GetReadOptions, a writer's from GetWriteOptions; KDuzExporter::
// Export without options uses the writer's set after Reset, and refuses a
// set of another format (error 10). Defaults are those after Reset, which
// the sets GetReadOptions and GetWriteOptions make have (a DXF set made
// through its own Create is not reset: every switch off until Reset).
//
// OBJ reader         type  default  effect
//   REFERENCENODE    bool  on       the file's nodes hang below a node named "<file>_root"
//   MEMORY LIMIT     int   0        MiB the read may take (what it allocates on its own
//                                   thread and holds); 0 or less: 4096 plus 16 times
//                                   the file's size (past it the read fails, nothing kept)
// OBJ writer
//   TRIANGULATE      bool  off      polygons are written as triangles
//   DEFORMATION      bool  on       shapes and skins are applied to the points written
//
// DXF reader
//   REFERENCENODE    bool  on       the nodes hang below "Duz_Root", turned 90 degrees about X
//   WELD VERTICES    bool  on       equal points of a mesh's faces (within 1e-6) become one
//   OBJECT DERIVATION LABEL  bool  no effect
//   OBJECT DERIVATION  int   0      the meshes made of the entities: 0 one per layer, 1 one
//                                   per entity, 2 one for the whole section; another value
//                                   fails the read
//   MEMORY LIMIT     int   0        MiB the read may take (what it allocates on its own
//                                   thread and holds); 0 or less: 4096 plus 16 times
//                                   the file's size (past it the read fails, nothing kept)
// DXF writer
//   TRIANGULATE      bool  on       polygons are written as triangles; off: faces of up to four
//                                   corners as they are, larger ones split into size - 2
//   DEFORMATION      bool  on       shapes and skins are applied to the points written (such a
//                                   mesh is not written once as a shared block)
//
// 3DS reader
//   REFERENCENODE    bool  off      the nodes hang below "Duz_Root", scaled by the file's scale
//                                   instead of scaling the points
//   MATERIAL         bool  on       materials
//   TEXTURE          bool  on       texture maps and coordinates
//   ANIMATION        bool  on       keyframe tracks (off: the first key's values only)
//   MESH             bool  on       meshes
//   LIGHT            bool  on       lights
//   CAMERA           bool  on       cameras
//   AMBIENT LIGHT    bool  on       the ambient colour (off: black)
//   RESCALING        bool  on       positions in the file's units times 2.54 (inches to cm),
//                                   times its master scale
//   FILTER           bool  off      tracks go through the key reducer
//   SMOOTHGROUP      bool  on       smoothing groups split the normals
//   MESH COUNT, LIGHT COUNT, CAMERA COUNT  int  0   no effect
//   TAKE NAME        text  ""       set by the read to the take the animation lands in
//   MEMORY LIMIT     int   0        MiB the read may take (what it allocates on its own
//                                   thread and holds); 0 or less: 4096 plus 16 times
//                                   the file's size (past it the read fails, nothing kept)
// 3DS writer
//   REFERENCENODE    bool  off      the top nodes are written below a dummy named after the root
//   MATERIAL         bool  on       materials (off: faces without one)
//   TEXTURE          bool  on       texture maps and coordinates
//   ANIMATION        bool  on       keyframe tracks (off: one key per track)
//   MESH             bool  on       meshes
//   LIGHT            bool  on       lights
//   CAMERA           bool  on       cameras
//   AMBIENT LIGHT    bool  on       the scene's ambient colour (off: black)
//   RESCALING        bool  on       the master scale is 1 / 2.54 (cm to inches)
//   FILTER           bool  off      no effect
//   TEXUVBYPOLY      bool  on       UVs by polygon corner: corners are split into points of
//                                   their own (3DS holds one UV per point)
//   MESH COUNT, LIGHT COUNT, CAMERA COUNT  int  0   no effect
//   TAKE NAME        text  ""       no effect
//
// Collada reader
//   TAKE NAME, START, FRAME COUNT, FRAME RATE       no effect (the animation lands in take
//                                   "Take 001"; GetReadOptions sets START and FRAME COUNT to 0)
//   MEMORY LIMIT     int   0        MiB the read may take (what it allocates on its own
//                                   thread and holds); 0 or less: 4096 plus 16 times
//                                   the file's size (past it the read fails, nothing kept)
// Collada writer
//   TRIANGULATE      bool  off      meshes are written as triangles
//   SINGLE MATRIX    bool  off      a node's transform is one matrix (animation sampled into
//                                   matrices) instead of translate, rotate and scale
//   FRAME RATE       number  30     frames a second at which SINGLE MATRIX samples animation,
//                                   used only with the set's time mode 0 (SetTimeMode); the
//                                   mode Reset sets (30 frames a second) rules otherwise
//
// Motion sets: no reader or writer of this SDK reads them; the DUZ writers
// take a motion writer set as a fresh set of their own.
#pragma once

#include "sdk/base/KTime.h"
#include "sdk/io/KDuzStreamOptions.h"

namespace duzsdk {

// Declares the creation members every option class has.
#define DUZ_STREAM_OPTIONS_MEMBERS(Class)                          \
public:                                                                   \
    Class(KDuzSdkManager* manager, const char* name);                     \
    ~Class() override;                                                    \
    static Class* Create(KDuzSdkManager* manager, const char* name);      \
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name); \
    static KClassId ClassId();                                            \
    KClassId GetClassId() const override;                                 \
    KDuzObject* Clone(int mode) override;                                 \
    void Reset() override;

// Motion files. Nothing reads these options yet; the sets keep the scene
// of a skeleton definition ("ASF") read alongside, and a time mode.
class KDuzStreamOptionsMotionReader : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsMotionReader)

    // Not owned unless "ASF SCENE OWNED" is set; then a reset destroys it.
    KDuzObject* GetAsfScene() const { return mAsfScene; }
    void SetAsfScene(KDuzObject* scene) { mAsfScene = scene; }
    int GetTimeMode() const { return mTimeMode; }
    void SetTimeMode(int mode) { mTimeMode = mode; }

private:
    KDuzObject* mAsfScene = nullptr;
    int mTimeMode = 0;
};

class KDuzStreamOptionsMotionWriter : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsMotionWriter)

    KDuzObject* GetAsfScene() const { return mAsfScene; }
    void SetAsfScene(KDuzObject* scene) { mAsfScene = scene; }
    int GetTimeMode() const { return mTimeMode; }
    void SetTimeMode(int mode) { mTimeMode = mode; }

private:
    KDuzObject* mAsfScene = nullptr;
    int mTimeMode = 0;
};

class KDuzStreamOptions3dsReader : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptions3dsReader)
};

class KDuzStreamOptions3dsWriter : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptions3dsWriter)
};

// The DXF sets are not reset when constructed: their options hold the
// values of new properties until Reset runs.
class KDuzStreamOptionsDxfReader : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsDxfReader)

    // The value of "OBJECT DERIVATION".
    int GetObjectDerivation() const;
};

class KDuzStreamOptionsDxfWriter : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsDxfWriter)
};

class KDuzStreamOptionsObjReader : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsObjReader)
};

class KDuzStreamOptionsObjWriter : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsObjWriter)
};

class KDuzStreamOptionsColladaReader : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsColladaReader)

    // A mode other than 0 sets the mode and its frame rate; mode 0 with rate
    // 0.0 the global mode and its rate; mode 0 with another rate the mode of
    // that rate (0 when none matches) and the rate itself. Returns whether
    // "FRAME RATE" was set.
    bool SetTimeMode(int mode, double frameRate);
    int GetTimeMode() const { return mTimeMode; }

private:
    int mTimeMode = 0;
};

class KDuzStreamOptionsColladaWriter : public KDuzStreamOptions {
    DUZ_STREAM_OPTIONS_MEMBERS(KDuzStreamOptionsColladaWriter)

    // One frame at the set's time mode; with mode 0 one over "FRAME RATE"
    // seconds (30 frames a second when that rate is not a usable number).
    KTime GetFramePeriod() const;
    int GetTimeMode() const { return mTimeMode; }
    void SetTimeMode(int mode) { mTimeMode = mode; }

private:
    int mTimeMode = 0;
};

#undef DUZ_STREAM_OPTIONS_MEMBERS

}  // namespace duzsdk
