// The option sets of the DUZ readers and writers. Besides their options
// they carry the take descriptions of a file and its scene summary.
//
// Password-protected files. A binary file (DUZ format 0, 2 or 3) is
// protected when the writer's options "PASSWORD ENABLE" (on by default) and
// "PASSWORD" (a non-empty text) say so; an ASCII form cannot hold a password
// and refuses such a write. Reading one needs the same text in the reader's
// "PASSWORD"; without it the import fails with error 9 ("Password error").
//
//     KDuzStreamOptions* out = KDuzStreamOptionsDuzWriter::Create(manager, "");
//     out->SetStringOption("PASSWORD", "open sesame");
//     exporter->Initialize("locked.duz");
//     exporter->SetFileFormat(2);            // version 6, binary and enciphered
//     exporter->Export(scene, out);
//
//     importer->Initialize("locked.duz");
//     KDuzStreamOptions* in = importer->GetImportOptions(false);
//     in->SetStringOption("PASSWORD", "open sesame");
//     importer->Import(target, in);
//     in->Destroy();
//     out->Destroy();
//
// Options of the reader set (KDuzImporter::GetImportOptions, after
// Initialize). "5" is the version 5 reader (KDuzReaderDuz), "6" the
// version 6 reader; where neither is named, both. Defaults are the set's
// after Reset, which its creation runs.
//
//   option                    type  default  what the readers do with it
//   PASSWORD                  text  ""       the text of a protected binary file; a wrong or missing
//                                            one fails the import with error 9
//   PASSWORD ENABLE           bool  on       set by GetImportOptions: whether the file is protected
//   MODEL                     bool  on       no effect
//   TEXTURE                   bool  on       5: the media section and the models' own textures; 6: none
//   MATERIAL                  bool  on       5: the models' own materials; 6: no effect
//   MEDIA                     bool  on       no effect
//   LINK                      bool  on       the skin clusters a geometry's record holds (off: left
//                                            out; deformer records of their own are read)
//   SHAPE                     bool  on       the shapes a geometry's record holds (off: left out)
//   GOBO                      bool  on       5: the gobo manager; 6: no effect
//   ANIMATION                 bool  on       the takes whose descriptions (GetTakeDescription) are
//                                            selected; off: no animation
//   CHARACTER                 bool  on       5: characters and character poses; 6: no effect
//   GLOBAL SETTINGS           bool  on       the global settings (6: the "Version5" block)
//   PIVOT                     bool  on       5: the models' pivots; 6: no effect
//   TEMPLATE                  bool  off      set by GetImportOptions: whether the file is a template
//   MERGE LAYER AND TIMEWARP  bool  off      6: time warps applied to the curves they warp; 5: none
//   CONSTRAINT                bool  on       6: constraints (off: left out); 5: no effect
//   MODEL COUNT .. MEDIA COUNT int  0        set by GetImportOptions from the file's summary
//   CURRENT TAKE NAME         text  ""       set by GetImportOptions to the file's current take; 6
//                                            makes the take so named (when read) the scene's current
//   MEMORY LIMIT              int   0        MiB the read may take (what it allocates on its own
//                                            thread and holds); 0 or less: 4096 plus 16 times the
//                                            file's size (past it the read fails, nothing kept)
//
// Options of the writer set (KDuzStreamOptionsDuzWriter::Create, or
// KDuzExporter::Export without options for these defaults). "5" is the
// version 5 writer (formats 3 and 4), "6" the version 6 writer.
//
//   option                    type  default  what the writers do with it
//   PASSWORD                  text  ""       with PASSWORD ENABLE, protects a binary file; an ASCII
//                                            export with one fails
//   PASSWORD ENABLE           bool  on       off: PASSWORD is not used
//   MODEL                     bool  on       the geometry of the nodes (off: a node with a mesh, NURBS
//                                            or patch is written as one without attribute)
//   TEXTURE                   bool  on       6: textures; 5: the media section
//   MATERIAL                  bool  on       6: materials; 5: no effect
//   MEDIA                     bool  on       6: video clips; 5: no effect
//   LINK                      bool  on       6: deformers, clusters and caches; 5: no effect
//   SHAPE                     bool  on       no effect
//   GOBO                      bool  on       5: the gobo manager; 6: no effect
//   ANIMATION                 bool  on       5: the takes; 6: no effect (takes are always written)
//   CHARACTER                 bool  on       characters, control-set plugs and character poses (5:
//                                            and the constraints)
//   GLOBAL SETTINGS           bool  on       5: global and renderer settings; 6: the "Version5" block
//   PIVOT                     bool  on       no effect
//   EMBEDDED                  bool  off      binary files hold the contents of the media files they
//                                            name (5: under TEXTURE; 6: the video clips')
//   CONSTRAINT                bool  on       6: constraints other than characters'; 5: no effect
//   TEMPLATE                  bool  off      set by the write: whether the scene is a template
//   MODEL COUNT .. MEDIA COUNT int  0        no effect
//   CURRENT TAKE NAME         text  ""       no effect
//
// A set of another class given to KDuzExporter::Export is refused (error
// 10), except a motion writer set, which the DUZ writers take as a fresh
// set of their own.
#pragma once

