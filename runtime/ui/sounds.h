// The menu's chimes: seven short sounds synthesised once from decaying sine tones and
// played on an audio device of their own, apart from the game's output; up to eight at once.
#pragma once
#include <mutex>
#include <vector>

#include "base/types.h"
#include "platform/audio.h"

namespace ks::menu {
inline constexpr int kSoundCount = 7;
inline constexpr int kSoundRate = 48000;
inline constexpr std::size_t kMaxVoices = 8;

struct SoundVoice {
  const std::vector<float>* sound = nullptr;
  u64 position = 0;
};

// GPU thread. Ids above 6 are ignored; the first call makes the sounds and the device.
void play_sound(u32 id);
void init_sounds();
// The device's callback (SDL's audio thread).
void mix_sounds(void* user, platform::audio::PullStream* stream, int additional_bytes, int total_bytes);

// Adds one note to a sound; all in single precision.
void add_note(std::vector<float>& sound, float start, float frequency, float amplitude, float decay);
void generate_sounds(std::vector<float> (&sounds)[kSoundCount]);
// The table the device plays from, filled by init_sounds.
const std::vector<float>& sound(u32 id);

std::mutex& sound_mutex();
// Guarded by sound_mutex().
std::vector<SoundVoice>& voices();

// Tests: play into the voice list without a device (true), or back to the device.
void set_sounds_without_device(bool on);
}  // namespace ks::menu
