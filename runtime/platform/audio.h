// Host audio output: a playback device fed by a queue of signed 16-bit little-endian samples
// (SDL2's queued audio on the default device). It starts paused. No callbacks: the caller
// pushes blocks and asks how much is still queued.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform::audio {
// Starts the audio subsystem; false with error set (the failed call and its reason) when it
// cannot start.
bool init(std::string& error);

struct QueueDevice;
// Null with error set (the failed call and its reason) when no device opens.
QueueDevice* open_queue(int sample_rate, int channels, int samples_per_block, std::string& error);
void close(QueueDevice* device);
bool queue(QueueDevice* device, const void* bytes, u32 length);
u32 queued_bytes(QueueDevice* device);
void set_paused(QueueDevice* device, bool paused);

// A playback device of 32-bit float samples that pulls its data: SDL's audio thread calls the
// callback with the bytes it wants, and the callback hands samples to put(). What it does not
// put plays as silence.
struct PullStream {
  u8* buffer = nullptr;
  u32 capacity = 0;  // bytes
  u32 written = 0;
  // Copies what fits after what was put before; false when something did not fit.
  bool put(const void* bytes, u32 length);
};
using PullCallback = void (*)(void* user, PullStream* stream, int additional_bytes, int total_bytes);
struct PullDevice;
// Null with error set (the failed call and its reason) when no device opens. The device
// starts paused.
PullDevice* open_pull_f32(int sample_rate, int channels, PullCallback callback, void* user, std::string& error);
void resume(PullDevice* device);
}  // namespace ks::platform::audio
