#include "platform/audio.h"

#include <SDL.h>

namespace ks::platform::audio {
struct QueueDevice {
  SDL_AudioDeviceID id;
};

bool init(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = SDL_GetError();
  return false;
}

QueueDevice* open_queue(int sample_rate, int channels, int samples_per_block, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = sample_rate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(samples_per_block);
  want.callback = nullptr;  // queued
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    error = SDL_GetError();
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
  return SDL_QueueAudio(device->id, bytes, length) == 0;
}

u32 queued_bytes(QueueDevice* device) { return SDL_GetQueuedAudioSize(device->id); }

void set_paused(QueueDevice* device, bool paused) { SDL_PauseAudioDevice(device->id, paused ? 1 : 0); }
}  // namespace ks::platform::audio
