#include "shell/gpu_thread.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "devtools/profiler.h"
#include "gx2/init.h"
#include "host/lib_support.h"
#include "host/platform_utils.h"
#include "host/window_state.h"
#include "latte/buffer_cache.h"
#include "latte/command_processor.h"
#include "latte/frame_counter.h"
#include "latte/frame_end.h"
#include "latte/gpu_registers.h"
#include "latte/occlusion.h"
#include "latte/renderer.h"
#include "latte/stream_out.h"
#include "latte/surface_copy.h"
#include "latte/texture_upkeep.h"
#include "latte/vsync.h"
#include "shaders/registry.h"
#include "shaders/selection.h"
#include "shaders/shader_cache.h"

std::atomic<bool> LatteThread_Running{false};
std::atomic<bool> LatteThread_Started{false};

namespace {
struct GpuThreadState {
  std::mutex start_mutex;
  std::thread thread;
};
GpuThreadState& gpu_thread() {
  static GpuThreadState s;
  return s;
}

// Tears the renderer down on the thread that used it, then lets the thread end.
void LatteThread_Exit() {
  if (g_renderer) {
    LatteTexCache_UnloadAllTextures();
    LatteGpuBuffers_UnloadAll();
    g_renderer->Shutdown();
    LatteShaderCache_Close();
    if (LatteFrame_OutputShaderHooks().destroy_builtins) LatteFrame_OutputShaderHooks().destroy_builtins();
    // The shaders' back-end objects go before their renderer.
    LatteShader_UnloadAll();
    delete g_renderer;
    g_renderer = nullptr;
  }
  LatteGpuRegisters_Clear();
}

// The renderer's vendor code as the shader translator numbers vendors.
u32 gpu_vendor(s32 renderer_vendor) {
  switch (renderer_vendor) {
    case 1: return 1;
    case 2: return 5;
    case 3: return 2;
    case 4: return 6;
    default: return 0;
  }
}

void LatteThread_Work();

void LatteThread_Main() { ks::log::guard_thread("GPU thread", LatteThread_Work); }

void LatteThread_Work() {
  SetCurrentThreadName("LatteThread");
  ks::profiler::register_thread("GPU");
  s32 width = 0, height = 0;
  ks::window::pixel_size(width, height);
  g_renderer->Initialize();
  if (LatteFrame_OutputShaderHooks().create_builtins) LatteFrame_OutputShaderHooks().create_builtins();
  g_renderer->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
  g_latte_registers.LatteGpuVendor = gpu_vendor(g_renderer->vendor);
  LatteTexCache_SetTargetSizeOptimization();
  // The buffer cache, the stream-out ring and the vsync timer; GX2 reaches the buffer cache
  // and the frame count through its hooks.
  if (!LatteGpuBuffers_Init(kBufferCacheSize)) lib_bridge::log_typed(0, "GPU: the buffer cache has no GPU buffer");
  LatteXfb_ResetRing();
  LatteVsync_Init();
  LatteOcclusion_InitModule();
  LatteCommands_SetVsyncHook(LatteVsync_Update);
  LatteSurfaceCopy_InstallHooks();
  LatteShader_InitThread();
  LatteShader_InstallHooks();
  GX2::GpuHooks().notify_flushed_range = LatteGpuBuffers_NotifyFlushedRange;
  GX2::GpuHooks().frame_number = [] { return g_finished_frames.load(std::memory_order_relaxed); };
  LatteThread_Started.store(true);
  LatteGpuRegisters_SetInitialValues();
  // Every shader of earlier runs is translated and compiled before the game starts.
  LatteShaderCache_Backend().stopRequested = &LatteThread_IsStopRequested;
  LatteShaderCache_Load();
  if (LatteThread_IsStopRequested()) {
    LatteThread_Exit();
    return;
  }
  // The ring is read only once the game has started GX2.
  while (GX2::InitCount.load() == 0) {
    if (LatteThread_IsStopRequested()) {
      LatteThread_Exit();
      return;
    }
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LatteCommands_ProcessRing(&LatteThread_IsStopRequested);
  LatteThread_Exit();
}
}  // namespace

void LatteThread_Start() {
  auto& s = gpu_thread();
  std::lock_guard lock(s.start_mutex);
  LatteThread_Running.store(true);
  LatteThread_Started.store(false);
  try {
    s.thread = std::thread(LatteThread_Main);
  } catch (const std::system_error& e) {
    ks::log::fatal("Failed to start the GPU thread: {}", e.what());
  }
  while (!LatteThread_Started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool LatteThread_IsStopRequested() { return !LatteThread_Running.load(); }

void LatteThread_Stop() {
  auto& s = gpu_thread();
  std::lock_guard lock(s.start_mutex);
  if (!LatteThread_Running.exchange(false)) return;
  if (s.thread.joinable()) s.thread.join();
}
