/*
 * Holds the renderer's back-end-independent part: overlay contexts, the video memory query,
 * screenshot hand-over and a colour conversion. Initialize makes the font atlas and contexts that
 * BeginOverlay later selects from, and Shutdown takes them down. A screenshot request is stored
 * under a mutex until SaveScreenshot takes it and runs its callback on a separate thread.
 */
#include "latte/renderer.h"

#include <imgui.h>

#include <cmath>
#include <exception>
#include <thread>

#include "host/lib_support.h"
#include "latte/overlay_hooks.h"
#include "platform/process.h"

Renderer* g_renderer = nullptr;
std::atomic<u32> g_draw_calls{0};

Renderer::~Renderer() = default;
RendererShader::~RendererShader() = default;

// Both contexts are given the one atlas, so neither owns it and Shutdown deletes it separately.
// The caller's current context is put back at the end.
void Renderer::Initialize() {
  fontAtlas = IM_NEW(ImFontAtlas)();
  fontAtlas->AddFontDefault();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  for (auto& context : imguiContexts) {
    context = ImGui::CreateContext(fontAtlas);
    ImGui::SetCurrentContext(context);
    // The overlays never write a settings file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().WantSaveIniSettings = false;
  }
  ImGui::SetCurrentContext(previous);
}

void Renderer::Shutdown() {
  // The contexts point into the atlas, so they go first. Pointers are nulled as they are freed, so
  // a repeated call frees nothing twice.
  for (auto& context : imguiContexts) {
    if (context) ImGui::DestroyContext(context);
    context = nullptr;
  }
  if (auto clear = LatteOverlay_Hooks().font_cache_clear) clear();
  if (fontAtlas) IM_DELETE(fontAtlas);
  fontAtlas = nullptr;
}

bool Renderer::QueryVideoMemory(int& usedMB, int& budgetMB) {
  usedMB = budgetMB = -1;
  if (!dxgiAdapter || !dxgiAdapter->has_adapter()) return false;
  u64 usage = 0, budget = 0;
  if (!dxgiAdapter->query(usage, budget)) return false;
  budgetMB = VideoMemoryMB(budget);
  usedMB = VideoMemoryMB(usage);
  return true;
}

void Renderer::NotifySurfaceSync(u32, u32, u32) {}

bool Renderer::StreamOutUsesStorageBuffer() { return false; }

void Renderer::CaptureScreenshot(LatteTextureView*, bool) {}

// A missing size hook leaves the size at 0, and a missing open hook counts as a closed GamePad
// view; both return false before the current context changes. On success the chosen context stays
// current for the drawing that follows.
bool Renderer::BeginOverlay(bool mainWindow) {
  const LatteOverlayHooks& hooks = LatteOverlay_Hooks();
  s32 width = 0, height = 0;
  if (mainWindow) {
    if (hooks.pixel_size) hooks.pixel_size(width, height);
  } else {
    if (!hooks.gamepad_view_open || !hooks.gamepad_view_open()) return false;
    if (hooks.gamepad_pixel_size) hooks.gamepad_pixel_size(width, height);
  }
  if (width == 0 || height == 0) return false;
  ImGuiContext* context = imguiContexts[mainWindow ? 0 : 1];
  if (!context) return false;
  ImGui::SetCurrentContext(context);
  ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  if (hooks.font_build_pending) hooks.font_build_pending();
  return true;
}

void Renderer::RequestScreenshot(ScreenshotCallback callback) {
  std::lock_guard lock(screenshotMutex);
  screenshotRequested = true;
  screenshotCallback = std::move(callback);
}

namespace {
struct ScreenshotJob {
  // The program's end waits for the picture to be written.
  ks::platform::ExitHold hold;
  bool requested;
  ScreenshotCallback callback;
  std::vector<u8> rgb;
  s32 width, height;
  bool mainWindow;
};

// Runs on a detached thread, where an escaping exception would end the process, so both handlers
// are needed. The job, with its exit hold, is freed on return.
void run_screenshot_job(std::unique_ptr<ScreenshotJob> job) {
  if (!job->requested || !job->callback) return;
  try {
    std::optional<std::string> text = job->callback(job->rgb, job->width, job->height, job->mainWindow);
    if (text)
      if (auto push = LatteOverlay_Hooks().push_notification) push(*text, 2500);
  } catch (const std::exception& e) {
    lib_bridge::log_formatted(0, "Screenshot callback failed: {}", e.what());
  } catch (...) {
    lib_bridge::log_typed(0, "Screenshot callback failed");
  }
}
}  // namespace

void Renderer::SaveScreenshot(const std::vector<u8>& rgb, s32 width, s32 height, bool mainWindow) {
  auto job = std::make_unique<ScreenshotJob>();
  {
    // Taking the flag and callback under one lock serves each request once; a request arriving
    // later waits for the next capture.
    std::lock_guard lock(screenshotMutex);
    job->requested = screenshotRequested;
    screenshotRequested = false;
    job->callback = std::move(screenshotCallback);
    screenshotCallback = nullptr;
  }
  // The pixels are copied because the worker may outlive the caller's vector.
  job->rgb = rgb;
  job->width = width;
  job->height = height;
  job->mainWindow = mainWindow;
  // std::system_error (resource unavailable) when no thread can be made.
  std::thread(run_screenshot_job, std::move(job)).detach();
}

// Undoes the sRGB curve, linear near black and a power above, and drops the fraction: 128 is
// 0.502, becomes 0.2159, times 255 is 55.04, so 55.
u8 SRGBComponentToLinear8(u8 value) {
  float x = static_cast<float>(value) / 255.0f;
  if (static_cast<double>(x) <= 0.04045)
    x = x / 12.92f;
  else
    x = std::pow((x + 0.055f) / 1.055f, 2.4f);
  x = std::min(x, 1.0f);
  return static_cast<u8>(std::trunc(x * 255.0f));
}
