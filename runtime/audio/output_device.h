// The host side of sound: IAudioAPI, an output that takes blocks of interleaved signed 16-bit
// samples, its SDL implementation, and the TV and GamePad outputs of the AX library with the
// lock that guards them. KS_AUDIO_DUMP names a WAV file that records what the TV plays.
#pragma once
#include <atomic>
#include <memory>
#include <shared_mutex>

#include "base/types.h"

namespace ks::audio {
class IAudioAPI {
 public:
  IAudioAPI(s32 sampleRate, s32 channels, s32 samplesPerBlock, s32 bitsPerSample)
      : sampleRate(sampleRate),
        channels(channels),
        samplesPerBlock(samplesPerBlock),
        bitsPerSample(bitsPerSample),
        bytesPerBlock(samplesPerBlock * channels * (bitsPerSample / 8)) {}
  virtual ~IAudioAPI() = default;
  virtual s32 GetVolumePercent() { return volumePercent; }
  virtual void SetVolumePercent(s32 volume) { volumePercent = volume; }
  virtual bool NeedsData() = 0;
  // bytesPerBlock bytes; false when the block was dropped or refused.
  virtual bool QueueBlock(const void* block) = 0;
  virtual bool Resume() = 0;
  virtual bool Pause() = 0;

  const s32 sampleRate;
  const s32 channels;
  const s32 samplesPerBlock;
  const s32 bitsPerSample;
  const s32 bytesPerBlock;
  // Set by the settings on their own thread while the frame thread queues blocks.
  std::atomic<s32> volumePercent{100};
  bool playing = false;
};

// The AX outputs; set once at start-up, read under g_outputLock.
extern std::unique_ptr<IAudioAPI> g_tvDevice;
extern std::unique_ptr<IAudioAPI> g_gamepadDevice;
extern std::shared_mutex g_outputLock;
inline constexpr s32 g_gamepadVolume = 0;  // so no GamePad output is ever opened
inline constexpr s32 g_tvLayout = 1;       // 0 mono, 2 six channels, else stereo
inline constexpr s32 g_gamepadLayout = 1;

bool init_sdl_audio();
// Type 0 TV, 1 GamePad; null for type 2, a GamePad without volume or no audio subsystem.
// Throws std::runtime_error when the output cannot be opened.
std::unique_ptr<IAudioAPI> create_device(s32 type, s32 sampleRate, s32 channels, s32 samplesPerBlock,
                                         s32 bitsPerSample);
std::unique_ptr<IAudioAPI> open_device(s32 type, s32 sampleRate, s32 samplesPerBlock, s32 bitsPerSample);
void resume_outputs(bool resume);
bool output_wants_data();
}  // namespace ks::audio
