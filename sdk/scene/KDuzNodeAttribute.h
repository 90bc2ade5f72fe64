// The base of everything a node carries to say what it is: null, marker,
// skeleton, camera, camera switcher, light, optical reference and the
// geometry family. An attribute is a source object of its node; while it is
// attached it keeps a back-link to the node and animates through the node's
// take nodes instead of having take nodes of its own.
#pragma once

#include "sdk/base/KgeTVector.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KPropertyTemplate.h"

#include <vector>

namespace duzsdk {

class KDuzNode;
class KDuzTakeNode;
class KDuzTakeNodeContainer;
class KFCurve;
class KFCurveNode;

// The internal twin of every concrete attribute class: it holds "Color",
// (0.8, 0.8, 0.8) at construction and animatable.
class KDuzNodeAttribute_internal : public KDuzObject_internal {
public:
    explicit KDuzNodeAttribute_internal(KDuzObject* object);

    KPlugTypeInfo* GetPlugTypeInfo() const override;
    int GetStaticTypeNumber() const override;

    virtual void SetColor(const KgeRGBVector& color);
    virtual KgeRGBVector GetColor();
    // Made on the first call for a twin of slots.
    KPropertyTemplate<KgeRGBVector>* GetColorProperty() const;

    // A value about to change straight on an internal property, not through
    // the public layer, is one a waiting take's curves would not have heard
    // of: the attribute fills its node's take first.
    bool SendValueEvent(int a, int code, KPlug* plug, const void* newValue, const void* oldValue,
                        int d) override;

    // Channel properties: a plain internal property of a data type found by
    // name, animatable and with property flag 8.
    KProperty* AddChannelProperty(const char* name, const char* dataTypeName);

    // Makes "Color" as the constructor does, on a table's first slot.
    static void MakeColorSlot(KObject* owner);
    // The value of that slot while it is not made: the grey it starts with.
    static void ReadUnmadeColor(KPlug* plug, void* out);
    static constexpr int kColorSlotFlags = KPropertyInfo::kOwned | KPropertyInfo::kAnimatable | KPropertyInfo::kOwnedName;

protected:
    // For a class whose properties are the slots of a table made when asked
    // for; the first slot is "Color" (MakeColorSlot), made when asked for too.
    KDuzNodeAttribute_internal(KDuzObject* object, const KPropertySlotTable* slots);

private:
    // Owned by the property array; null for a twin of slots, which finds
    // its "Color" in the first slot each time.
    KPropertyTemplate<KgeRGBVector>* mColor;
};

class KDuzNodeAttribute : public KDuzObject {
public:
    // The type code every node attribute reports; 11 and 12 are not used.
    enum EAttributeType : int {
        eUnidentified = 0,
        eNull = 1,
        eMarker = 2,
        eSkeleton = 3,
        eMesh = 4,
        eNurb = 5,
        ePatch = 6,
        eCamera = 7,
        eCameraSwitcher = 8,
        eLight = 9,
        eOpticalReference = 10,
        eNurbsCurve = 13,
        eTrimNurbsSurface = 14,
        eBoundary = 15,
        eNurbsSurface = 16,
    };

    KDuzNodeAttribute(KDuzSdkManager* manager, const char* name);
    ~KDuzNodeAttribute() override;

    static KDuzNodeAttribute* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();

    // ---- KDuzPlug / KDuzObject ----
    KClassId GetClassId() const override;
    // Attaches on a completed connection to a node, detaches on a completed
    // disconnection from it, then does what every object does.
    bool ConnectNotify(const KDuzConnectEvent& event) override;
    int GetNameKind() const override { return eDuzNameKindGeometry; }
    // An attribute going away takes its channels out of its node's takes first.
    void DestroyContents(bool recursive, bool dependents) override;
    // The node, so that channels are looked up on the node's take nodes.
    KDuzObject* GetTakeNodeContainer() override;
    KString GetTypeName() const override { return KString("NodeAttribute"); }

