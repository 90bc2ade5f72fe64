// Layer element records of version 6 geometry records and the "Layer"
// records that place them. Every element kind shares one frame (number,
// "Version", "Name", mapping and reference names); the kinds differ only in
// their data fields, and one table of kinds drives the walk.
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzPlacedLayerPlan.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzSceneLayerPasses.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzValueRun.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

using duz6::LayerElementKind;
using duz6::LayerElementRow;

bool IsUV(const LayerElementRow& row) { return row.kind == LayerElementKind::UV; }

// Whether some layer of the geometry may hold the row's kind, by the masks
// NoteElementKinds made (a type past them always may).
bool MayHold(const uint32_t kinds[2], const LayerElementRow& row) {
    return row.type < 0 || row.type >= 32 || (kinds[IsUV(row) ? 1 : 0] & (1u << row.type)) != 0;
}

void WriteInts(KDuz& duz, const char* name, const KTypedArray<int>& values) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteInts(values.Data(), static_cast<size_t>(values.Count()));
    duz.FieldWriteEnd();
}

// The position of each object among the node's sources of its class, so an
// element index can be stored as a position among the node's connections.
template <class Object>
int PositionAmongNodeSources(const KDuzNode* node, const KClassId& classId, const Object* object) {
    if (node == nullptr || object == nullptr) return -1;
    const int count = node->GetSrcObjectCount(classId);
    for (int i = 0; i < count; ++i)
        if (node->GetSrcObject(classId, i) == object) return i;
    return -1;
}

// An index of an index-to-direct element as a position among the node's
// connected objects (-1 for what is not connected), `position(d)` giving
// the position of direct entry d; other modes as stored.
template <class Element, class Position>
int ConnectionIndex(const Element& element, int index, Position position) {
    if (element.GetReferenceMode() != KDuzLayerElement::eIndexToDirect || index == -1) return index;
    return index >= 0 && index < element.GetDirectArray().Count() ? position(index) : -1;
}

// Every index of the element so.
template <class Element>
std::vector<int> ConnectionIndices(const Element& element, const KDuzNode* node, const KClassId& classId) {
    const KTypedArray<int>& indices = element.GetIndexArray();
    std::vector<int> out;
    out.reserve(static_cast<size_t>(indices.Count()));
    const auto& direct = element.GetDirectArray();
    // One lookup table per element keeps this linear in the index count,
    // and one walk of the node's sources linear in their count: a position
    // looked for by a walk per direct entry made an element of n materials
    // cost n squared.
    std::vector<int> positions;
    if (element.GetReferenceMode() == KDuzLayerElement::eIndexToDirect) positions.resize(size_t(direct.Count()), -1);
    if (!positions.empty() && node != nullptr) {
        std::unordered_map<const KDuzObject*, int> sourceAt;
        const int count = node->GetSrcObjectCount(classId);
        sourceAt.reserve(static_cast<size_t>(count));
        // The first position of an object connected twice, as a walk finds it.
        for (int i = 0; i < count; ++i) sourceAt.emplace(node->GetSrcObject(classId, i), i);
        for (int d = 0; d < direct.Count(); ++d) {
            const auto found = direct[d] != nullptr ? sourceAt.find(direct[d]) : sourceAt.end();
            if (found != sourceAt.end()) positions[static_cast<size_t>(d)] = found->second;
        }
    }
    for (int index : indices)
        out.push_back(ConnectionIndex(element, index, [&](int d) { return positions[static_cast<size_t>(d)]; }));
    return out;
}

}  // namespace

const char* KDuzWriterDuz6::GetMappingName(int mode) { return duz6::MappingName(mode); }
const char* KDuzWriterDuz6::GetReferenceName(int mode) { return duz6::ReferenceName(mode); }
const char* KDuzWriterDuz6::GetBlendModeName(int mode) { return duz6::BlendModeName(mode); }

