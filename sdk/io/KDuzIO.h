// The common base of the importer and the exporter: the file name, the error
// object on the import/export message table and a copy of the last reader's
// or writer's message text.
#pragma once

#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/object/KDuzObject.h"

namespace duzsdk {

class KDuzStreamOptions;

class KDuzIO : public KDuzObject {
public:
    enum EError {
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eOutOfDiskSpace = 5,
        eUninitializedFilename = 6,
        eUnidentifiedError = 7,
        eIndexOutOfRange = 8,
        ePasswordError = 9,
        eStreamOptionsNotSet = 10,
        eEmbeddedOutOfMemory = 11,
        // Memory ran out in a read or write, or a read passed its memory
        // limit (read option "MEMORY LIMIT").
        eOutOfMemory = 12,
        eErrorCount = 13
    };
    static const char* const kErrorTexts[eErrorCount];

    KDuzIO(KDuzSdkManager* manager, const char* name);
    ~KDuzIO() override;

    static KClassId ClassId();
    KClassId GetClassId() const override;

    // Stores the file name; false (out of memory) when it cannot be kept.
    virtual bool Initialize(const char* fileName);
    virtual KString GetFileName() const { return mFileName; }
    // Progress of the readers and writers: the texts and the share done of
    // the current step go to the process-wide progress object
    // (KProgressGetGlobal), whose listener (KProgress::SetCallback) sees
    // them; `status` is not used.
    virtual void SetProgressStatus(int status, const char* text, const char* detail, float percentage);

    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }
    int GetLastErrorID() const { return mError.GetLastErrorIndex(); }
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    const KString& GetMessageText() const { return mMessageText; }
    KDuzStreamOptions* GetActiveOptions() const { return mActiveOptions; }

protected:
    // "Out of memory": "<file>": memory ran out while <doing> it; just the
    // error's index when even that text cannot be had. Must not throw.
    void SetOutOfMemory(const char* doing);

    KErrorState mError;
    KString mFileName;
    KDuzStreamOptions* mActiveOptions = nullptr;   // not owned; set during a nested write
    KString mMessageText;
};

// The property's value as a text.
KString KDuzPropertyGetKString(const KDuzProperty& property);

}  // namespace duzsdk