    // ---- attribute slots ----
    virtual int GetAttributeType() const { return eUnidentified; }
    bool GetNodeAttributeType(int& type) const final {
        type = GetAttributeType();
        return true;
    }
    // Stores the node and adds this attribute's channels to every take node
    // of it, each then filled from the property values.
    virtual void SetNode(KDuzNode* node);
    // Removes the channels from every take node of the node, then forgets it.
    virtual void ClearNode();
    // A node took the attribute (told once the link is made).
    virtual void NodeAttached(KDuzNode& /*node*/) {}
    // The objects the attribute lists outside its connections (a geometry's
    // layers' materials and textures), appended.
    virtual void CollectListedObjects(std::vector<KDuzObject*>& /*out*/) const {}
    virtual void RemovePropertiesFromTakeNode(KDuzTakeNode* /*takeNode*/) {}
    // Whether AddPropertiesToTakeNode would add channels now. One that adds
    // none leaves a node's waiting take unfilled when it attaches.
    virtual bool AddsTakeChannels() const { return true; }
    // Whether the channels it adds may wait with a node's waiting take,
    // added when the take is filled: the class then reads and sets its
    // channels' values without the take while TakeChannelsWait holds.
    virtual bool WaitsWithTakeChannels() const { return false; }
    // Adds to a take that is none of the node's the channels that filling
    // the node's waiting take would give this attribute, holding what the
    // fill would copy into them, without linking a curve or making a
    // handle: for a reader that compares a file's channels with them.
    // False where the class cannot tell them without the fill.
    virtual bool BuildWaitingTakeChannels(KDuzTakeNode* /*takeNode*/) const { return false; }
    // Keeps a default a file gives one of those channels (the take root's
    // child of that name; with a child name, that child of the group) as
    // the attribute's value, the curve left as it is: a filled take's holds
    // it already, a waiting take's is made from the value. For a reader of
    // files that keep the attribute's settings in its channels. False for a
    // channel the attribute does not add.
    virtual bool StoreChannelDefault(const char* /*channel*/, const char* /*child*/, double /*value*/) { return false; }
    // Adds its channels (when it has any) to a take that waited while it
    // was attached, then copies its values into them.
    void FillDeferredTakeCurves(KDuzTakeNode* takeNode) override;
    // An animatable internal value is about to change other than through
    // the public layer (see SendValueEvent of the internal twin).
    void InternalValueChanging(KProperty* property);
    // A reader may keep a value it read in a slot whose value the twin
    // keeps (KDuzSlotAttribute_internal) without making its handle: a
    // change reaches only the node, whose waiting take reads it when it is
    // filled (a take that follows it takes it through the handle); the
    // node hears that something changed.
    bool StoresReadValueWithoutHandle(int index) const override;
    void PropertyReadWithoutHandle(int index) override;

    // The node this attribute is attached to; null when detached.
    KDuzNode* GetNode() const { return mNode; }

protected:
    // The node as a take-node container; null when detached.
    KDuzTakeNodeContainer* GetNodeContainer() const;
    // The node's "Default" take; null when detached or without takes.
    KDuzTakeNode* GetNodeDefaultTake() const;
    // True while the node's default take waits to be filled with this
    // attribute's channels in it: each would hold the attribute's value in
    // single precision (KFCurveRoundValue) once filled.
    bool TakeChannelsWait() const;
    // Before the attribute changes one of its channels' values: true while
    // the channels wait, the value then only kept by the attribute. A copy
    // of the default take waiting with it (the current take) keeps what it
    // held when it was made, as a copy made at once would: the takes are
    // filled first, and the value goes to the default take's curve (false).
    bool ChannelsWaitForChange();
    // The internal twin as an attribute twin; null for a plain attribute.
    KDuzNodeAttribute_internal* GetAttributeInternal() const;

    // Helpers of the channel slots. A curve node below parent (made with the
    // data type and a curve when missing) whose curve's default and display
    // colour are set without notifying the curve's listeners.
    static KFCurve* AddChannel(KFCurveNode* parent, const char* name, const char* dataTypeName,
                               double defaultValue, float red, float green, float blue);
    // The take root's child of that name without a curve, made when missing.
    static KFCurveNode* AddChannelGroup(KDuzTakeNode* takeNode, const char* name,
                                        const char* dataTypeName);
    static KFCurveNode* RootOf(KDuzTakeNode* takeNode);
    // Removes the root's child of that name (any case) when present.
    static void RemoveChannel(KDuzTakeNode* takeNode, const char* name);
    // True when the take's name is "Default" in any case.
    static bool IsDefaultTake(const KDuzTakeNode* takeNode);
    // The default value of a curve below the default take's root, found by
    // path; false when detached or missing.
    bool GetDefaultChannel(const char* name, const char* child, double& value) const;
    // Sets that default (single precision); false when detached or missing.
    bool SetDefaultChannel(const char* name, const char* child, double value) const;

private:
    KDuzNode* mNode = nullptr;
};

// Sets a curve's default value without telling its listeners.
void KDuzSetCurveDefaultQuietly(KFCurve* curve, double value);

}  // namespace duzsdk
