/*
 * Opens the TV and GamePad outputs as SDL audio queues, feeds them blocks of 16-bit samples, and
 * can copy the TV signal to a WAV file. AXOut_Init fills the two global device pointers while
 * holding g_outputLock exclusively; resume_outputs and output_wants_data read them under a shared
 * lock. Opening goes through open_device, which picks the channel count, and create_device, which
 * returns null for an output that is not wanted or when audio is unavailable, but throws if the
 * queue itself can't be opened.
 */
#include "audio/output_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/ax.h"
#include "core/log.h"
#include "host/lib_support.h"
#include "platform/audio.h"
#include "platform/env.h"
#include "platform/file_handle.h"
#include "platform/utf8_path.h"

namespace ks::audio {
std::unique_ptr<IAudioAPI> g_tvDevice;
std::unique_ptr<IAudioAPI> g_gamepadDevice;
std::shared_mutex g_outputLock;

namespace {
// Writes byte by byte because WAV fields are little-endian whatever the host's byte order.
void put16(u8* p, u16 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

struct WavDump {
  std::FILE* file = nullptr;
  s32 sampleRate = 0;
  s32 channels = 0;
  u32 dataBytes = 0;

  // Rewrites the 44-byte header in place with the current data size. The RIFF size leaves out its
  // own first 8 bytes, hence dataBytes + 36. For 48000 Hz stereo the byte rate is 48000 * 2 * 2 =
  // 192000.
  void write_header() {
    u8 h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, dataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, u16(channels));
    put32(h + 24, u32(sampleRate));
    put32(h + 28, u32(sampleRate * channels * 2));
    put16(h + 32, u16(channels * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    // Returns to the end so that the next block lands after the existing samples instead of over
    // them.
    std::fseek(file, 0, SEEK_END);
  }
  void append(const void* block, u32 bytes) {
    if (!file) return;
    std::fwrite(block, 1, bytes, file);
    dataBytes += bytes;
    // Refreshing the header after each block keeps the sizes right even if the process ends
    // without running the destructor.
    write_header();
    std::fflush(file);
  }
  ~WavDump() {
    if (file) std::fclose(file);
  }
};

class SDLAudioDevice final : public IAudioAPI {
 public:
  using IAudioAPI::IAudioAPI;
  ~SDLAudioDevice() override { platform::audio::close(stream); }


  // Asks for more while fewer than two blocks are queued.
  bool NeedsData() override { return s32(platform::audio::queued_bytes(stream)) < 2 * bytesPerBlock; }

  bool QueueBlock(const void* block) override {
    // Caps latency by refusing a block once more than 24 are waiting, about 288 ms at 576 samples
    // per block and 48000 Hz. A refused block doesn't reach the dump either.
    if (s64(platform::audio::queued_bytes(stream)) > 24 * s64(bytesPerBlock)) return false;
    // Dumped before scaling, so the WAV holds full-level samples whatever the volume.
    if (wavDump) wavDump->append(block, u32(bytesPerBlock));
    // SDL2 has no stream gain: the volume scales the samples on their way into the queue.
    const s32 volume = volumePercent;
    if (volume == 100) return platform::audio::queue(stream, block, u32(bytesPerBlock));
    scaled.resize(size_t(bytesPerBlock));
    const u8* in = static_cast<const u8*>(block);
    for (size_t i = 0; i + 1 < scaled.size(); i += 2) {
      // The s16 cast restores the sign: bytes 00 80 become -32768, not 32768.
      const s32 s = s16(u16(in[i] | (in[i + 1] << 8)));
      // Works in 32 bits and clamps, so a gain above 100 saturates instead of wrapping: 30000 at
      // 150 percent gives 45000, stored as 32767.
      const u16 v = u16(s16(std::clamp(s * volume / 100, -32768, 32767)));
      scaled[i] = u8(v);
      scaled[i + 1] = u8(v >> 8);
    }
    return platform::audio::queue(stream, scaled.data(), u32(bytesPerBlock));
  }

  bool Resume() override {
    if (playing) return true;
    platform::audio::set_paused(stream, false);
    playing = true;
    return true;
  }

  bool Pause() override {
    if (!playing) return true;
    platform::audio::set_paused(stream, true);
    playing = false;
    return true;
  }

  platform::audio::QueueDevice* stream = nullptr;
  std::unique_ptr<WavDump> wavDump;
  std::vector<u8> scaled;
};
}  // namespace

bool init_sdl_audio() {
  // The static initialiser runs once, so a failed start is logged a single time and audio stays
  // off for the rest of the process.
  static const bool ok = [] {
    std::string error;
    if (platform::audio::init(error)) return true;
    ks::log::warn("audio disabled: {}", error);
    return false;
  }();
  return ok;
}

std::unique_ptr<IAudioAPI> create_device(s32 type, s32 sampleRate, s32 channels, s32 samplesPerBlock,
                                         s32 bitsPerSample) {
  if (type != 0 && type != 1) return nullptr;
  const s32 startVolume = type == 0 ? 100 : g_gamepadVolume;
  // A GamePad volume of zero or less at this point means no device is created at all, rather than
  // a silent one.
  if (type == 1 && startVolume <= 0) return nullptr;
  if (!init_sdl_audio()) return nullptr;
  auto device = std::make_unique<SDLAudioDevice>(sampleRate, channels, samplesPerBlock, bitsPerSample);
  std::string error;
  device->stream = platform::audio::open_queue(sampleRate, channels, samplesPerBlock, error);
  if (!device->stream) throw std::runtime_error(error);
  device->SetVolumePercent(startVolume);
  if (const auto path = ks::platform::get_env("KS_AUDIO_DUMP"); type == 0 && path && !path->empty()) {
    auto dump = std::make_unique<WavDump>();
    dump->sampleRate = sampleRate;
    dump->channels = channels;
    dump->file = ks::platform::open_stream(ks::platform::utf8_path(*path), "wb");
    // If the file can't be opened, file stays null and append ignores every block; playback is
    // unaffected.
    if (dump->file) dump->write_header();
    device->wavDump = std::move(dump);
  }
  ks::log::info("audio: {} output, {} Hz, {} channels", type == 0 ? "TV" : "GamePad", sampleRate, channels);
  return device;
}

std::unique_ptr<IAudioAPI> open_device(s32 type, s32 sampleRate, s32 samplesPerBlock, s32 bitsPerSample) {
  const s32 layout = type == 0 ? g_tvLayout : g_gamepadLayout;
  // Layout 0 is mono, 2 is six channels, and any other value falls back to stereo.
  const s32 channels = layout == 0 ? 1 : layout == 2 ? 6 : 2;
  return create_device(type, sampleRate, channels, samplesPerBlock, bitsPerSample);
}

void resume_outputs(bool resume) {
  std::shared_lock lock(g_outputLock);
  for (IAudioAPI* d : {g_tvDevice.get(), g_gamepadDevice.get()}) {
    if (!d) continue;
    if (resume)
      d->Resume();
    else
      d->Pause();
  }
}

bool output_wants_data() {
  // Gives up at once instead of blocking while another thread holds the lock exclusively; the
  // caller just sees "no data wanted".
  std::shared_lock lock(g_outputLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  // The TV queue sets the pace whenever it exists; the GamePad's is consulted only without one.
  if (g_tvDevice) return g_tvDevice->NeedsData();
  if (g_gamepadDevice) return g_gamepadDevice->NeedsData();
  return false;
}
}  // namespace ks::audio

namespace snd_core {
void AXOut_Init() {
  std::unique_lock lock(ks::audio::g_outputLock);
  // An existing device is kept, so a repeated call only retries the missing outputs. Each has its
  // own try block, so a TV failure doesn't stop the GamePad from opening.
  if (!ks::audio::g_tvDevice) {
    try {
      ks::audio::g_tvDevice = ks::audio::open_device(0, 48000, 576, 16);
    } catch (const std::runtime_error& e) {
      lib_bridge::log_formatted(0, "can't initialize tv audio: {}", e.what());
    }
  }
  if (!ks::audio::g_gamepadDevice) {
    try {
      ks::audio::g_gamepadDevice = ks::audio::open_device(1, 48000, 576, 16);
    } catch (const std::runtime_error& e) {
      lib_bridge::log_formatted(0, "can't initialize pad audio: {}", e.what());
    }
  }
}
}  // namespace snd_core
