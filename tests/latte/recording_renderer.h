// A renderer stand-in that records what the command processor asks of it.
#pragma once
#include <atomic>
#include <vector>

#include "latte/renderer.h"
#include "recording_images.h"

namespace ks::test {
class RecordingRenderer : public RecordingImagesRenderer {
 public:
  struct SurfaceSync {
    u32 control, size, base;
  };
  bool HasPadWindow() override { return false; }
  void Flush(bool) override {}
  void OnCommandProcessorIdle() override { idle_calls.fetch_add(1); }
  void NotifySurfaceSync(u32 control, u32 size, u32 base) override { syncs.push_back({control, size, base}); }
  void SetViewport(float, float, float, float, float, float) override {}
  void SetScissor(int, int, int, int) override {}
  void ProcessFinishedCommandBuffers() override {}

  std::atomic<u32> idle_calls{0};
  std::vector<SurfaceSync> syncs;
};
}  // namespace ks::test
