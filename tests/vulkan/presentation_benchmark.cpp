// Frames per second of a full window frame (acquire, blit of a 1280 x 720 RGBA8 texture with
// the copy output shader, one overlay window, present) beside a frame that only clears and
// presents, on the same window in immediate present mode. Run under Xvfb on lavapipe.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "core/guest_memory.h"
#include "latte/overlay_hooks.h"
#include "settings/apply_settings.h"
#include "shell/window.h"
#include "vulkan/loader.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Times whole frames of the Vulkan renderer on one real window and reports each loop as a rate.
// The three benchmarks share a window, renderer and source texture, built at the first call to
// setup() and kept until the process ends. An iteration acquires a swap image, may blit the
// texture and draw an overlay window, then presents, so the differences between the results show
// what the added steps cost.
constexpr s32 kWidth = 1280, kHeight = 720;

struct Setup {
  VulkanRenderer* r = nullptr;
  LatteTextureView* view = nullptr;
  Setup() {
    // The last argument 0 keeps a value already in the environment, so another driver can be
    // chosen from outside.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    ks::window::create("Kestrel presentation benchmark");
    ks::window::state().pixel_width.store(kWidth);
    ks::window::state().pixel_height.store(kHeight);
    if (!VulkanLoader_Initialize()) std::abort();
    ks::mem::reserve_guest_memory();
    // Stored before CreateSwapchainFor, because a Vulkan swapchain's present mode is fixed when it
    // is created.
    ks::video::present_mode.store(0);
    g_renderer = new VulkanRenderer();
    r = VulkanRenderer::Current();
    r->CreateSwapchainFor(kWidth, kHeight, true);
    r->Initialize();
    // The compile workers are stopped before the process's statics go (joinable threads
    // there end the process through std::terminate).
    std::atexit([] {
      if (VulkanRenderer* current = VulkanRenderer::Current()) current->Shutdown();
    });
    LatteOverlay_Hooks().pixel_size = ks::window::pixel_size;
    auto* t = new LatteTextureVk(r, 1, 0x30000000, 0, 0x1A, kWidth, kHeight, 1, kWidth, 1, 0, 4, false);
    t->AllocateOnHost();
    t->backendMemoryAllocated = 1;
    std::vector<u8> px(size_t(kWidth) * kHeight * 4);
    // The cast wraps the ramp at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>(i * 7);
    r->UploadTextureSlice(t, kWidth, kHeight, 1, px.data(), 0, 0, static_cast<u32>(px.size()));
    view = t->CreateView(1, 0x1A, 0, 1, 0, 1);
  }
};
Setup& setup() {
  // Built on first use, so the window and renderer are made once, whichever benchmark runs first.
  static Setup s;
  return s;
}

void BM_ClearAndPresent(benchmark::State& state) {
  VulkanRenderer* r = setup().r;
  for (auto _ : state) {
    if (!r->AcquireSwapImage(true)) state.SkipWithError("no swap image");
    r->PresentFrame(true, false);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is measured because a frame may spend much of its time blocked or in the driver's own
// threads, which this thread's CPU time would miss.
BENCHMARK(BM_ClearAndPresent)->UseRealTime()->MinTime(2.0);

void BM_BlitOverlayAndPresent(benchmark::State& state) {
  VulkanRenderer* r = setup().r;
  LatteTextureView* view = setup().view;
  for (auto _ : state) {
    if (!r->AcquireSwapImage(true)) state.SkipWithError("no swap image");
    r->BlitToSwapImage(view, nullptr, true, 0, 0, kWidth, kHeight, false, false);
    // EndOverlay is called only after a successful BeginOverlay; otherwise the frame is presented
    // with the blit alone.
    if (r->BeginOverlay(true)) {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(300, 120));
      ImGui::Begin("statistics");
      ImGui::Text("frame");
      ImGui::End();
      r->EndOverlay();
    }
    r->PresentFrame(true, false);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlitOverlayAndPresent)->UseRealTime()->MinTime(2.0);
}  // namespace
namespace {
// The same frame as BM_BlitOverlayAndPresent without the overlay, so the gap between the two is
// the overlay's cost.
void BM_BlitOnly(benchmark::State& state) {
  VulkanRenderer* r = setup().r;
  for (auto _ : state) {
    r->AcquireSwapImage(true);
    r->BlitToSwapImage(setup().view, nullptr, true, 0, 0, kWidth, kHeight, false, false);
    r->PresentFrame(true, false);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlitOnly)->UseRealTime()->MinTime(2.0);
}  // namespace
