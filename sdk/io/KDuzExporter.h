// The exporter: the writer choice (a format index the caller sets, else the
// registry's format for the file name's extension), the export of a scene
// through that writer, and the nested DUZ 5 write the DUZ 6 writer uses for
// parts of a scene.
#pragma once

#include <chrono>
#include <string>

#include "sdk/io/KDuzIO.h"

namespace duzsdk {

class IDuzObject;
class KDuzScene;
class KDuzWriter;

class KDuzExporter : public KDuzIO {
public:
    KDuzExporter(KDuzSdkManager* manager, const char* name);
    ~KDuzExporter() override;

    static KDuzExporter* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();
    KClassId GetClassId() const override;

    // Forgets the writer, stores the name; always true.
    bool Initialize(const char* fileName) override;
    // Destroys the held writer and clears the message text.
    void Reset();
    // Chooses the writer format by its registry index; without a call the
    // format comes from the file name's extension.
    void SetFileFormat(int formatIndex);
    // Writes the scene into the initialised file through the chosen writer,
    // with the writer's default options when none are given; options of
    // another format's set are refused (error 10, naming the set the
    // writer takes) before anything is written. The file is
    // written under a temporary name beside the target and renamed over it
    // only when the whole write succeeded, so a failed export leaves what was
    // there before: its texture copies (new names, in place as they are
    // written) are deleted again, and a material library it replaced comes
    // back. Exports into one folder put their files in place one after the
    // other. The global progress object reaches 100% only once every file
    // is in place. False with the exporter's error set on failure.
    bool Export(KDuzScene* scene, KDuzStreamOptions* options = nullptr);
    // Writes the scene in the DUZ 5 layout into an open file object.
    bool WriteWithDuz5Writer(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* fileObject);
    bool WriteEmbeddedDuz5(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* fileObject) {
        return WriteWithDuz5Writer(scene, options, fileObject);
    }

    // How long an export waits for another write's lock on the target's
    // folder before it fails (a lock held that long is held by a process
    // that stopped, or by another program): 10 seconds unless set. The
    // exporter's own, kept through Initialize and Reset.
    void SetFolderLockWait(std::chrono::milliseconds wait) { mFolderLockWait = wait; }
    std::chrono::milliseconds GetFolderLockWait() const { return mFolderLockWait; }

    int GetFormatIndex() const { return mFormatIndex; }
    KDuzWriter* GetWriter() const { return mWriter; }

private:
    // Export; memory running out in what the exporter does around the
    // writer's work fails it with "Out of memory".
    bool ExportScene(KDuzScene* scene, KDuzStreamOptions* options);
    // The registry's writer index for the file name, or -1.
    int FindFormatByExtension() const;
    // Puts the written temporary at the target with the writer's side files
    // (the texture copies already took their names); false, with `reason`,
    // and every file as it was when any cannot take its place.
    bool PlaceFiles(const std::string& temporary, const std::string& target, std::string* reason);
    // Whether the chosen writer takes the set; sets the error when not.
    bool WriterTakes(const KDuzStreamOptions& options);
    // The exporter's error for a writer's error and text, for an export to `target`.
    void SetWriterError(int writerError, const char* text, const std::string& target);

    int mFormatIndex = -1;
    bool mFormatChosen = false;
    KDuzWriter* mWriter = nullptr;   // owned
    std::chrono::milliseconds mFolderLockWait;
};

}  // namespace duzsdk