#include "sdk/base/KDynamicArray.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

class KDuzSceneInfo;

// The take descriptions (owned) and the scene summary (not owned) of a set.
class KDuzOptionTakeInfo {
public:
    KDuzOptionTakeInfo() = default;
    ~KDuzOptionTakeInfo() { DeleteTakeDescriptions(); }
    KDuzOptionTakeInfo(const KDuzOptionTakeInfo&) = delete;
    KDuzOptionTakeInfo& operator=(const KDuzOptionTakeInfo&) = delete;

    int GetTakeDescriptionCount() const { return mTakes.Count(); }
    // Null outside 0 .. count - 1.
    KDuzTakeDescription* GetTakeDescription(int index) const { return mTakes.GetAt(index, nullptr); }
    // Takes ownership of the record; false (and the record deleted) for null
    // or when it cannot be stored.
    bool AddTakeDescription(KDuzTakeDescription* take);
    // Appends a copy of the record.
    bool AddTakeDescriptionCopy(const KDuzTakeDescription& take);
    // Deletes every record, the last first, and empties the array.
    void DeleteTakeDescriptions() { KDuzTakeDescriptionArrayDeleteAll(mTakes); }
    KPointerArray<KDuzTakeDescription>& GetTakeDescriptions() { return mTakes; }
    const KPointerArray<KDuzTakeDescription>& GetTakeDescriptions() const { return mTakes; }

    KDuzSceneInfo* GetSceneInfo() const { return mSceneInfo; }
    void SetSceneInfo(KDuzSceneInfo* info) { mSceneInfo = info; }

    // Forgets the summary and deletes the records.
    void Clear();
    // Replaces this set's records by copies of the other's, so that each set
    // deletes only its own; the summary pointer is shared. False when memory
    // ran out before every record was copied.
    bool CopyFrom(const KDuzOptionTakeInfo& other);

private:
    KPointerArray<KDuzTakeDescription> mTakes{16};
    KDuzSceneInfo* mSceneInfo = nullptr;
};

class KDuzStreamOptionsDuzReader : public KDuzStreamOptions {
public:
    KDuzStreamOptionsDuzReader(KDuzSdkManager* manager, const char* name);
    ~KDuzStreamOptionsDuzReader() override;

    static KDuzStreamOptionsDuzReader* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();
    KClassId GetClassId() const override;

    // Clone type 2: the options, copies of the take descriptions and the
    // same scene summary; null when memory runs out (never a copy short of
    // a take).
    KDuzObject* Clone(int mode) override;
    // Deletes the take descriptions, forgets the summary, sets every switch
    // but "MERGE LAYER AND TIMEWARP" and "TEMPLATE", zeroes the counts and
    // empties the texts.
    void Reset() override;

    KDuzOptionTakeInfo& GetTakeInfo() { return mTakeInfo; }
    const KDuzOptionTakeInfo& GetTakeInfo() const { return mTakeInfo; }
    int GetTakeDescriptionCount() const { return mTakeInfo.GetTakeDescriptionCount(); }
    KDuzTakeDescription* GetTakeDescription(int index) const { return mTakeInfo.GetTakeDescription(index); }
    bool AddTakeDescription(KDuzTakeDescription* take) { return mTakeInfo.AddTakeDescription(take); }
    void DeleteTakeDescriptions() { mTakeInfo.DeleteTakeDescriptions(); }
    KDuzSceneInfo* GetSceneInfo() const { return mTakeInfo.GetSceneInfo(); }
    void SetSceneInfo(KDuzSceneInfo* info) { mTakeInfo.SetSceneInfo(info); }

private:
    KDuzOptionTakeInfo mTakeInfo;
};

class KDuzStreamOptionsDuzWriter : public KDuzStreamOptions {
public:
    KDuzStreamOptionsDuzWriter(KDuzSdkManager* manager, const char* name);
    ~KDuzStreamOptionsDuzWriter() override;

    static KDuzStreamOptionsDuzWriter* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();
    KClassId GetClassId() const override;

    KDuzObject* Clone(int mode) override;
    // As the reader set, with "TEMPLATE" and "EMBEDDED" off.
    void Reset() override;

    KDuzOptionTakeInfo& GetTakeInfo() { return mTakeInfo; }
    const KDuzOptionTakeInfo& GetTakeInfo() const { return mTakeInfo; }
    int GetTakeDescriptionCount() const { return mTakeInfo.GetTakeDescriptionCount(); }
    KDuzTakeDescription* GetTakeDescription(int index) const { return mTakeInfo.GetTakeDescription(index); }
    bool AddTakeDescription(KDuzTakeDescription* take) { return mTakeInfo.AddTakeDescription(take); }
    void DeleteTakeDescriptions() { mTakeInfo.DeleteTakeDescriptions(); }
    KDuzSceneInfo* GetSceneInfo() const { return mTakeInfo.GetSceneInfo(); }
    void SetSceneInfo(KDuzSceneInfo* info) { mTakeInfo.SetSceneInfo(info); }

private:
    KDuzOptionTakeInfo mTakeInfo;
};

}  // namespace duzsdk
