/*
 * Ends frames and puts finished images on the windows. During a frame, each scan copy finds the
 * view of a colour buffer, chooses the windows that show it, fits it to their size and blits it
 * with the overlays on top. Ending the frame advances the frame count, waits for the pacing
 * target, presents, records timing and runs cache upkeep. The two paths share one state record
 * without a lock, and its GamePad view and TV flag last for a single frame.
 */
#include "latte/frame_end.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/frame_benchmark.h"
#include "host/lib_support.h"
#include "latte/buffer_cache.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/occlusion.h"
#include "latte/overlay_hooks.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "latte/vsync.h"

namespace {
struct FrameState {
  // Statistics.
  bool havePrevious = false;
  u64 previousNs = 0;
  u32 presents = 0;
  u32 intervals[16] = {};
  u32 swaps[18] = {};
  double longest = 0;
  // Pacing.
  s8 pacingEnabled = -1;  // -1: not read yet
  // The slowly falling peak of the swap delay, in milliseconds, from which the pacing target is
  // made.
  double maximum = 0;
  double latestSwapAfterVsync = 0;
  u64 previousTsc = 0;
  // Scan-out.
  s32 imageWidth = 1, imageHeight = 1;
  bool viewSwapped = false;
  // The key state at the previous scan copy, so that holding the keys toggles the view once.
  bool comboWasHeld = false;
  // This frame's GamePad image, kept for a TV image that arrives after it.
  LatteTextureView* padView = nullptr;
  bool tvDrawn = false;
  bool overlayLogged = false;
  s8 logScanCopy = -1;
  bool shaderMissingLogged = false;
  RendererOutputShader* shaders[3] = {};  // copy, bicubic, Hermite
};
FrameState& fs() {
  static FrameState s;
  return s;
}

u64 counter_now() {
  u64 v;
  return FrameBenchmarkHelper::QueryCounter(v);
}

// The product needs 128 bits: at a 10 MHz counter, ticks times 1,000,000,000 would overflow 64
// bits after about half an hour. A zero frequency is divided as 1.
u64 counter_ns() {
  const u64 f = FrameBenchmarkHelper::CounterFrequency();
  const unsigned __int128 t = static_cast<unsigned __int128>(counter_now()) * 1000000000u;
  return static_cast<u64>(t / (f ? f : 1));
}

const LatteOverlayHooks& hooks() { return LatteOverlay_Hooks(); }

// Gives the main window's size when the GamePad window is closed, and 0 by 0 when the size hook is
// not set.
void window_size(bool padWindow, s32& w, s32& h) {
  w = h = 0;
  const LatteOverlayHooks& k = hooks();
  if (padWindow && k.gamepad_view_open && k.gamepad_view_open()) {
    if (k.gamepad_pixel_size) k.gamepad_pixel_size(w, h);
  } else if (k.pixel_size) {
    k.pixel_size(w, h);
  }
}

s32 effective_width(const LatteTexture* t) { return t->sizeOverridden ? t->effectiveWidth : t->width; }
s32 effective_height(const LatteTexture* t) { return t->sizeOverridden ? t->effectiveHeight : t->height; }
}  // namespace

// Buckets are 2 ms wide: 16.7 ms falls in 8, and 30 ms or more in 15. The upper limit is tested
// before the cast, because converting an out-of-range double is undefined.
u32 LatteFrame_IntervalBucket(double intervalMs) {
  const double b = 0.5 * intervalMs;
  return b >= 15 ? 15 : static_cast<u32>(std::max(0.0, b));
}

// Buckets are 1 ms wide: 3.9 falls in 3, a negative delay in 0, and 17 ms or more in 17.
u32 LatteFrame_SwapBucket(double swapAfterVsyncMs) {
  const double b = std::max(swapAfterVsyncMs, 0.0);
  return b >= 17 ? 17 : static_cast<u32>(b);
}

// Empty buckets are left out. A count of 290 in interval bucket 8 prints as "16-18:290".
std::string LatteFrame_StatisticsLine(const u32 (&intervals)[16], const u32 (&swaps)[18], double longest) {
  std::string first, second;
  for (u32 i = 0; i < 16; ++i)
    if (intervals[i]) first += fmt::format(" {}-{}:{}", 2 * i, 2 * i + 2, intervals[i]);
  for (u32 i = 0; i < 18; ++i)
    if (swaps[i]) second += fmt::format(" {}:{}", i, swaps[i]);
  return fmt::format("presents (ms):{} longest {:.1f}; swap reached at ms after vsync:{}", first, longest, second);
}

