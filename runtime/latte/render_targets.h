// Render targets: the colour and depth buffer registers turned into texture views before a
// draw, the cached framebuffer object of that set of views, viewport and scissor scaled to
// the targets' host size, the marking of written targets after the draw, and the clear
// packet executed on the texture cache. GPU thread only.
#pragma once
#include <vector>

#include "base/types.h"

class LatteTexture;
class LatteTextureView;
struct LatteGpuRegisters;
struct LatteTranslatedShader;

class LatteCachedFBO {
 public:
  explicit LatteCachedFBO(u64 key);
  virtual ~LatteCachedFBO() = default;
  // Detaches from every attachment view, tells the renderer and deletes the object.
  static void Release(LatteCachedFBO* fbo);

  u64 key;
  s32 effectiveWidth = 0, effectiveHeight = 0;
  LatteTextureView* colorBuffer[8] = {};
  LatteTextureView* depthBuffer = nullptr;
  u8 depthHasStencil = 0;
  std::vector<LatteTexture*> textures;
  u64 reserved = 0;  // free for the renderer's subclass
};

struct LatteRenderTargetScale {
  float scaleX, scaleY, viewportWidth, viewportHeight;
};

bool LatteTargets_UpdateRenderTargets();
void LatteTargets_BindFramebuffer();
void LatteTargets_ApplyViewport();
void LatteTargets_ApplyScissor();
void LatteTargets_GetRenderTargetScale(LatteRenderTargetScale& out);
void LatteTargets_MarkRenderTargetsWritten();

LatteTextureView* LatteTargets_GetColorAttachment(u32 n);
LatteTextureView* LatteTargets_GetDepthAttachment();
void LatteTargets_GetViewportSize(s32& width, s32& height);
u32 LatteTargets_GetColorBufferFormat(u32 n);
// registers: a whole register file (the live one, or one rebuilt from a cache record).
u8 LatteTargets_GetActiveColorBufferMask(const LatteTranslatedShader* pixelShader, const u32* registers);
bool LatteTargets_IsDepthStencilUsed(const LatteGpuRegisters& regs);
u32 LatteTargets_GetDepthBufferFormat(const LatteGpuRegisters& regs);
// The same over a register file rebuilt from a cache record.
u32 LatteTargets_GetColorBufferFormat(const u32* registers, u32 n);
bool LatteTargets_IsDepthStencilUsed(const u32* registers);
u32 LatteTargets_GetDepthBufferFormat(const u32* registers);

void LatteTargets_ClearBuffer(u32 flags, u32 colorAddress, u32 colorFormat, u32 colorTileMode, u32 colorWidth,
                              u32 colorHeight, u32 colorPitch, u32 colorSlice, u32 colorSliceCount, u32 depthAddress,
                              u32 depthFormat, u32 depthTileMode, u32 depthWidth, u32 depthHeight, u32 depthPitch,
                              u32 depthSlice, u32 depthSliceCount, float red, float green, float blue, float alpha,
                              float depthValue, u32 stencilValue);
void LatteTargets_NotifyTextureDeletion(LatteTexture* texture);
// Sets the current attachments without the registers: renderers build sets from views of
// their own (their tests); the next framebuffer made takes these.
void LatteTargets_SetAttachments(LatteTextureView* const color[8], LatteTextureView* depth, bool depthHasStencil);
void LatteTargets_ReleaseEmptyFBO();
