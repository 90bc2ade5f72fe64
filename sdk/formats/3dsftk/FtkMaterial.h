/*
 * Declares the flat material record of a 3DS database, with its texture-map record, and the
 * functions that initialise, release, count, look up, read and put materials. FtkMaterial holds
 * fifteen FtkTextureMap fields in one declaration and reflectMask after the auto-reflect settings,
 * so the two kinds of field are interleaved in memory.
 */
#pragma once
// Materials of a 3DS database: one flat record per MAT_ENTRY, with sixteen
// texture maps and masks. The caller owns the record and the procedural
// data blocks of its maps.
#include "sdk/formats/3dsftk/FtkChunkData.h"

#include <cstdint>

namespace duzsdk {

struct FtkChunk;
struct FtkDatabase;

// Tile and decal are separate bits: kFtkTileAndDecal equals kFtkTile | kFtkDecal (1 | 2 = 3).
enum : int32_t {
    kFtkTile = 1,
    kFtkDecal = 2,
    kFtkTileAndDecal = 3,
};
enum : int32_t {
    kFtkTintNone = 0,
    kFtkTintAlpha = 1,
    kFtkTint = 2,
    kFtkTintWithAlpha = 3,
    kFtkTintRgb = 4,
};

// Defaults give an identity mapping (scale 1, offset 0, no rotation), no tint, a black-to-white
// tint pair, and pure red, green and blue for the RGB tint.
struct FtkTextureMap {
    // An empty name means the map is not used.
    char name[kFtkTextNameSize] = {};
    float percent = 0;
    int32_t tiling = kFtkTile;
    uint8_t ignoreAlpha = 0;
    int32_t filter = 0;
    float blur = 0;
    uint8_t mirror = 0, negative = 0;
    float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0, rotation = 0;
    int32_t tint = kFtkTintNone;
    FtkColorF tint1{0, 0, 0}, tint2{1, 1, 1}, tintR{1, 0, 0}, tintG{0, 1, 0}, tintB{0, 0, 1};
    // procData is a raw pointer, so copying an FtkTextureMap copies the pointer and not the block;
    // both copies then refer to one block.
    uint32_t procSize = 0;
    unsigned char* procData = nullptr;
};

// Copying a whole FtkMaterial duplicates the procData pointers of all sixteen maps in the same
// way, so only one copy should release them.
struct FtkMaterial {
    char name[kFtkTextNameSize] = {};
    FtkColorF ambient, diffuse, specular;
    float shininess = 0, shinStrength = 0, blur = 0, transparency = 0, transFalloff = 0, selfIllumPct = 0;
    float wireSize = 1;
    int32_t shading = 3;
    uint8_t useBlur = 0, useFall = 0, twoSided = 0, selfIllum = 0, additive = 0, useWire = 0, useWireAbs = 0,
            faceMap = 0, soften = 0;
    FtkTextureMap texture, textureMask, texture2, texture2Mask, opacity, opacityMask, bump, bumpMask, specMap,
        specMask, shinMap, shinMask, selfIllumMap, selfIllumMask, reflect;
    uint8_t autoReflect = 0, autoReflectFlagA = 0, autoReflectFlagB = 0;
    int32_t autoReflectSize = 100;
    uint32_t autoReflectNthFrame = 1;
    FtkTextureMap reflectMask;
};

void FtkTextureMapInit(FtkTextureMap* map);
void FtkMaterialInit(FtkMaterial** material);
void FtkMaterialRelease(FtkMaterial** material);
uint32_t FtkMaterialCount(FtkDatabase* db);
void FtkMaterialGetByIndex(FtkDatabase* db, uint32_t index, FtkMaterial** material);
void FtkMaterialRead(FtkChunk* entry, FtkMaterial** material);
void FtkTextureMapRead(FtkChunk* mapChunk, FtkTextureMap* map);
void FtkTextureMapWrite(FtkChunk* mapChunk, const FtkTextureMap* map);
float FtkPercentageRead(FtkChunk* chunk);
void FtkMaterialPut(FtkDatabase* db, const FtkMaterial* material);

} // namespace duzsdk