// Aims just after the latest recent swap, so that presents come at an even distance from the
// vsync. With a 16.67 ms period, a peak of 4.0 and a swap at 3.0, the peak falls to 3.995 and the
// target is 4.295 ms. The target stays at least 1.5 ms before the next vsync. A swap later than a
// whole period is not paced and leaves the peak alone.
bool LatteFrame_PaceTarget(double swapAfterVsyncMs, double periodMs, double& maximum, double& targetMs) {
  if (swapAfterVsyncMs > periodMs) return false;
  maximum = std::max(maximum - 0.005, swapAfterVsyncMs);
  targetMs = std::min(periodMs - 1.5, maximum + 0.3);
  return true;
}

void LatteFrame_PacePresent() {
  FrameState& s = fs();
  if (LatteVsync_InterpolatedMode.load(std::memory_order_relaxed)) return;
  if (s.pacingEnabled < 0) {
    // Read once; only a value starting with 0 turns pacing off.
    const char* v = std::getenv("KS_PRESENT_PACING");
    s.pacingEnabled = !(v && v[0] == '0');
  }
  if (LatteVsync_CustomRateActive.load(std::memory_order_relaxed)) return;
  const u64 f = FrameBenchmarkHelper::CounterFrequency();
  const u64 P = LatteVsync_GetVsyncPeriod();
  const u64 V = LatteVsync_LastTickTime();
  const u64 N = counter_now();
  const double swapAfter = (static_cast<double>(N) - static_cast<double>(V)) * 1000.0 / static_cast<double>(f);
  const double period = static_cast<double>(P) * 1000.0 / static_cast<double>(f);
  // Stored before the pacing test, so the statistics stay current even with pacing switched off.
  s.latestSwapAfterVsync = swapAfter;
  // A last tick time of 0 gives no vsync to measure from.
  if (!s.pacingEnabled || V == 0) return;
  double target;
  if (!LatteFrame_PaceTarget(swapAfter, period, s.maximum, target)) return;
  const u64 deadline = V + static_cast<u64>(target * static_cast<double>(f) / 1000.0);
  for (;;) {
    // Signed arithmetic makes a deadline already past come out negative, which ends the wait at
    // once.
    const s64 remainingMs = (static_cast<s64>(deadline) - static_cast<s64>(counter_now())) * 1000 / static_cast<s64>(f);
    // A sleep can overrun, so it is used only while at least 3 ms remain; the rest is spun away
    // for an exact finish.
    if (remainingMs <= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (counter_now() < deadline) __builtin_ia32_pause();
}

void LatteFrame_Finish() {
  FrameState& s = fs();
  const LatteOverlayHooks& k = hooks();
  // Cleared first, so a view from this frame cannot be drawn in the next one, after the texture
  // cleanup below.
  s.padView = nullptr;
  s.tvDrawn = false;
  const u64 tsc = lib_bridge::cpu_timestamp();
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
  // The span runs from the end of the last call to the start of this one, so it leaves out the
  // pacing wait and the present. Frames 0 to 5 report 0.
  if (k.perf_add_frame) k.perf_add_frame(frame >= 6 ? tsc - s.previousTsc : 0);
  if (k.perf_frame_end) k.perf_frame_end();
  FrameBenchmarkHelper::FrameEnd();
  // The count advances before the wait and the present, so both already run under the new frame
  // number.
  g_finished_frames.fetch_add(1, std::memory_order_release);
  LatteFrame_PacePresent();
  if (g_renderer) g_renderer->PresentFrame(true, true);
  if (k.graphic_packs_poll) k.graphic_packs_poll();

  const u64 now = counter_ns();
  // The first call has nothing to measure from and records an interval of 0.
  if (!s.havePrevious) {
    s.previousNs = now;
    s.havePrevious = true;
  }
  const double interval = static_cast<double>(now - s.previousNs) / 1000000.0;
  s.previousNs = now;
  ++s.presents;
  ++s.intervals[LatteFrame_IntervalBucket(interval)];
  ++s.swaps[LatteFrame_SwapBucket(s.latestSwapAfterVsync)];
  s.longest = std::max(s.longest, interval);
  // One line is logged per 300 presents, after which the buckets and the longest interval start
  // again.
  if (s.presents == 300) {
    lib_bridge::log_typed(0, LatteFrame_StatisticsLine(s.intervals, s.swaps, s.longest));
    std::fill(std::begin(s.intervals), std::end(s.intervals), 0u);
    std::fill(std::begin(s.swaps), std::end(s.swaps), 0u);
    s.presents = 0;
    s.longest = 0;
  }
  // Taken after the present, as the start of the next frame's span.
  s.previousTsc = lib_bridge::cpu_timestamp();
  if (g_renderer) LatteTexCache_Cleanup();
  // The shader registry prunes its draw states on the command processor's frame-end hook,
  // right after this.
  LatteOcclusion_EndFrame();
  LatteGpuBuffers_AdvanceSyncEpoch();
  if (k.perf_reset_frame_counters) k.perf_reset_frame_counters();
}

// Centres the largest rectangle of the image's shape in the window. It tries the full width first:
// 1280x720 in 1920x1200 gives 1920x1080 at y 60. If that is too tall it uses the full height:
// 1024x768 in 1920x1080 gives 1440x1080 at x 240.
void LatteFrame_FitRect(s32 iw, s32 ih, s32 W, s32 H, bool stretch, s32& x, s32& y, s32& w, s32& h) {
  if (stretch) {
    x = y = 0;
    w = W;
    h = H;
    return;
  }
  // Guards the divisions against an empty image; the products below are 64-bit, so large sizes do
  // not overflow.
  iw = std::max(iw, 1);
  ih = std::max(ih, 1);
  h = static_cast<s32>(static_cast<s64>(ih) * W / iw);
  w = W;
  if (h > H) {
    h = H;
    w = static_cast<s32>(static_cast<s64>(iw) * H / ih);
  }
  x = (W - w) / 2;
  y = (H - h) / 2;
}

// Fits the image last drawn to a window, so the image size must be stored before this is called;
// until then it is 1 by 1.
void LatteTargets_GetOutputRect(s32& x, s32& y, s32& width, s32& height, s32& windowWidth, s32& windowHeight,
                                bool padWindow) {
  window_size(padWindow, windowWidth, windowHeight);
  const bool stretch = hooks().aspect_mode && hooks().aspect_mode() != 0;
  LatteFrame_FitRect(fs().imageWidth, fs().imageHeight, windowWidth, windowHeight, stretch, x, y, width, height);
}

LatteOutputShaderHooks& LatteFrame_OutputShaderHooks() {
  static LatteOutputShaderHooks hooks;
  return hooks;
}

void LatteFrame_SetOutputShaders(RendererOutputShader* copy, RendererOutputShader* bicubic,
                                 RendererOutputShader* hermite) {
  // The places match the filter numbers 0 to 2; filter 3 has none of its own.
  fs().shaders[0] = copy;
  fs().shaders[1] = bicubic;
  fs().shaders[2] = hermite;
}

void LatteTargets_DrawScanViewToWindow(LatteTextureView* view, bool padWindow) {
  FrameState& s = fs();
  const LatteOverlayHooks& k = hooks();
  LatteTexture* texture = view->baseTexture;
  texture->RefreshData();
  texture->MarkUsed();
  // Must come before the call for the output rectangle, which reads these two fields.
  s.imageWidth = std::max(effective_width(texture), 1);
  s.imageHeight = std::max(effective_height(texture), 1);
  s32 x, y, w, h, W, H;
  LatteTargets_GetOutputRect(x, y, w, h, W, H, padWindow);
  // An image shown at exactly its own size counts as downscaled.
  const bool downscale = w <= s.imageWidth || h <= s.imageHeight;
  const s32 filter = downscale ? (k.downscale_filter ? k.downscale_filter() : 0) : (k.upscale_filter ? k.upscale_filter() : 0);
  lib_assert(filter >= 0 && filter <= 3);
  // Filter 3 borrows the copy shader and differs from filter 0 only in the flag passed to the
  // blit.
  RendererOutputShader* shader = s.shaders[filter == 3 ? 0 : filter];
  if (!shader && !s.shaderMissingLogged) {
    // Until the renderer registers its output shaders it draws with its own default.
    s.shaderMissingLogged = true;
    lib_bridge::log_typed(0, "scan-out: no output shader registered yet");
  }
  // The last argument is true when the rectangle does not fill the window and leaves bars.
  g_renderer->BlitToSwapImage(view, shader, filter != 3, x, y, w, h, padWindow, w != W || h != H);
  g_renderer->CaptureScreenshot(view, padWindow);
  if (g_renderer->BeginOverlay(!padWindow)) {
    if (k.overlay_draw) k.overlay_draw(padWindow);
    // The GamePad window gets the general overlay only; online play, explorer and menu are drawn
    // on the main window.
    if (!padWindow) {
      if (k.online_draw) k.online_draw();
      if (k.explorer_draw) k.explorer_draw();
      if (k.menu_draw) k.menu_draw();
    }
    g_renderer->EndOverlay();
  }
}

void LatteTargets_DrawGamePadOverlay(LatteTextureView* view) {
  FrameState& s = fs();
  s32 x, y, w, h, W, H;
  LatteTargets_GetOutputRect(x, y, w, h, W, H, false);
  LatteTexture* texture = view->baseTexture;
  if (!s.overlayLogged) {
    s.overlayLogged = true;
    lib_bridge::log_formatted(0, "GamePad overlay active ({}x{} GamePad image)", texture->width, texture->height);
  }
  // The overlay takes 30 percent of the picture's width in 16:9, with a margin of a sixtieth. A
  // 1920x1080 picture gives 576x324 and a margin of 32, so it starts at 1312, 724 within the
  // picture.
  const s32 ow = 30 * w / 100, oh = 9 * ow / 16, m = w / 60;
  texture->RefreshData();
  texture->MarkUsed();
  g_renderer->BlitToSwapImage(view, s.shaders[0], true, x + w - ow - m, y + h - oh - m, ow, oh, false, false);
}

void LatteTargets_CopyColorBufferToScanBuffer(u32 address, u32 width, u32 height, u32, u32 format, u32 pitch,
                                              u32 tileMode, u32 swizzle, u32 target) {
  FrameState& s = fs();
  const LatteOverlayHooks& k = hooks();
  // The environment is read at the first copy only; setting the variable to anything turns the log
  // on.
  if (s.logScanCopy < 0) s.logScanCopy = std::getenv("KS_LOG_SCANCOPY") != nullptr;
  if (s.logScanCopy)
    lib_bridge::log_formatted(0, "scan copy frame {} draws {} target {} buffer {:08X} {}x{} format {:X}",
                              g_finished_frames.load(std::memory_order_relaxed), ks::gpu::draw_number, target, address,
                              width, height, format);
  if (!g_renderer) return;
  LatteTextureView* view =
      LatteTexCache_GetSliceView(address, 0, format, tileMode, width, height, 1, pitch, swizzle, 0, 0, true);
  if (!view) return;
  if (s.logScanCopy)
    lib_bridge::log_formatted(0, "  view {} texture {} written {} updated {} now {}", static_cast<void*>(view),
                              static_cast<void*>(view->baseTexture), view->baseTexture->lastGpuWriteStamp,
                              view->baseTexture->lastLoadStamp, LatteTexture_NextUpdateStamp());
  const bool tab = k.tab_down && k.tab_down();
  const bool ctrl = k.left_ctrl_down && k.left_ctrl_down();
  const bool combo = tab && ctrl, peek = tab && !ctrl;
  // Tab with left Ctrl swaps the main window's image for good, once per press; Tab alone swaps it
  // only while held.
  if (combo && !s.comboWasHeld) s.viewSwapped = !s.viewSwapped;
  s.comboWasHeld = combo;
  if ((target & 4) && g_renderer->HasPadWindow()) LatteTargets_DrawScanViewToWindow(view, true);
  // True when the main window shows the TV image: neither peeking nor swapped, or both at once,
  // since the two cancel out.
  const bool shown = peek == s.viewSwapped;
  // Bit 0 of the target is the TV and bit 2 the GamePad, so exactly one of them feeds the main
  // window.
  if (((target & 1) && shown) || ((target & 4) && !shown)) LatteTargets_DrawScanViewToWindow(view, false);
  // The overlay must be drawn over the TV image, whichever copy comes first. A GamePad copy that
  // arrives early is kept and drawn after the TV image; one that arrives later is drawn at once.
  if (k.gamepad_overlay && k.gamepad_overlay() && shown) {
    if (target & 1) {
      s.tvDrawn = true;
      if (s.padView) LatteTargets_DrawGamePadOverlay(s.padView);
    } else if (target & 4) {
      s.padView = view;
      if (s.tvDrawn) LatteTargets_DrawGamePadOverlay(view);
    }
  }
}

// Also clears the registered output shaders, which must then be set again.
void LatteFrame_ResetForTest() { fs() = FrameState{}; }
