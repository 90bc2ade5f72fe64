/*
 * Skin cluster: the control point indices and weights bound to one link node, the bind matrices,
 * and the node connections behind them. Its internal object creates the "SrcModel" and
 * "SrcModelReference" object lists; the link is the cluster's first node source, and the associate
 * model is the node connected to "SrcModelReference". Stored matrices come back rebuilt from
 * translation, rotation and scaling. File-relative matrices kept by a reader are handed back only
 * while the stored link and transform matrices, and the associate matrix when one was kept, still
 * match their snapshots bit for bit. Reset empties everything, and CopyFrom starts from it.
 */
#include "sdk/geometry/KDuzCluster.h"

#include <cstring>
#include <new>

#include "sdk/base/KStringList.h"
#include "sdk/base/KgeMath.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KPropertyObjectList.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzCluster_internal");
constexpr const char* kSrcModel = "SrcModel";
constexpr const char* kSrcModelReference = "SrcModelReference";

class KDuzCluster_internal : public KDuzSubDeformer_internal {
public:
    // Both lists hold object values; SetAssociateModel depends on "SrcModelReference" existing and
    // fails without it.
    explicit KDuzCluster_internal(KDuzObject* object) : KDuzSubDeformer_internal(object) {
        for (const char* name : {kSrcModel, kSrcModelReference}) {
            auto* list = new KPropertyObjectList(this, name);
            list->SetValueType(eKPropObject);
        }
    }
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzCluster::KDuzCluster(KDuzSdkManager* manager, const char* name) : KDuzSubDeformer(manager, name) {}

KDuzCluster::~KDuzCluster() = default;

KDuzCluster* KDuzCluster::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzCluster*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzCluster::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzCluster(manager, name); });
}

KClassId KDuzCluster::ClassId() { return KDuzClassIdOf(eDuzClassCluster); }

KClassId KDuzCluster::GetClassId() const { return ClassId(); }

void KDuzCluster::PostCreate() {
    // Installed before the base PostCreate so the two property lists exist when the base runs;
    // Reset then sets the defaults.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzCluster_internal(this));
    KDuzSubDeformer::PostCreate();
    Reset();
}

KStringList KDuzCluster::GetTypeFlags() const {
    KStringList flags;
    flags.Append("SubDeformer");
    return flags;
}

// What a reader kept, with the stored matrices it gave.
struct KDuzCluster::FileMatrices {
    FileRelativeMatrices relative;
    KgeMatrix link;
    KgeMatrix transform;
    KgeMatrix associate;
};

namespace {

// Exact bitwise comparison of all sixteen doubles: a change in the last digit, or 0.0 against
// -0.0, counts as different, while a NaN equals itself.
bool SameBits(const KgeMatrix& a, const KgeMatrix& b) { return std::memcmp(a.Data(), b.Data(), 16 * sizeof(double)) == 0; }

}  // namespace

// Snapshots the stored link, transform and associate matrices next to the relative ones, so the
// reader must call it after setting the stored matrices. A null associate records hasAssociate
// false and an identity matrix.
void KDuzCluster::KeepFileRelativeMatrices(int layout, const KgeMatrix& transform, const KgeMatrix* associate) {
    if (mFileMatrices == nullptr) mFileMatrices = std::make_unique<FileMatrices>();
    FileMatrices& kept = *mFileMatrices;
    kept.relative.layout = layout;
    kept.relative.transform = transform;
    kept.relative.hasAssociate = associate != nullptr;
    kept.relative.associate = associate != nullptr ? *associate : KgeMatrix();
    kept.link = mTransformLink;
    kept.transform = mTransform;
    kept.associate = mTransformAssociateModel;
}

const KDuzCluster::FileRelativeMatrices* KDuzCluster::GetFileRelativeMatrices(int layout) const {
    const FileMatrices* kept = mFileMatrices.get();
    if (kept == nullptr || kept->relative.layout != layout || !SameBits(kept->link, mTransformLink) ||
        !SameBits(kept->transform, mTransform))
        return nullptr;
    // The associate matrix only matters when the file held one.
    if (kept->relative.hasAssociate && !SameBits(kept->associate, mTransformAssociateModel)) return nullptr;
    return &kept->relative;
}

void KDuzCluster::Reset() {
    // Dropped first, so a reset cluster never hands back file-relative matrices.
    mFileMatrices.reset();
    mUserDataId = "";
    mUserData = "";
    mLinkMode = eAdditive;
    mTransform.SetIdentity();
    mTransformLink.SetIdentity();
    mTransformAssociateModel.SetIdentity();
    mTransformParent.SetIdentity();
    mTransformParentSet = false;
    mIndices.clear();
    mWeights.clear();
    mLinkName = "";
    mAssociateModelName = "";
    // Only the link found by GetLink, the first node source, is disconnected; the associate model
    // is disconnected through its property.
    if (KDuzNode* link = GetLink()) DisconnectSrcObject(link);
    if (KDuzNode* model = GetAssociateModel()) {
        KDuzProperty reference = GetSrcModelReferenceProperty();
        reference.DisconnectSrcObject(model);
    }
}

