// Host audio output: a playback device fed by a queue of signed 16-bit little-endian samples
// (SDL2's queued audio on the default device). It starts paused. No callbacks: the caller
// pushes blocks and asks how much is still queued.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform::audio {
// Starts the audio subsystem; false with error set when it cannot start.
bool init(std::string& error);

struct QueueDevice;
// Null with error set when no device opens.
QueueDevice* open_queue(int sample_rate, int channels, int samples_per_block, std::string& error);
void close(QueueDevice* device);
bool queue(QueueDevice* device, const void* bytes, u32 length);
u32 queued_bytes(QueueDevice* device);
void set_paused(QueueDevice* device, bool paused);
}  // namespace ks::platform::audio
