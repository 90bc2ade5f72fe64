// The close of a field file being written is its last write: what fails
// there fails the close. A temporary an export holds is written in place,
// so its lock stays with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "DuzTestSupport.h"
#include "platform/PlatformFile.h"
#include "sdk/io/KDuz.h"

using namespace duzsdk;

namespace {

void WriteSomeFields(KDuz& duz)
{
    for (int i = 0; i < 20; ++i) {
        duz.FieldWriteBegin("Value");
        duz.FieldWriteInt(i);
        duz.FieldWriteString("a text that takes some room in the file");
        duz.FieldWriteEnd();
    }
}

TEST(KDuzClose, AFileThatCannotReachTheDiskFailsItsClose)
{
    TempFolder folder;
    struct Form {
        const char* name;
        bool binary;
        bool encrypted;
    };
    // The text file stays below every buffer on its way: nothing of it
    // reaches the disk before the close.
    for (const Form form : {Form{"binary", true, false}, Form{"ascii", false, false}, Form{"enciphered", true, true}}) {
        SCOPED_TRACE(form.name);
        const std::string path = folder.File(std::string(form.name) + ".duz");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The disk is full from the first byte on.
            signal(SIGXFSZ, SIG_IGN);
            rlimit size{};
            getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &size);
            KDuz duz;
            if (!duz.ProjectCreateFile(path.c_str(), form.binary, form.encrypted))
                _exit(2);
            WriteSomeFields(duz);
            const bool closed = duz.ProjectClose();
            _exit(!closed && duz.GetLastErrorID() == KDuz::kErrorNoSpaceLeft ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(KDuzClose, AHeldTemporaryIsWrittenInPlaceAndStaysLocked)
{
    TempFolder folder;
    const std::string target = folder.File("scene.duz");
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string temporary = duzplatform::CreateTemporaryBeside(target, nullptr);
        ASSERT_FALSE(temporary.empty());
        struct stat made {};
        ASSERT_EQ(stat(temporary.c_str(), &made), 0);
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(temporary.c_str(), binary, false));
        WriteSomeFields(duz);
        // Another export to the same target, meanwhile.
        EXPECT_EQ(duzplatform::RemoveStaleTemporaries(target), 0);
        ASSERT_TRUE(duz.ProjectClose());
        struct stat written {};
        ASSERT_EQ(stat(temporary.c_str(), &written), 0);
        EXPECT_EQ(written.st_ino, made.st_ino);
        EXPECT_GT(written.st_size, 0);
        EXPECT_TRUE(duzplatform::IsHeldTemporary(temporary));
        std::string reason;
        EXPECT_TRUE(duzplatform::CommitTemporary(temporary, target, &reason)) << reason;
    }
}

}  // namespace