namespace {

// The frame every element record shares. `skip` leaves an element out; the
// written ones are numbered in order, so that the number is also the
// element's position among the records a reader keeps.
template <class Skip, class Data>
void WriteElementRecords(KDuz& duz, KDuzLayerContainer* geometry, KDuzWriterDuz6::ElementTable& table,
                         const LayerElementRow& row, const uint32_t kinds[2], Skip skip, Data data) {
    const bool uv = IsUV(row);
    // A kind no layer holds has no record: asked once for the geometry.
    if (!MayHold(kinds, row)) return;
    const int layers = geometry->GetLayerCountOfType(row.type, uv);
    int written = 0;
    for (int n = 0; n < layers; ++n) {
        KDuzLayer* layer = geometry->GetLayerOfType(n, row.type, uv);
        KDuzLayerElement* element = layer != nullptr ? layer->GetLayerElementOfType(row.type, uv) : nullptr;
        if (element == nullptr || skip(*element)) continue;
        table[element] = written;
        duz.FieldWriteBegin(row.record);
        duz.FieldWriteInt(written);
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin(duz6::kVersion);
        duz.FieldWriteInt(duz6::kLayerElementVersion);
        duz.FieldWriteEnd();
        duz.FieldWriteNamedString("Name", element->GetName());
        duz.FieldWriteNamedString("MappingInformationType", duz6::MappingName(element->GetMappingMode()));
        duz.FieldWriteNamedString("ReferenceInformationType", duz6::ReferenceName(element->GetReferenceMode()));
        data(*element);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        ++written;
    }
}

auto Never = [](const KDuzLayerElement&) { return false; };

}  // namespace

// The node whose connections the element indices are positions among: the
// one the scene preparation of this write connected the layers against.
KDuzNode* KDuzWriterDuz6::LayerReferenceNode(KDuzLayerContainer* geometry) {
    if (mLayerNodes == nullptr)
        mLayerNodes = std::make_unique<KDuzLayerReferenceNodes>(dynamic_cast<KDuzScene*>(geometry->GetScene()));
    return mLayerNodes->Of(*geometry);
}

bool KDuzWriterDuz6::WriteNormalElements(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(duz, geometry, table, duz6::kNormalRow, mElementKinds, Never, [&](KDuzLayerElement& element) {
        const auto& normals = static_cast<KDuzLayerElementNormal&>(element).GetDirectArray();
        duz.FieldWriteBegin("Normals");
        const KgeTVector* values = normals.Data();
        KDuzWriteMadeValues<double, 3>(duz, size_t(normals.Count()), [values](size_t i, double* out) {
            for (int k = 0; k < 3; ++k) out[k] = values[i][k];
        });
        duz.FieldWriteEnd();
        // Normals shared through indices keep them (as "UVIndex" does for
        // UVs): without them the element would name no normal at all.
        const KTypedArray<int>& indices = element.GetIndexArray();
        if (element.GetReferenceMode() != KDuzLayerElement::eDirect && indices.Count() > 0)
            WriteInts(duz, "NormalsIndex", indices);
    });
    return true;
}

bool KDuzWriterDuz6::WritePolygonGroupElements(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(
        duz, geometry, table, duz6::kPolygonGroupRow, mElementKinds,
        [](const KDuzLayerElement& element) { return element.GetReferenceMode() == KDuzLayerElement::eDirect; },
        [&](KDuzLayerElement& element) { WriteInts(duz, "PolygonGroup", element.GetIndexArray()); });
    return true;
}

