// The file object of the DUZ readers and writers: the field file of one DUZ
// file together with what a reader needs while it turns fields into scene
// objects — the map from object names ("Model::Scene") to the objects made so
// far, the property-layout flag of version 5 files and the reading of an
// object's property block into its properties.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KSortedPtrMap.h"
#include "sdk/base/KSortedStringMap.h"
#include "sdk/io/KDuz.h"

namespace duzsdk {

class KDuzObject;
class KObject;
class KProperty;

// The smallest interface of an object that can be asked for other interfaces
// and destroyed through it.
class IKObject {
public:
    virtual void* GetInterface(int id) = 0;
    virtual void Destroy() = 0;

protected:
    ~IKObject() = default;
};

// A held object, destroyed through its own interface when owned.
struct KObjectHolderRef {
    IKObject* object = nullptr;
    int owned = 0;

    void Clear() {
        object = nullptr;
        owned = 0;
    }
    // Destroys the object when one is held and owned; both members clear.
    void Release();
};

class IFBObjectHolder {
public:
    virtual void* GetInterface(int id) = 0;
    virtual void Destroy() = 0;
    virtual IKObject* GetHeldObject() = 0;

protected:
    ~IFBObjectHolder() = default;
};

class IDuzObject : public IKObject, public KDuz, public IFBObjectHolder {
public:
    // Interface ids GetInterface answers.
    static constexpr int kInterfaceObject = 0;
    static constexpr int kInterfaceDuzObject = 1002;
    static constexpr int kInterfaceHolder = 51;

    // Null when the allocation fails.
    static IDuzObject* Create();

    IDuzObject();
    ~IDuzObject() override;

    // 0 and 1002: the object itself; 51: its holder part; others null.
    void* GetInterface(int id) override;
    // Deletes the object, closing any open file.
    void Destroy() override;
    IKObject* GetHeldObject() override { return mHeld.object; }
    // Hands an object to the holder; an owned one is destroyed with it.
    void SetHeldObject(IKObject* object, bool owned);

    // True: the version 5 layout with "Properties" blocks.
    void SetPropertyFormatFlag(bool flag) { mPropertyFormatV5 = flag; }
    bool GetPropertyFormatFlag() const { return mPropertyFormatV5; }

    // Maps a full object name ("Model::Cube"); see the .cpp for the suffix
    // rule and the extra short name. The names are taken down as they come
    // and put into the map when it is first asked (a read maps every object
    // it makes, and the map is seldom asked): the map then holds what it
    // would have held had each name gone in at once.
    // A reader maps the names of the objects it makes as `mirrored`: it
    // takes them all out again (ForgetMirroredNames) before its next read,
    // and keeps no list of them of its own.
    void MapObjectName(const char* name, KDuzObject* object, bool mirrored = false);
    // Room for that many more names taken down.
    void ReserveObjectNames(size_t count) { mPendingNames.reserve(mPendingNames.size() + count); }
    // Takes every name mapped as mirrored out, as ForgetObjectName(name,
    // object) would each, its object's own name with it; a name still taken
    // down (the map never asked since) is dropped without a look.
    void ForgetMirroredNames();
    // Each name mapped as mirrored whose object `replacement` gives another
    // for (not null) reaches that one from now on, and is taken out as such.
    void RemapMirroredNames(const std::function<KDuzObject*(const KDuzObject*)>& replacement);
    // Case-sensitive; null when absent.
    KDuzObject* FindObjectByName(const char* name);
    // False when the name is not mapped.
    bool UnmapObjectName(const char* name);
    // Unmaps the name when it finds `object` (any object when null), as
    // FindObjectByName and UnmapObjectName would; taken down like a mapped
    // name, so that a read leaves the map unasked.
    void ForgetObjectName(const char* name, const KDuzObject* object = nullptr);
    int GetMappedNameCount() const {
        SettleNames();
        return mNames.Count();
    }

    // Reads one property of a version 5 "Properties" block from the field of
    // its name in the current block. False when skipped, absent or of a
    // type the layout cannot hold.
    bool FieldReadProperty(KProperty* property);
    // Reads an object's "Properties" (version 5 layout) or "Properties60"
    // block into the properties of the list, creating dynamic properties on
    // the object for entries the list lacks. A missing block is no error.
    // `object` (may be null) is the internal object that owns the list.
    bool ReadProperties(const std::vector<KProperty*>& properties, KObject* object);
    // The same over every internal property of a scene object; properties
    // made for the block are wrapped as the object's public properties.
    bool ReadProperties(KDuzObject* object);

    // The field file's extraction, with the resulting file registered with
    // the temporary-file manager.
    bool FieldReadEmbeddedFile(KString& fileName, KString& relativeName, const char* folder,
                               bool* extractedOut) override;

    // For the readers' own use; the file object frees the values of the
    // owned-text map (allocated with KMemAlloc) and nothing else.
    KSortedStringMap& GetOwnedValueMap() { return mOwnedValues; }
    KSortedPtrMap& GetPointerMap() { return mPointerMap; }
    KDynamicArray& GetArray() { return mArray; }
    bool GetFlag2() const { return mFlag2; }
    void SetFlag2(bool value) { mFlag2 = value; }
    bool GetFlag3() const { return mFlag3; }
    void SetFlag3(bool value) { mFlag3 = value; }

    // The text of the last property the file could not hold, for diagnostics.
    const KString& GetLastDiagnostic() const { return mLastDiagnostic; }

private:
    using PropertyIndex = std::unordered_map<std::string, KProperty*>;
    void ReadOneProperty(PropertyIndex& properties, KObject* object, bool byName, int index);
    void StoreBlockValue(KProperty* property, int code);

    // Puts the names taken down into the map, in the order they came.
    void SettleNames() const;

    KObjectHolderRef mHeld;
    mutable KSortedStringMap mNames;
    // Names not yet in or out of the map: the full name and, where a mapped
    // full name has a kind prefix, the object's own name as it was when
    // mapped, each ended by a NUL byte in one text.
    // A read takes down two names a node: 24 bytes each beside the text,
    // and an own name that ends the full name ("Cube" of "Model::Cube")
    // shares its text.
    struct PendingName {
        size_t name;
        KDuzObject* object;
        uint32_t own;  // bytes from the name's text to the own name's; kNoOwn when none
        bool forget;
        bool mirrored;
    };
    static constexpr uint32_t kNoOwn = 0xffffffffu;
    mutable std::vector<PendingName> mPendingNames;
    mutable std::string mPendingText;
    // Mirrored names already put into the map, for ForgetMirroredNames:
    // kept only once the map has been asked.
    struct SettledName {
        size_t name;
        size_t own;  // npos when there is none
        KDuzObject* object;
    };
    mutable std::vector<SettledName> mSettledMirrored;
    mutable std::string mSettledMirroredText;
    KSortedStringMap mOwnedValues;
    KSortedPtrMap mPointerMap;
    KDynamicArray mArray;
    bool mPropertyFormatV5 = false;
    bool mFlag2 = false;
    bool mFlag3 = false;
    KString mLastDiagnostic;
};

// The name a mapped name stands for: a name holding "::", longer than four
// characters and ending in "&" with another "&" five characters from its end
// loses that five-character suffix. False when the rule does not apply.
bool KDuzStripObjectNameSuffix(const char* name, KString& stripped);

}  // namespace duzsdk
