/*
 * Exercises the sound system against SDL's dummy audio driver, using a short generated WAV tone
 * written into a scratch folder for each test. The fixture's SetUp picks the driver and writes
 * song.wav. The tests then call Init, LoadSample, PlaySound, the channel setters and getters, and
 * Close in the order a game would. Bad input and a device that cannot open must return null, -1 or
 * false, or fall back to a null device, and never crash. StderrCapture redirects descriptor 2 to a
 * file so one test can require a failing default device to print nothing, and another test checks
 * that SIGINT and SIGTERM keep their default handlers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include "platform/sound/SoundSystem.h"
#include "tests/support/ScopedEnvironment.h"

#include <SDL.h>

using namespace duzplatform;

namespace {

// Appends the low `bytes` bytes of value, least significant first, and drops any higher bytes;
// e.g. value 0x1234 with bytes 2 appends 0x34 then 0x12.
void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A tenth of a second of a 440 Hz tone: 16-bit mono PCM WAV at 8000 Hz.
std::vector<uint8_t> ToneWav()
{
    // 800 samples at 8000 Hz last 0.1 s, and at 2 bytes each the data chunk holds 1600 bytes, so
    // the whole file is 44 + 1600 = 1644 bytes.
    const uint32_t rate = 8000, samples = 800;
    std::vector<uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk,
    // the 8-byte data header and the 1600 data bytes, 36 + 1600 = 1636.
    PutLittle(wav, 36 + samples * 2, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittle(wav, 16, 4);
    PutLittle(wav, 1, 2);   // PCM
    PutLittle(wav, 1, 2);   // mono
    PutLittle(wav, rate, 4);
    // The byte rate is the rate times the 2-byte frame, 16000; the next two fields are the 2-byte
    // block align and 16 bits per sample.
    PutLittle(wav, rate * 2, 4);
    PutLittle(wav, 2, 2);
    PutLittle(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLittle(wav, samples * 2, 4);
    // The amplitude is 8000 of a possible 32767; casting to int16_t and then to uint16_t stores
    // negative samples as their two's-complement bit pattern.
    for (uint32_t i = 0; i < samples; ++i)
        PutLittle(wav, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate))),
                  2);
    return wav;
}

// A failed ASSERT here returns only from this helper, so the calling test records the failure and
// goes on.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No sound card is needed: the dummy driver mixes into nothing.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(folder.IsValid());
        songPath = folder / "song.wav";
        WriteFile(songPath, ToneWav());
    }

    // Each test gets its own folder; songPath is that folder's song.wav, written fresh in SetUp.
    ScratchFolder folder;
    std::string songPath;
};

} // namespace

TEST_F(SoundSystemTest, VersionPassesTheMusicCheck)
{
    // Music starts only with version 3.75 or later.
    EXPECT_GE(SoundSystem::GetVersion(), 3.75f);
}

TEST_F(SoundSystemTest, PlaysMusicTheWayTheGameAsks)
{
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(44100, 32, 0));
    // The setters come between the two Inits, so the second Init runs with the output, driver and
    // mixer already chosen.
    sound.SetOutput(2);
    sound.SetDriver(0);
    sound.SetMixer(0);
    ASSERT_TRUE(sound.Init(44100, 32, 1));   // a second Init on the open device

    SoundSample* song = sound.LoadSample(kSoundFreeSlot, songPath.c_str(), 304, 0, 0);
    ASSERT_NE(song, nullptr);
    // song1.mp3 was never written, so this load has no file and must return null.
    EXPECT_EQ(sound.LoadSample(kSoundFreeSlot, (folder / "song1.mp3").c_str(), 304, 0, 0), nullptr);
    EXPECT_TRUE(sound.SetSampleMode(song, SoundMode::LoopNormal));
    EXPECT_EQ(sound.SampleMode(song), SoundMode::LoopNormal);

    // The last argument true starts the sound paused, so the channel reports paused and not
    // playing until SetPaused(false) clears it.
    const int channel = sound.PlaySound(kSoundFreeChannel, song, nullptr, true);
    ASSERT_GE(channel, 0);
    // Channels are numbered below the 32 given to Init.
    ASSERT_LT(channel, 32);
    EXPECT_TRUE(sound.IsPaused(channel));
    EXPECT_FALSE(sound.IsPlaying(channel));
    EXPECT_TRUE(sound.SetVolume(channel, 160));
    EXPECT_EQ(sound.Volume(channel), 160);
    EXPECT_TRUE(sound.SetPaused(channel, false));
    EXPECT_TRUE(sound.IsPlaying(channel));

    // A second free-channel play takes another channel.
    const int other = sound.PlaySound(kSoundFreeChannel, song, nullptr, false);
    EXPECT_GE(other, 0);
    EXPECT_NE(other, channel);
    EXPECT_TRUE(sound.StopSound(other));
    sound.Close();
    // After Close the object reports itself uninitialized.
    EXPECT_FALSE(sound.IsInitialized());
}

TEST_F(SoundSystemTest, FailuresAreSoft)
{
    SoundSystem sound;
    // Before Init nothing works, and nothing breaks.
    EXPECT_EQ(sound.LoadSample(kSoundFreeSlot, songPath.c_str(), 0, 0, 0), nullptr);
    EXPECT_EQ(sound.PlaySound(kSoundFreeChannel, nullptr, nullptr, false), -1);
    EXPECT_FALSE(sound.SetVolume(0, 100));
    EXPECT_FALSE(sound.SetPaused(0, false));

    ASSERT_TRUE(sound.Init(44100, 8, 0));
    const std::string garbage = folder / "garbage.mp3";
    WriteFile(garbage, std::vector<uint8_t>(100, 0x5A));
    // A FIFO without a writer would block the open, a device never ends.
    const std::string fifo = folder / "fifo.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Load {
        const char* name;
        std::string file;
        int slot, offset, length;
    };
    // Each case must be refused without hanging. The two beyond-the-end cases use 100000, far past
    // the 1644-byte song. kMaxSlots is one past the slot range, while slot 0, used below, is
    // inside it.
    const Load refused[] = {
        {"missing file", folder / "song.mp3", kSoundFreeSlot, 0, 0},
        {"not audio", garbage, kSoundFreeSlot, 0, 0},
        {"FIFO", fifo, kSoundFreeSlot, 0, 0},
        {"device", "/dev/zero", kSoundFreeSlot, 0, 0},
        {"folder", folder.Path(), kSoundFreeSlot, 0, 0},
        {"offset beyond the end", songPath, kSoundFreeSlot, 100000, 0},
        {"length beyond the end", songPath, kSoundFreeSlot, 0, 100000},
        {"negative offset", songPath, kSoundFreeSlot, -1, 0},
        {"slot out of range", songPath, SoundSystem::kMaxSlots, 0, 0},
    };
    for (const Load& load : refused) {
        SCOPED_TRACE(load.name);
        EXPECT_EQ(sound.LoadSample(load.slot, load.file.c_str(), 0, load.offset, load.length), nullptr);
    }
    // A null file name is refused like a missing file.
    EXPECT_EQ(sound.LoadSample(kSoundFreeSlot, nullptr, 0, 0, 0), nullptr);

    SoundSample* song = sound.LoadSample(0, songPath.c_str(), 0, 0, 0);
    ASSERT_NE(song, nullptr);
    int effect = 0;
    // A non-null effect pointer makes PlaySound fail with -1 even for a loaded song.
    EXPECT_EQ(sound.PlaySound(kSoundFreeChannel, song, &effect, false), -1);
    // Channel 8 equals the count given to Init, so it is one past the last channel.
    EXPECT_EQ(sound.PlaySound(8, song, nullptr, false), -1);
    // A pointer to a local int was never returned by LoadSample, so both PlaySound and
    // SetSampleMode must reject it.
    SoundSample* stranger = reinterpret_cast<SoundSample*>(&effect);
    EXPECT_EQ(sound.PlaySound(kSoundFreeChannel, stranger, nullptr, false), -1);
    EXPECT_FALSE(sound.SetSampleMode(stranger, 2));
    sound.FreeSample(song);
    // Once freed, the same pointer is rejected like an unknown one.
    EXPECT_EQ(sound.PlaySound(kSoundFreeChannel, song, nullptr, false), -1);
    // Init with zero channels fails.
    EXPECT_FALSE(sound.Init(44100, 0, 0));
}

TEST_F(SoundSystemTest, VolumeIsClampedToTheByteRange)
{
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(22050, 4, 0));
    // Each pair is the volume given and the volume kept: values below 0 become 0 and values above
    // 255 become 255, e.g. 300 gives 255 and -5 gives 0, while 0, 128 and 255 are kept as given.
    const std::pair<int, int> cases[] = {{0, 0}, {255, 255}, {300, 255}, {-5, 0}, {128, 128}};
    for (const auto& [given, kept] : cases) {
        EXPECT_TRUE(sound.SetVolume(1, given));
        EXPECT_EQ(sound.Volume(1), kept) << given;
    }
}

TEST_F(SoundSystemTest, LoadsAByteRangeOfAFile)
{
    // A WAV stored after 37 bytes of something else, and followed by more.
    std::vector<uint8_t> bundle(37, 0xEE);
    const std::vector<uint8_t> wav = ToneWav();
    bundle.insert(bundle.end(), wav.begin(), wav.end());
    bundle.insert(bundle.end(), 50, 0xEE);
    const std::string path = folder / "bundle.bin";
    WriteFile(path, bundle);
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(44100, 4, 0));
    EXPECT_NE(sound.LoadSample(kSoundFreeSlot, path.c_str(), 0, 37, static_cast<int>(wav.size())), nullptr);
}

TEST_F(SoundSystemTest, OneDeviceAtATime)
{
    // While one object holds the device, a second Init fails; it succeeds only after the first
    // Close.
    SoundSystem first;
    ASSERT_TRUE(first.Init(44100, 4, 0));
    SoundSystem second;
    EXPECT_FALSE(second.Init(44100, 4, 0));
    first.Close();
    EXPECT_TRUE(second.Init(44100, 4, 0));
}

using duztest::ScopedEnvironment;

// What the process writes to its standard error (the descriptor, so C
// libraries' output counts) while the object lives.
class StderrCapture {
public:
    // stderr is flushed first so text already buffered goes to the old target. Descriptor 2 is
    // saved with dup and pointed at the truncated file, and the extra descriptor is closed.
    explicit StderrCapture(const std::string& file) : mFile(file)
    {
        std::fflush(stderr);
        mSaved = dup(2);
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(target, 2);
        close(target);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores descriptor 2 before reading, so the file is complete and later output is not
    // captured; the text is empty if the file cannot be opened.
    std::string Text()
    {
        Restore();
        std::string text;
        if (std::FILE* file = std::fopen(mFile.c_str(), "rb")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }

private:
    void Restore()
    {
        // mSaved of -1 means already restored, so the destructor after Text does nothing.
        if (mSaved < 0)
            return;
        std::fflush(stderr);
        dup2(mSaved, 2);
        close(mSaved);
        mSaved = -1;
    }

    std::string mFile;
    int mSaved = -1;
};

TEST_F(SoundSystemTest, ADefaultDeviceThatDoesNotOpenGivesAQuietNullDevice)
{
    // A driver that is not there, and ALSA, which on a machine without a
    // sound card fails after a dozen lines of its own on standard error.
    for (const char* driver : {"no-such-driver", "alsa"}) {
        SCOPED_TRACE(driver);
        // SDL_AUDIODRIVER is set to this iteration's driver, replacing the dummy one SetUp may
        // have set.
        const ScopedEnvironment environment("SDL_AUDIODRIVER", driver);
        StderrCapture capture(folder / "stderr.txt");
        SoundSystem sound;
        // Init has to report success even though the driver cannot open.
        const bool opened = sound.Init(44100, 32, 1);
        // Text is read before the assertions, so a failing ASSERT cannot leave standard error
        // still redirected while gtest reports.
        EXPECT_EQ(capture.Text(), "");
        ASSERT_TRUE(opened);
        // A null device is required only for the missing driver, since ALSA opens on a machine
        // that has a sound card.
        if (std::string(driver) == "no-such-driver") {
            EXPECT_TRUE(sound.IsNullDevice());
            EXPECT_NE(sound.NullDeviceReason(), "");
        }
        // The next open tries the driver asked for again.
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIODRIVER), driver);
        // The game goes on as with sound.
        SoundSample* song = sound.LoadSample(kSoundFreeSlot, songPath.c_str(), 304, 0, 0);
        ASSERT_NE(song, nullptr);
        const int channel = sound.PlaySound(kSoundFreeChannel, song, nullptr, false);
        EXPECT_GE(channel, 0);
        sound.Close();
        // Close clears the null-device state.
        EXPECT_FALSE(sound.IsNullDevice());
    }
}

TEST_F(SoundSystemTest, AMissingDeviceAskedForByIndexLeavesTheGameSilent)
{
    SoundSystem sound;
    // Driver index 99 names no device, so Init fails, and the later load and play fail too.
    sound.SetDriver(99);
    EXPECT_FALSE(sound.Init(44100, 32, 0));
    EXPECT_EQ(sound.LoadSample(kSoundFreeSlot, songPath.c_str(), 304, 0, 0), nullptr);
    EXPECT_EQ(sound.PlaySound(kSoundFreeChannel, nullptr, nullptr, true), -1);
}

TEST_F(SoundSystemTest, Mp3SupportIsReported)
{
    const bool mp3 = SoundSystem::HasMp3Support();
    // The result goes into the test's recorded properties; the test passes with or without MP3
    // support.
    RecordProperty("mp3", mp3 ? "yes" : "no");
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(44100, 4, 0));
    // A file named ".mp3" is decoded by its content, so a WAV song works either way.
    const std::string song = folder / "song.mp3";
    WriteFile(song, ToneWav());
    EXPECT_NE(sound.LoadSample(kSoundFreeSlot, song.c_str(), 304, 0, 0), nullptr);
}

TEST_F(SoundSystemTest, LeavesTheProcessSignalsToTheProgram)
{
    // Ctrl+C, kill and timeout must still end a program that plays music: the
    // sound library's own handlers would only queue an event nobody reads.
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(44100, 32, 0));
    // Passing nullptr as the new action makes sigaction only read the installed handler.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
    sound.Close();
}
