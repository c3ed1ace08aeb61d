// The end of a frame and the scan-out: the scan-buffer copy draws a colour buffer letterboxed
// into the TV or GamePad window (Ctrl+Tab swaps the two images, holding Tab peeks at the
// other), captures a pending screenshot and draws the overlays; the present packet advances
// the frame counter, paces the present against the emulated vertical blank, presents, keeps
// the present statistics and runs the caches' per-frame upkeep. GPU thread only.
#pragma once
#include <string>

#include "base/types.h"

class LatteTextureView;
class RendererOutputShader;

void LatteFrame_Finish();
void LatteFrame_PacePresent();
void LatteTargets_CopyColorBufferToScanBuffer(u32 address, u32 width, u32 height, u32 slice, u32 format, u32 pitch,
                                              u32 tileMode, u32 swizzle, u32 scanTarget);
void LatteTargets_DrawScanViewToWindow(LatteTextureView* view, bool padWindow);
void LatteTargets_GetOutputRect(s32& x, s32& y, s32& width, s32& height, s32& windowWidth, s32& windowHeight,
                                bool padWindow);
void LatteTargets_DrawGamePadOverlay(LatteTextureView* view);

// The output shaders the scan-out draws with, by filter (0 bilinear copy, 1 bicubic,
// 2 Hermite, 3 nearest copy); the renderer registers them, null until it does.
void LatteFrame_SetOutputShaders(RendererOutputShader* copy, RendererOutputShader* bicubic,
                                 RendererOutputShader* hermite);

// The renderer's creation and deletion of its built-in output shaders, which the GPU thread
// calls at its start and on its exit path; null while no renderer provides them.
struct LatteOutputShaderHooks {
  void (*create_builtins)() = nullptr;
  void (*destroy_builtins)() = nullptr;
};
LatteOutputShaderHooks& LatteFrame_OutputShaderHooks();

// Pure parts, for tests.
// Bucket of the 2 ms present-interval histogram and of the 1 ms swap-after-vsync one.
u32 LatteFrame_IntervalBucket(double intervalMs);
u32 LatteFrame_SwapBucket(double swapAfterVsyncMs);
// The letterboxed rectangle of an image in a window.
void LatteFrame_FitRect(s32 imageWidth, s32 imageHeight, s32 windowWidth, s32 windowHeight, bool stretch, s32& x,
                        s32& y, s32& width, s32& height);
// One pacing decision: the updated decaying maximum and the present deadline in ms after the
// vsync; false when the frame is not paced.
bool LatteFrame_PaceTarget(double swapAfterVsyncMs, double periodMs, double& maximum, double& targetMs);
// The statistics line's text for two histograms.
std::string LatteFrame_StatisticsLine(const u32 (&intervals)[16], const u32 (&swaps)[18], double longest);
// For tests: forgets the statistics, the pacing maximum, the scan-out state and the
// environment switches (read again on next use).
void LatteFrame_ResetForTest();
