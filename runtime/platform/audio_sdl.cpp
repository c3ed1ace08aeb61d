/*
 * Plays sound through SDL2 in two ways: a queue that the caller fills, and a pull device whose
 * callback fills each block on SDL's audio thread. Both kinds of device open paused and are silent
 * until set_paused or resume starts them. Failures to start or open are returned as text built
 * from SDL_GetError.
 */
#include "platform/audio.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace ks::platform::audio {
struct QueueDevice {
  SDL_AudioDeviceID id;
};

bool init(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = std::string("SDL_InitSubSystem(SDL_INIT_AUDIO) failed: ") + SDL_GetError();
  return false;
}

QueueDevice* open_queue(int sample_rate, int channels, int samples_per_block, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = sample_rate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(samples_per_block);
  // SDL_QueueAudio works only on a device opened without a callback.
  want.callback = nullptr;  // queued
  SDL_AudioSpec have{};
  // With no changes allowed (the last 0), SDL converts to the hardware's format itself, so have
  // needs no check.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    // The call that failed is named: it differs between SDL versions.
    error = std::string("SDL_OpenAudioDevice failed: ") + SDL_GetError();
    return nullptr;
  }
  return new QueueDevice{id};
}

void close(QueueDevice* device) {
  if (!device) return;
  SDL_CloseAudioDevice(device->id);
  delete device;
}

bool queue(QueueDevice* device, const void* bytes, u32 length) {
  // SDL copies the bytes, so the caller may reuse its buffer at once.
  return SDL_QueueAudio(device->id, bytes, length) == 0;
}

u32 queued_bytes(QueueDevice* device) { return SDL_GetQueuedAudioSize(device->id); }

void set_paused(QueueDevice* device, bool paused) { SDL_PauseAudioDevice(device->id, paused ? 1 : 0); }

bool PullStream::put(const void* bytes, u32 length) {
  // written never passes capacity here, so this cannot wrap. With capacity 4096 and written 4000,
  // a put of 200 bytes copies 96 and returns false.
  const u32 room = capacity - written;
  const u32 n = length < room ? length : room;
  if (n) std::memcpy(buffer + written, bytes, n);
  written += n;
  return n == length;
}

struct PullDevice {
  SDL_AudioDeviceID id = 0;
  PullCallback callback = nullptr;
  void* user = nullptr;
};

namespace {
void pull_thunk(void* userdata, Uint8* out, int len) {
  auto* d = static_cast<PullDevice*>(userdata);
  // Zero bytes are 0.0 as floats, so whatever the callback leaves unwritten is silence.
  std::memset(out, 0, size_t(len));
  PullStream stream{out, u32(len), 0};
  d->callback(d->user, &stream, len, len);
}
}  // namespace

PullDevice* open_pull_f32(int sample_rate, int channels, PullCallback callback, void* user, std::string& error) {
  // Made before the device opens because SDL needs its address as userdata; the id is filled in
  // afterwards, and pull_thunk does not read it.
  auto* d = new PullDevice{0, callback, user};
  SDL_AudioSpec want{};
  want.freq = sample_rate;
  want.format = AUDIO_F32LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  want.callback = pull_thunk;
  want.userdata = d;
  SDL_AudioSpec have{};
  d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d->id == 0) {
    error = std::string("SDL_OpenAudioDevice failed: ") + SDL_GetError();
    delete d;
    return nullptr;
  }
  return d;
}

void resume(PullDevice* device) {
  if (device) SDL_PauseAudioDevice(device->id, 0);
}
}  // namespace ks::platform::audio