bool KDuzCluster::CopyFrom(const KDuzCluster& other) {
    if (&other == this) return true;
    Reset();
    // The copy links to the same nodes, not to copies of them.
    if (KDuzNode* link = other.GetLink()) SetLink(link);
    if (KDuzNode* model = other.GetAssociateModel()) SetAssociateModel(model);
    mUserDataId = other.mUserDataId;
    mUserData = other.mUserData;
    mLinkMode = other.mLinkMode;
    mTransform = other.mTransform;
    mTransformLink = other.mTransformLink;
    mTransformAssociateModel = other.mTransformAssociateModel;
    mTransformParent = other.mTransformParent;
    mTransformParentSet = other.mTransformParentSet;
    mIndices = other.mIndices;
    mWeights = other.mWeights;
    // Deep copy of the kept file matrices; since the stored matrices are copied too,
    // GetFileRelativeMatrices on the copy matches as it did on the source.
    if (other.mFileMatrices != nullptr) mFileMatrices = std::make_unique<FileMatrices>(*other.mFileMatrices);
    return true;
}

KDuzObject* KDuzCluster::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzCluster* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

void KDuzCluster::SetUserData(const char* id, const char* data) {
    mUserDataId = id != nullptr ? id : "";
    mUserData = data != nullptr ? data : "";
}

void KDuzCluster::AddControlPointIndex(int index, double weight) {
    // Indices and weights grow together, so weight i always belongs to index i.
    if (index < 0) return;
    mIndices.push_back(index);
    mWeights.push_back(weight);
}

// Compacts both vectors in one pass. Example: indices {3, -1, 7, 2} with pointCount 5 keep {3, 2}
// with their weights and return 2.
int KDuzCluster::DropIndicesOutside(int pointCount) {
    size_t kept = 0;
    for (size_t i = 0; i < mIndices.size(); ++i) {
        if (mIndices[i] < 0 || mIndices[i] >= pointCount) continue;
        mIndices[kept] = mIndices[i];
        mWeights[kept] = mWeights[i];
        ++kept;
    }
    const int dropped = static_cast<int>(mIndices.size() - kept);
    mIndices.resize(kept);
    mWeights.resize(kept);
    return dropped;
}

void KDuzCluster::ReserveControlPointIndices(int count) {
    // Reserves relative to the current size; zero or negative counts do nothing.
    if (count <= 0) return;
    mIndices.reserve(mIndices.size() + static_cast<size_t>(count));
    mWeights.reserve(mWeights.size() + static_cast<size_t>(count));
}

KgeMatrix KDuzCluster::Rebuild(const KgeMatrix& matrix) {
    const double* m = matrix.Data();
    // Translation sits in the bottom row, entries 12 to 14, as for row vectors.
    const double translation[3] = {m[12], m[13], m[14]};
    double rotation[3];
    double scaling[3];
    KgeMatrixToEulerXYZUnscaled(rotation, m);
    KgeMatrixGetScaling(scaling, m);
    KgeMatrix out;
    KgeMatrixComposeTRS(out.Data(), translation, rotation, scaling);
    return out;
}

KgeMatrix& KDuzCluster::GetTransformMatrix(KgeMatrix& out) const { return out = Rebuild(mTransform); }

KgeMatrix& KDuzCluster::GetTransformLinkMatrix(KgeMatrix& out) const { return out = Rebuild(mTransformLink); }

KgeMatrix& KDuzCluster::GetTransformAssociateModelMatrix(KgeMatrix& out) const {
    return out = Rebuild(mTransformAssociateModel);
}

void KDuzCluster::SetTransformParentMatrix(const KgeMatrix& matrix) {
    mTransformParent = matrix;
    mTransformParentSet = true;
}

// Rebuilt whether or not a parent matrix was set; after Reset that gives the rebuilt identity.
KgeMatrix& KDuzCluster::GetTransformParentMatrix(KgeMatrix& out) const { return out = Rebuild(mTransformParent); }

bool KDuzCluster::SetLink(KDuzNode* node) {
    if (node == nullptr) return false;
    // A node already connected counts as success without a second connection.
    return IsConnectedSrcObject(node) || ConnectSrcObject(node);
}

KDuzNode* KDuzCluster::GetLink() const {
    return dynamic_cast<KDuzNode*>(GetSrcObject(KDuzNode::ClassId(), 0));
}

KDuzProperty KDuzCluster::GetSrcModelReferenceProperty() const { return FindProperty(kSrcModelReference); }

bool KDuzCluster::SetAssociateModel(KDuzNode* node) {
    if (node == nullptr) return false;
    KDuzProperty reference = GetSrcModelReferenceProperty();
    if (!reference.IsValid()) return false;
    // The previous associate model is disconnected first, so this setter leaves at most one node
    // on the property.
    if (KDuzNode* previous = GetAssociateModel()) reference.DisconnectSrcObject(previous);
    return reference.ConnectSrcObject(node);
}

KDuzNode* KDuzCluster::GetAssociateModel() const {
    const KDuzProperty reference = GetSrcModelReferenceProperty();
    if (!reference.IsValid()) return nullptr;
    return dynamic_cast<KDuzNode*>(reference.GetSrcObject(KDuzNode::ClassId(), 0));
}

}  // namespace duzsdk