bool KDuzWriterDuz6::WriteColorElements(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(
        duz, geometry, table, duz6::kColorRow, mElementKinds,
        [](const KDuzLayerElement& element) { return element.GetReferenceMode() == KDuzLayerElement::eIndex; },
        [&](KDuzLayerElement& element) {
            const auto& colors = static_cast<KDuzLayerElementVertexColor&>(element).GetDirectArray();
            duz.FieldWriteBegin("Colors");
            KDuzValueRun<double> run(duz);
            for (int i = 0; i < colors.Count(); ++i) {
                run.Add(colors[i].mRed);
                run.Add(colors[i].mGreen);
                run.Add(colors[i].mBlue);
                run.Add(colors[i].mAlpha);
            }
            run.Flush();
            duz.FieldWriteEnd();
            if (element.GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                WriteInts(duz, "ColorIndex", element.GetIndexArray());
        });
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementUVs(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    for (const LayerElementRow& row : duz6::kUVRows) {
        WriteElementRecords(
            duz, geometry, table, row, mElementKinds,
            [](const KDuzLayerElement& element) { return element.GetReferenceMode() == KDuzLayerElement::eIndex; },
            [&](KDuzLayerElement& element) {
                const auto& uvs = static_cast<KDuzLayerElementUV&>(element).GetDirectArray();
                duz.FieldWriteBegin("UV");
                const KgeUVVector* values = uvs.Data();
                KDuzWriteMadeValues<double, 2>(duz, size_t(uvs.Count()), [values](size_t i, double* out) {
                    out[0] = values[i].mU;
                    out[1] = values[i].mV;
                });
                duz.FieldWriteEnd();
                if (element.GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                    WriteInts(duz, "UVIndex", element.GetIndexArray());
            });
    }
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementSmoothing(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(duz, geometry, table, duz6::kSmoothingRow, mElementKinds, Never, [&](KDuzLayerElement& element) {
        const auto& values = static_cast<KDuzLayerElementSmoothing&>(element).GetDirectArray();
        duz.FieldWriteBegin("Smoothing");
        KDuzValueRun<int> run(duz);
        for (int i = 0; i < values.Count(); ++i) run.Add(values[i] ? 1 : 0);
        run.Flush();
        duz.FieldWriteEnd();
    });
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementVisibility(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(duz, geometry, table, duz6::kVisibilityRow, mElementKinds, Never, [&](KDuzLayerElement& element) {
        const auto& values = static_cast<KDuzLayerElementVisibility&>(element).GetDirectArray();
        duz.FieldWriteBegin("Visibility");
        KDuzValueRun<int> run(duz);
        for (int i = 0; i < values.Count(); ++i) run.Add(values[i] ? 1 : 0);
        run.Flush();
        duz.FieldWriteEnd();
    });
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementMaterials(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(
        duz, geometry, table, duz6::kMaterialRow, mElementKinds,
        [](const KDuzLayerElement& element) { return element.GetReferenceMode() == KDuzLayerElement::eDirect; },
        [&](KDuzLayerElement& element) {
            const auto& materials = static_cast<KDuzLayerElementMaterial&>(element);
            const KDuzNode* node = LayerReferenceNode(geometry);
            duz.FieldWriteBegin("Materials");
            const std::vector<int>* planned =
                mPlacedLayers != nullptr ? mPlacedLayers->IndicesOf(&element, mApartNode) : nullptr;
            // All the same: one value, none when the element names nothing.
            if (planned != nullptr) {
                if (element.GetMappingMode() != KDuzLayerElement::eAllSame)
                    duz.FieldWriteInts(planned->data(), planned->size());
                else if (!planned->empty())
                    duz.FieldWriteInt(planned->front());
            } else if (element.GetMappingMode() == KDuzLayerElement::eAllSame) {
                const KTypedArray<int>& indices = materials.GetIndexArray();
                if (indices.Count() > 0)
                    duz.FieldWriteInt(ConnectionIndex(materials, indices[0], [&](int d) {
                        return PositionAmongNodeSources(node, KDuzSurfaceMaterial::ClassId(),
                                                        materials.GetDirectArray()[d]);
                    }));
            } else {
                const std::vector<int> indices = ConnectionIndices(materials, node, KDuzSurfaceMaterial::ClassId());
                duz.FieldWriteInts(indices.data(), indices.size());
            }
            duz.FieldWriteEnd();
        });
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementTextures(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    for (const LayerElementRow& row : duz6::kTextureRows) {
        WriteElementRecords(
            duz, geometry, table, row, mElementKinds,
            [](const KDuzLayerElement& element) { return element.GetReferenceMode() == KDuzLayerElement::eDirect; },
            [&](KDuzLayerElement& element) {
                const auto& textures = static_cast<KDuzLayerElementTexture&>(element);
                duz.FieldWriteNamedString("BlendMode", duz6::BlendModeName(textures.GetBlendMode()));
                duz.FieldWriteBegin("TextureAlpha");
                duz.FieldWriteDouble(textures.GetAlpha());
                duz.FieldWriteEnd();
                const std::vector<int>* planned =
                    mPlacedLayers != nullptr ? mPlacedLayers->IndicesOf(&element, mApartNode) : nullptr;
                const std::vector<int> indices =
                    planned != nullptr ? *planned : ConnectionIndices(textures, LayerReferenceNode(geometry), KDuzTexture::ClassId());
                duz.FieldWriteBegin("TextureId");
                duz.FieldWriteInts(indices.data(), indices.size());
                duz.FieldWriteEnd();
            });
    }
    return true;
}

bool KDuzWriterDuz6::WriteLayerElementUserData(KDuzLayerContainer* geometry, ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    WriteElementRecords(duz, geometry, table, duz6::kUserDataRow, mElementKinds, Never, [&](KDuzLayerElement& element) {
        auto& data = static_cast<KDuzLayerElementUserData&>(element);
        duz.FieldWriteBegin("UserDataId");
        duz.FieldWriteInt(data.GetId());
        duz.FieldWriteEnd();
        for (int a = 0; a < data.GetAttributeCount(); ++a) {
            const PropertyDataType type = data.GetDataType(a);
            duz.FieldWriteBegin("UserDataArray");
            duz.FieldWriteBlockBegin();
            duz.FieldWriteNamedString("UserDataType", type.GetName());
            const char* name = data.GetDataName(a);
            duz.FieldWriteNamedString("UserDataName", name != nullptr ? name : "");
            duz.FieldWriteBegin("UserData");
            const KDynamicArray* values = data.GetDirectArrayOf(a);
            const int kind = type.GetValueKind();
            const int count = values != nullptr ? values->Count() : 0;
            const auto* bytes = values != nullptr ? static_cast<const unsigned char*>(values->Data()) : nullptr;
            const int size = values != nullptr ? values->ElementSize() : 0;
            for (int j = 0; j < count; ++j) {
                const unsigned char* slot = bytes + static_cast<size_t>(j) * static_cast<size_t>(size);
                if (kind == eValueKindBool) {
                    bool v = false;
                    std::memcpy(&v, slot, sizeof v);
                    duz.FieldWriteInt(v ? 1 : 0);
                } else if (kind == eValueKindInt) {
                    int v = 0;
                    std::memcpy(&v, slot, sizeof v);
                    duz.FieldWriteInt(v);
                } else if (kind == eValueKindFloat) {
                    float v = 0.0f;
                    std::memcpy(&v, slot, sizeof v);
                    duz.FieldWriteFloat(v);
                } else if (kind == eValueKindDouble) {
                    double v = 0.0;
                    std::memcpy(&v, slot, sizeof v);
                    duz.FieldWriteDouble(v);
                } else {
                    duz.FieldWriteInt(-1);
                }
            }
            duz.FieldWriteEnd();
            duz.FieldWriteBlockEnd();
            duz.FieldWriteEnd();
        }
        if (element.GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
            WriteInts(duz, "UserDataIndex", element.GetIndexArray());
    });
    return true;
}

void KDuzWriterDuz6::NoteElementKinds(const KDuzLayerContainer* geometry) {
    mElementKinds[0] = mElementKinds[1] = 0;
    for (int l = 0; geometry != nullptr && l < geometry->GetLayerCount(); ++l) {
        const KDuzLayer* layer = geometry->GetLayer(l);
        if (layer == nullptr) continue;
        // The rows name every kind an element writer writes; a type past
        // the masks is looked for by its writer whatever they say.
        for (const LayerElementRow& row : duz6::kLayerReferenceRows)
            if (row.type >= 0 && row.type < 32 && layer->GetLayerElementOfType(row.type, IsUV(row)) != nullptr)
                mElementKinds[IsUV(row) ? 1 : 0] |= 1u << row.type;
    }
}

bool KDuzWriterDuz6::WriteLayers(KDuzLayerContainer* geometry, const ElementTable& table) {
    KDuz& duz = *GetFieldFile();
    constexpr size_t kRows = std::size(duz6::kLayerReferenceRows);
    // The elements of a layer, and whether it has any.
    auto elementsOf = [this](const KDuzLayer* layer, const KDuzLayerElement* (&elements)[kRows]) {
        bool any = false;
        for (size_t r = 0; r < kRows; ++r) {
            const LayerElementRow& row = duz6::kLayerReferenceRows[r];
            // A kind no layer of the geometry holds is not asked for.
            elements[r] = layer != nullptr && MayHold(mElementKinds, row)
                              ? layer->GetLayerElementOfType(row.type, IsUV(row))
                              : nullptr;
            any = any || elements[r] != nullptr;
        }
        return any;
    };
    // Each layer is written under its own number, the empty ones before the
    // last that holds an element too: a texture on layer 2 over empty
    // layers comes back on layer 2, one record after another.
    const KDuzLayerElement* elements[kRows];
    int layers = geometry->GetLayerCount();
    while (layers > 0 && !elementsOf(geometry->GetLayer(layers - 1), elements)) --layers;
    for (int l = 0; l < layers; ++l) {
        elementsOf(geometry->GetLayer(l), elements);
        duz.FieldWriteBegin("Layer");
        duz.FieldWriteInt(l);
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin(duz6::kVersion);
        duz.FieldWriteInt(duz6::kLayerVersion);
        duz.FieldWriteEnd();
        for (size_t r = 0; r < kRows; ++r) {
            const LayerElementRow& row = duz6::kLayerReferenceRows[r];
            const KDuzLayerElement* element = elements[r];
            if (element == nullptr) continue;
            const auto found = table.find(element);
            duz.FieldWriteBegin("LayerElement");
            duz.FieldWriteBlockBegin();
            duz.FieldWriteNamedString("Type", row.record);
            duz.FieldWriteBegin("TypedIndex");
            duz.FieldWriteInt(found != table.end() ? found->second : 0);
            duz.FieldWriteEnd();
            duz.FieldWriteBlockEnd();
            duz.FieldWriteEnd();
        }
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    return true;
}

}  // namespace duzsdk
