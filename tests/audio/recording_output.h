// A host output that keeps every block it is given, for the frame tests.
#pragma once
#include <cstring>
#include <vector>

#include "audio/output_device.h"

namespace ks::test {
class RecordingOutput final : public ks::audio::IAudioAPI {
 public:
  RecordingOutput(s32 channels = 2) : IAudioAPI(48000, channels, 576, 16) {}
  bool NeedsData() override { return blocks.size() < 2; }
  bool QueueBlock(const void* block) override {
    std::vector<s16> b(size_t(bytesPerBlock) / 2);
    std::memcpy(b.data(), block, size_t(bytesPerBlock));
    blocks.push_back(std::move(b));
    return true;
  }
  bool Resume() override { return playing = true; }
  bool Pause() override { return !(playing = false); }
  std::vector<std::vector<s16>> blocks;
};
}  // namespace ks::test
