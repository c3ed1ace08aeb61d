/*
 * Synthesises a fixed set of short sounds into sample tables and mixes the ones in flight whenever
 * the audio device asks for data. play_sound builds the tables and opens the device on its first
 * call; after that it only queues a voice, a table pointer with a read position. mix_sounds
 * advances those positions and drops finished voices. The voice list is shared under
 * sound_mutex(), while the tables are filled before the device opens and only read afterwards.
 */
#include "ui/sounds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "settings/settings.h"

namespace ks::menu {
namespace audio = platform::audio;

namespace {
std::vector<float> g_sounds[kSoundCount];
std::once_flag g_once;
audio::PullDevice* g_device = nullptr;
bool g_without_device = false;

struct Note {
  int id;
  float start, frequency, amplitude, decay;
};
constexpr Note kNotes[] = {
    {0, 0.0f, 1318.5f, 0.1f, 0.025f},
    {1, 0.0f, 880.0f, 0.14f, 0.04f},    {1, 0.045f, 1318.5f, 0.14f, 0.05f},
    {2, 0.0f, 1046.5f, 0.16f, 0.08f},   {2, 0.0f, 1568.0f, 0.08f, 0.06f},
    {3, 0.0f, 1318.5f, 0.13f, 0.04f},   {3, 0.05f, 880.0f, 0.13f, 0.06f},
    {4, 0.0f, 1174.7f, 0.13f, 0.07f},   {4, 0.0f, 1568.0f, 0.06f, 0.05f},
    {5, 0.0f, 523.25f, 0.12f, 0.08f},   {5, 0.06f, 659.25f, 0.12f, 0.08f},
    {5, 0.12f, 783.99f, 0.12f, 0.09f},  {5, 0.18f, 1046.5f, 0.13f, 0.14f},
    {6, 0.0f, 1046.5f, 0.12f, 0.07f},   {6, 0.06f, 783.99f, 0.12f, 0.07f},
    {6, 0.12f, 523.25f, 0.12f, 0.12f},
};
}  // namespace

std::mutex& sound_mutex() {
  static std::mutex m;
  return m;
}

std::vector<SoundVoice>& voices() {
  static std::vector<SoundVoice> v;
  return v;
}

const std::vector<float>& sound(u32 id) { return g_sounds[id < kSoundCount ? id : 0]; }

void set_sounds_without_device(bool on) { g_without_device = on; }

// Adds to what the sound already holds and grows it only when needed, so notes may overlap. With
// start 0.045 and decay 0.05 the note begins at sample 2160 and lasts about 14400 samples: six
// decay times, when the envelope has fallen to e^-6, about 0.0025.
void add_note(std::vector<float>& s, float start, float frequency, float amplitude, float decay) {
  const auto first = static_cast<std::size_t>(start * 48000.0f);
  const auto count = static_cast<std::size_t>(decay * 6.0f * 48000.0f);
  if (s.size() < first + count) s.resize(first + count, 0.0f);
  const float omega = 6.2831855f * frequency;
  for (std::size_t i = 0; i < count; ++i) {
    const float t = float(i) / 48000.0f;
    // Fades in over 2.5 ms (120 samples) so the note does not start abruptly.
    const float onset = std::min(400.0f * t, 1.0f);
    const float tone = std::sin(omega * t) + 0.35f * std::sin(2.0f * omega * t) * std::exp(-t / (0.5f * decay)) +
                       0.12f * std::sin(3.01f * omega * t) * std::exp(-t / (0.3f * decay));
    s[first + i] += amplitude * onset * std::exp(-t / decay) * tone;
  }
}

void generate_sounds(std::vector<float> (&sounds)[kSoundCount]) {
  for (const Note& n : kNotes) add_note(sounds[n.id], n.start, n.frequency, n.amplitude, n.decay);
}

void init_sounds() {
  generate_sounds(g_sounds);
  if (g_without_device) return;
  std::string error;
  if (!audio::init(error)) return;
  g_device = audio::open_pull_f32(kSoundRate, 1, mix_sounds, nullptr, error);
  if (g_device)
    audio::resume(g_device);
  else
    log::warn("menu sounds: no audio device ({})", error);
}

void play_sound(u32 id) {
  // Runs before the id check, so even an ignored id sets up the tables and the device.
  std::call_once(g_once, init_sounds);
  if (id >= kSoundCount || (!g_device && !g_without_device)) return;
  std::lock_guard lock(sound_mutex());
  auto& v = voices();
  if (v.size() < kMaxVoices) v.push_back({&g_sounds[id], 0});
}

void mix_sounds(void*, audio::PullStream* stream, int additional_bytes, int) {
  if (additional_bytes < 4) return;
  const std::size_t n = std::size_t(additional_bytes) / 4;
  std::vector<float> buffer(n, 0.0f);
  s32 volume = 100;
  {
    // Released before sound_mutex() is taken, so the two locks are never held together here.
    std::lock_guard lock(settings::mutex());
    volume = settings::live().audio.volume;
  }
  {
    std::lock_guard lock(sound_mutex());
    auto& v = voices();
    for (auto& voice : v) {
      const auto& s = *voice.sound;
      // The position survives between callbacks, so a sound longer than one request continues
      // where it stopped.
      for (std::size_t i = 0; i < n && voice.position < s.size(); ++i) buffer[i] += s[voice.position++];
    }
    v.erase(std::remove_if(v.begin(), v.end(), [](const SoundVoice& x) { return x.position >= x.sound->size(); }),
            v.end());
  }
  const float scale = float(volume) / 100.0f;
  for (float& x : buffer) x = std::clamp(scale * x, -1.0f, 1.0f);
  stream->put(buffer.data(), u32(n * 4));
}
}  // namespace ks::menu
