/*
 * Plays the level music. PlayMusic checks the sound library version, then sets output, driver and
 * mixer and initialises the system again. It then loads song.mp3 and song1.mp3 from the given
 * directory and plays the first one in a loop. It returns the playing channel, or -1 after logging
 * the first step that failed.
 */
#include "game/CGSound.h"

#include "game/GameUtil.h"

// The constructor initialises with a last argument of 0; PlayMusic initialises again with 1, after
// output, driver and mixer are set.
CGSound::CGSound() { system.Init(44100, 32, 0); }

int CGSound::PlayMusic(const std::string& directory) {
    // Versions below 3.75 are refused before any setting is changed.
    if (duzplatform::SoundSystem::GetVersion() < 3.75f) {
        GameLog("Wrong Dll Version! You should be using FMOD %.02f\n", 3.75);
        return -1;
    }
    system.SetOutput(2);
    system.SetDriver(0);
    system.SetMixer(0);
    if (!system.Init(44100, 32, 1)) {
        GameLog("Fmod not initialized!");
        return -1;
    }
    GameLog("Fmod initialized!");
    if (system.IsNullDevice())
        GameLog("No sound device (%s): the music plays into a null device", system.NullDeviceReason().c_str());
    const std::string song = NativePath(directory + "song.mp3");
    const std::string song1 = NativePath(directory + "song1.mp3");
    duzplatform::SoundSample* sample = system.LoadSample(duzplatform::kSoundFreeSlot, song.c_str(), 304, 0, 0);
    system.LoadSample(duzplatform::kSoundFreeSlot, song1.c_str(), 304, 0, 0);
    if (sample == nullptr) {
        GameLog("soundfile not loaded!");
        return -1;
    }
    system.SetSampleMode(sample, duzplatform::SoundMode::LoopNormal);
    // The sound is started with the last argument true, and SetPaused(false) follows only once the
    // volume is set.
    const int channel = system.PlaySound(duzplatform::kSoundFreeChannel, sample, nullptr, true);
    if (channel < 0) {
        GameLog("file could not played");
        return -1;
    }
    system.SetVolume(channel, 160);
    system.SetPaused(channel, false);
    GameLog("playing sound");
    return channel;
}
