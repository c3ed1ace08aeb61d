/*
 * Turns the guest's colour and depth buffer registers into texture views and binds a renderer
 * framebuffer made of them. LatteTargets_UpdateRenderTargets fills the shared g_targets with the
 * views, the list of written views and the real and effective sizes. LatteTargets_BindFramebuffer,
 * the viewport and scissor functions and LatteTargets_MarkRenderTargetsWritten then work from that
 * state, so it has to be current before they run. Framebuffers are cached on the views they use
 * and removed from them on release. LatteTargets_ClearBuffer works from its arguments instead,
 * clearing matching cached textures or mapping a new one.
 */
#include "latte/render_targets.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/draw_flags.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_view.h"

namespace {
// Indices into the register array. Each CB_COLOR0 entry is the first of eight consecutive
// registers, so colour buffer n is read at the entry plus n.
enum : u32 {
  DB_DEPTH_SIZE = 0xA000,
  DB_DEPTH_VIEW = 0xA001,
  DB_DEPTH_INFO = 0xA004,
  DB_DEPTH_BASE_256 = 0xA005,
  CB_COLOR0_BASE = 0xA010,
  CB_COLOR0_SIZE = 0xA018,
  CB_COLOR0_VIEW = 0xA020,
  CB_COLOR0_INFO = 0xA028,
  CB_TARGET_MASK = 0xA08E,
  PA_SC_GENERIC_SCISSOR_TL = 0xA090,
  PA_SC_GENERIC_SCISSOR_BR = 0xA091,
  PA_CL_VPORT_XSCALE = 0xA10F,
  DB_DEPTH_CONTROL = 0xA200,
  CB_COLOR_CONTROL = 0xA202,
  PA_CL_CLIP_CNTL = 0xA204,
};

struct Size {
  s32 width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The written list has nine places for eight colour buffers and one depth buffer. The real size is
// the guest's; the effective size is what the renderer uses when a texture's resolution is
// overridden, and scaling is set when the two differ. The scissor holds the last rectangle sent to
// the renderer.
struct TargetState {
  LatteTextureView* color[8] = {};
  LatteTextureView* depth = nullptr;
  u8 depthHasStencil = 0;
  LatteCachedFBO* emptyFbo = nullptr;
  LatteTextureView* written[9] = {};
  u32 writtenCount = 0;
  Size real, effective;
  bool scaling = false;
  Size viewport;
  u32 depthWarnings = 0;
  s32 scissor[4] = {0, 0, 0, 0};
};
TargetState g_targets;

const u32* regs() { return g_latte_registers.registers.data(); }

struct Scissor {
  u32 x, y;
};
Scissor scissor_br(const u32* r) { return {r[PA_SC_GENERIC_SCISSOR_BR] & 0x7FFF, (r[PA_SC_GENERIC_SCISSOR_BR] >> 16) & 0x7FFF}; }

// The low ten bits hold the pitch in units of 8 pixels, less one: 159 gives 1280. The result is at
// least 8, so it can be divided by.
u32 color_pitch(u32 size) { return ((size & 0x3FF) + 1) * 8; }
// The next twenty bits hold the slice size in 64-pixel tiles, less one: 14399 with a pitch of 1280
// gives 14400 * 64 / 1280 = 720.
u32 color_height(u32 size) { return (((size >> 10) & 0xFFFFF) + 1) * 64 / color_pitch(size); }
u32 depth_height(u32 size) {
  const u32 pitchTileMax = size & 0x3FF, sliceTileMax = (size >> 10) & 0xFFFFF;
  // With a slice field below the pitch field the division below would give a height of zero.
  // Otherwise, fields of 14399 and 159 give 14400 / 160 * 8 = 720.
  if (sliceTileMax < pitchTileMax) return 2;
  return ((sliceTileMax + 1) / (pitchTileMax + 1)) * 8;
}

struct Base {
  u32 address, swizzleBits, swizzle;
};
// From tile mode 4 up, bits 8 to 10 of the base are a swizzle and not part of the address:
// 0x10000300 splits into address 0x10000000, swizzle bits 0x300 and swizzle 3. Lower modes just
// clear the low eight bits. Cache lookups need the address without the swizzle.
Base decode_base(u32 value, u32 tileMode) {
  if (tileMode >= 4) return {value & ~0x7FFu, value & 0x700, (value >> 8) & 7};
  return {value & ~0xFFu, 0, 0};
}

// Gives the size of the view's first mip, at least 1 in each direction: 1280x720 at mip 3 is
// 160x90. The clamp keeps the shift count valid for a 32-bit value. The effective size equals the
// real one unless the texture's size is overridden.
Size size_at_mip(const LatteTextureView* v, bool effective) {
  const LatteTexture* t = v->baseTexture;
  const s32 w = effective && t->sizeOverridden ? t->effectiveWidth : t->width;
  const s32 h = effective && t->sizeOverridden ? t->effectiveHeight : t->height;
  const s32 m = std::clamp(v->firstMip, 0, 31);
  return {std::max(1, w >> m), std::max(1, h >> m)};
}

// Finds or creates the view for colour buffer n from its registers. Returns null when no mapping
// can be made, which the caller must treat as an unused slot.
LatteTextureView* color_buffer_view(u32 n, bool refresh) {
  const u32* r = regs();
  const u32 info = r[CB_COLOR0_INFO + n];
  const u32 tileMode = (info >> 8) & 0xF;
  const u32 format = LatteTargets_GetColorBufferFormat(n);
  const u32 view = r[CB_COLOR0_VIEW + n];
  const s32 firstSlice = static_cast<s32>(view & 0x7FF);
  const s32 sliceMax = static_cast<s32>((view >> 13) & 0x7FF);
  const u32 size = r[CB_COLOR0_SIZE + n];
  const u32 pitch = color_pitch(size);
  u32 height = color_height(size);
  const Base base = decode_base(r[CB_COLOR0_BASE + n], tileMode);
  u32 width = pitch;
  if (ks::gpu::allow_target_size_optimization) {
    const Scissor br = scissor_br(r);
    // The registers give only a padded size, so the scissor supplies the exact one when it fits. A
    // scissor edge of 854 rounds up to 856, so a pitch of 856 gives width 854. A height that is a
    // multiple of 32 is replaced by the scissor's bottom edge, which is no larger because
    // LatteTargets_GetActiveColorBufferMask has dropped buffers shorter than that.
    if (((br.x + 7) & ~7u) == pitch) width = br.x;
    if (((height + 31) & 0x0FFFFFE0) == height) height = br.y;
  }
  LatteTextureView* v = LatteTexCache_FindTargetViewWithDepthFlag(base.address, static_cast<s32>(width),
                                                                 static_cast<s32>(height), pitch, 0, firstSlice,
                                                                 format, false);
  const bool found = v != nullptr;
  if (!v) {
    // The texture gets sliceMax + 1 slices and the view covers firstSlice to sliceMax: 2 and 5
    // give six slices with a view of four.
    v = LatteTexture_CreateMapping(base.address, 0, static_cast<s32>(width), static_cast<s32>(height), sliceMax + 1,
                                   pitch, tileMode, base.swizzleBits, 0, 1, firstSlice, sliceMax - firstSlice + 1,
                                   format, sliceMax != 0 ? LATTE_DIM_2D_ARRAY : LATTE_DIM_2D, LATTE_DIM_2D, false,
                                   true);
    ks::gpu::texture_created = true;
    if (!v) return nullptr;
  }
  LatteTexture* t = v->baseTexture;
  // The same texture may be bound with a different swizzle; its own is kept and the new one noted
  // beside it.
  if (t->swizzle != base.swizzleBits) t->altSwizzle = base.swizzleBits;
  if (found && refresh) t->RefreshData();
  t->MarkUsed();
  return v;
}

void mark_cleared(LatteTexture* t, u32 slice, u64 stamp) {
  if (t->baseView) t->baseView->MarkSliceMipUpdated(static_cast<s32>(slice), 0, stamp);
}

void clear_color_of(LatteTexture* t, u32 slice, float r, float g, float b, float a, u64 stamp) {
  if (t->isDepth) {
    lib_bridge::log_typed(0, "Unsupported clear depth as color");
    return;
  }
  g_renderer->ClearTextureSliceColor(t, slice, 0, r, g, b, a);
  mark_cleared(t, slice, stamp);
}

// A colour texture at a depth address can take a depth clear, written as the value in all four
// channels. It has no stencil to clear, so a request that includes stencil leaves it untouched and
// unstamped.
void clear_depth_of(LatteTexture* t, u32 slice, bool depth, bool stencil, float value, u32 stencilValue, u64 stamp) {
  if (t->isDepth) {
    g_renderer->ClearTextureSliceDepth(t, slice, 0, depth, stencil, value, stencilValue);
  } else {
    if (stencil) return;
    g_renderer->ClearTextureSliceColor(t, slice, 0, value, value, value, value);
  }
  mark_cleared(t, slice, stamp);
}

// A view bound in two slots lists the framebuffer once, while the framebuffer's texture list gets
// an entry per attachment.
void attach(LatteCachedFBO* fbo, LatteTextureView* v) {
  if (std::find(v->fboAttachments.begin(), v->fboAttachments.end(), fbo) == v->fboAttachments.end())
    v->fboAttachments.push_back(fbo);
  fbo->textures.push_back(v->baseTexture);
}
}  // namespace

// Combines the six format bits with an offset picked by the three-bit field at bit 12. For an info
// value of 0x1068 the base is 0x1A and the field is 1, which adds 0x200 and gives 0x21A. Masking n
// keeps the read within the eight info registers.
u32 LatteTargets_GetColorBufferFormat(const u32* registers, u32 n) {
  static constexpr u32 kAdd[8] = {0, 0x200, 0, 0, 0x100, 0x300, 0x400, 0x800};
  const u32 info = registers[CB_COLOR0_INFO + (n & 7)];
  return ((info >> 2) & 0x3F) | kAdd[(info >> 12) & 7];
}

u32 LatteTargets_GetColorBufferFormat(u32 n) { return LatteTargets_GetColorBufferFormat(regs(), n); }

// The low three bits select the format; values without a case of their own fall back to 0x005.
u32 LatteTargets_GetDepthBufferFormat(const u32* registers) {
  switch (registers[DB_DEPTH_INFO] & 7) {
    case 3: return 0x011;
    case 5: return 0x811;
    case 6: return 0x80E;
    case 7: return 0x81C;
    default: return 0x005;
  }
}

u32 LatteTargets_GetDepthBufferFormat(const LatteGpuRegisters& g) {
  return LatteTargets_GetDepthBufferFormat(g.registers.data());
}

// Starts from the outputs the pixel shader writes and removes slots whose four write-mask bits are
// all zero: outputs 0 and 1 with a target mask of 0x0F leave only slot 0. Slots with no base
// address, or smaller than the scissor's lower right corner, are dropped too. Without a pixel
// shader the result is zero.
u8 LatteTargets_GetActiveColorBufferMask(const LatteTranslatedShader* ps, const u32* r) {
  if (!ps || (r[CB_COLOR_CONTROL] & 0x70) == 0x10) return 0;
  u32 mask = ps->pixelColorOutputMask;
  for (u32 n = 0; n < 8; ++n)
    if (((r[CB_TARGET_MASK] >> (4 * n)) & 0xF) == 0) mask &= ~(1u << n);
  const Scissor br = scissor_br(r);
  for (u32 n = 0; n < 8; ++n) {
    if (!(mask & (1u << n))) continue;
    const u32 size = r[CB_COLOR0_SIZE + n];
    if (r[CB_COLOR0_BASE + n] == 0 || color_pitch(size) < br.x || color_height(size) < br.y) mask &= ~(1u << n);
  }
  return static_cast<u8>(mask);
}

bool LatteTargets_IsDepthStencilUsed(const u32* registers) { return (registers[DB_DEPTH_CONTROL] & 0x83) != 0; }
bool LatteTargets_IsDepthStencilUsed(const LatteGpuRegisters& g) {
  return LatteTargets_IsDepthStencilUsed(g.registers.data());
}

// Rebuilds the target state for the next draw, colour buffers first because the first one mapped
// sets both sizes and depth only supplies them if still empty. Returns false when no effective
// size could be found, and true with render_targets_bound cleared when neither colour nor depth is
// in use.
bool LatteTargets_UpdateRenderTargets() {
  TargetState& s = g_targets;
  s.writtenCount = 0;
  const u8 mask = LatteTargets_GetActiveColorBufferMask(LatteShader_GetActivePixelShader(), g_latte_registers.registers.data());
  const bool depthUsed = LatteTargets_IsDepthStencilUsed(g_latte_registers);
  s.scaling = false;
  s.real = s.effective = {};
  for (u32 n = 0; n < 8; ++n) {
    if (!(mask & (1u << n))) {
      s.color[n] = nullptr;
      continue;
    }
    LatteTextureView* v = color_buffer_view(n, true);
    s.color[n] = v;
    if (!v) continue;  // a format the cache cannot map leaves the slot unused
    s.written[s.writtenCount++] = v;
    const Size e = size_at_mip(v, true);
    const LatteTexture* t = v->baseTexture;
    // The first mapped colour buffer decides the effective size; a later one that differs in both
    // directions is only logged.
    if (s.effective == Size{}) {
      s.effective = e;
    } else if (e.width != s.effective.width && e.height != s.effective.height) {
      lib_bridge::log_formatted(0,
                                "Color buffer size mismatch ({}x{}). Effective size: {}x{} Real size: {}x{} "
                                "Mismatching texture: {:08x} {}x{} fmt {:04x}",
                                s.effective.width, s.effective.height, e.width, e.height, t->width, t->height,
                                t->physAddress, t->width, t->height, t->format);
    }
    if (s.real == Size{}) s.real = size_at_mip(v, false);
  }
  const u32* r = regs();
  if (!depthUsed) {
    s.depth = nullptr;
    s.depthHasStencil = 0;
    if (mask == 0) {
      ks::gpu::render_targets_bound = false;
      return true;
    }
  } else {
    const u32 size = r[DB_DEPTH_SIZE];
    const u32 pitch = color_pitch(size);
    const u32 height = depth_height(size);
    const u32 format = LatteTargets_GetDepthBufferFormat(g_latte_registers);
    const Scissor br = scissor_br(r);
    // As with colour buffers, a depth buffer that the scissor reaches beyond is not used. The draw
    // can still go on with its colour targets.
    if (br.x > pitch || br.y > height) {
      s.depth = nullptr;
      s.depthHasStencil = 0;
      if (s.effective == Size{}) s.effective = s.real;
    } else {
      const u32 tileMode = (r[DB_DEPTH_INFO] >> 15) & 0xF;
      // The register holds the address in units of 256 bytes, so it is shifted up before the
      // swizzle is split off.
      const Base base = decode_base(r[DB_DEPTH_BASE_256] << 8, tileMode);
      // Only a draw without a mapped colour buffer takes its real size from the depth registers.
      if (s.real.width == 0) s.real = {static_cast<s32>(pitch), static_cast<s32>(height)};
      if (base.address == 0) {
        // The depth slot keeps its view; deletions clear it, so it never dangles.
      } else {
        const s32 firstSlice = static_cast<s32>(r[DB_DEPTH_VIEW] & 0x7FF);
        LatteTextureView* v = LatteTexCache_FindTargetViewWithDepthFlag(
            base.address, static_cast<s32>(pitch), static_cast<s32>(height), pitch, 0, firstSlice, format, true);
        if (v) {
          v->baseTexture->RefreshData();
        } else {
          v = LatteTexture_CreateMapping(base.address, 0, static_cast<s32>(pitch), static_cast<s32>(height),
                                         firstSlice + 1, pitch, tileMode, base.swizzleBits, 0, 1, firstSlice, 1,
                                         format, firstSlice != 0 ? LATTE_DIM_2D_ARRAY : LATTE_DIM_2D, LATTE_DIM_2D,
                                         true, true);
          ks::gpu::texture_created = true;
        }
        if (v) {
          const Size e = size_at_mip(v, true);
          LatteTexture* t = v->baseTexture;
          if (s.effective == Size{}) {
            s.effective = e;
          } else if (s.effective.width > e.width && s.effective.height > e.height && s.depthWarnings < 100) {
            ++s.depthWarnings;
            lib_bridge::log_formatted(0,
                                      "Depth buffer size too small. Effective size: {}x{} Real size: {}x{} "
                                      "Mismatching texture: {:08x} {}x{} fmt {:04x}",
                                      e.width, e.height, t->width, t->height, t->physAddress, t->width, t->height,
                                      t->format);
          }
          t->MarkUsed();
          // Depth follows the colour views in the list, so it is stamped as written with them. A
          // view merely kept for a zero address is not added.
          s.written[s.writtenCount++] = v;
          s.depth = v;
          s.depthHasStencil = t->hasStencil;
        } else {
          s.depth = nullptr;
          s.depthHasStencil = 0;
        }
      }
    }
  }
  ks::gpu::render_targets_bound = true;
  s.scaling = s.effective.width != s.real.width || s.effective.height != s.real.height;
  // A depth-only draw with a zero depth address ends here with a real size but no effective one,
  // and so returns false.
  return s.effective.width != 0;
}

// Finds or makes the framebuffer for the current attachments and activates it. A new
// LatteCachedFBO reads its attachments from g_targets, so they must be set before this call.
void LatteTargets_BindFramebuffer() {
  TargetState& s = g_targets;
  auto ptr = [](const void* p) { return static_cast<u64>(reinterpret_cast<uintptr_t>(p)); };
  u64 k = std::rotl(ptr(s.color[0]), 12);
  // The key is rotated after every slot, empty or not, so that the same view in a different slot
  // normally gives a different key.
  for (u32 n = 1; n < 8; ++n) {
    if (s.color[n]) k = std::rotl(k + ptr(s.color[n]), 5);
    k = std::rotl(k, 7);
  }
  if (s.depth) k = std::rotl(k + ptr(s.depth), 5) + s.depthHasStencil;
  // The framebuffer is listed for lookup on one view only: the highest colour slot in use, or
  // depth if there is none. The same attachments lead to the same view, so its list is enough to
  // search.
  LatteTextureView* lookup = s.depth;
  for (u32 n = 0; n < 8; ++n)
    if (s.color[n]) lookup = s.color[n];
  if (!lookup) {
    // With no attachments there is no view to hold the framebuffer, so a single one is kept in the
    // shared state and reused.
    if (!s.emptyFbo) s.emptyFbo = g_renderer->CreateCachedFBO(k);
    g_renderer->ActivateCachedFBO(s.emptyFbo);
    return;
  }
  // The key only narrows the search: a framebuffer serves the very views it was made of.
  const auto holds = [&s](const LatteCachedFBO* f) {
    for (u32 n = 0; n < 8; ++n)
      if (f->colorBuffer[n] != s.color[n]) return false;
    return f->depthBuffer == s.depth && (!s.depth || f->depthHasStencil == s.depthHasStencil);
  };
  for (LatteCachedFBO* f : lookup->fboUsers)
    if (f->key == k && holds(f)) {
      g_renderer->ActivateCachedFBO(f);
      return;
    }
  LatteCachedFBO* f = g_renderer->CreateCachedFBO(k);
  g_renderer->ActivateCachedFBO(f);
  if (f) lookup->fboUsers.push_back(f);
}

// Takes the attachments from the current target state and registers itself with each view, so that
// Release can undo it. LatteTargets_BindFramebuffer adds the separate lookup entry afterwards.
LatteCachedFBO::LatteCachedFBO(u64 k) : key(k) {
  const TargetState& s = g_targets;
  for (u32 n = 0; n < 8; ++n) {
    colorBuffer[n] = s.color[n];
    if (s.color[n]) attach(this, s.color[n]);
  }
  if (s.depth) {
    depthBuffer = s.depth;
    depthHasStencil = s.depthHasStencil;
    attach(this, s.depth);
  }
  bool first = true;
  // The usable area is the smallest width and the smallest height, each taken on its own: 1280x720
  // with 1024x768 gives 1024x720.
  auto fit = [&](const LatteTextureView* v, const char* kind) {
    const Size e = size_at_mip(v, true);
    if (first) {
      effectiveWidth = e.width;
      effectiveHeight = e.height;
      first = false;
      return;
    }
    if (e.width < effectiveWidth) {
      lib_bridge::log_formatted(0, "Framebuffer has {} texture with smaller effective width ({} -> {})", kind,
                                effectiveWidth, e.width);
      effectiveWidth = e.width;
    }
    if (e.height < effectiveHeight) {
      lib_bridge::log_formatted(0, "Framebuffer has {} texture with smaller effective height ({} -> {})", kind,
                                effectiveHeight, e.height);
      effectiveHeight = e.height;
    }
  };
  for (LatteTextureView* v : colorBuffer)
    if (v) fit(v, "color");
  if (depthBuffer) fit(depthBuffer, "depth");
  // Without attachments there is no size to take, so a fixed non-zero one stands in.
  if (first) effectiveWidth = effectiveHeight = 32;
}

// Takes the framebuffer out of every view's lists before it is freed; otherwise a later bind could
// find a dangling pointer. This shortens fboUsers and fboAttachments, so a caller walking either
// list must allow for that.
void LatteCachedFBO::Release(LatteCachedFBO* fbo) {
  auto detach = [&](LatteTextureView* v) {
    if (!v) return;
    std::erase(v->fboUsers, fbo);
    std::erase(v->fboAttachments, fbo);
  };
  for (LatteTextureView* v : fbo->colorBuffer) detach(v);
  detach(fbo->depthBuffer);
  g_renderer->DeleteCachedFBO(fbo);
  delete fbo;
}

// Replaces the attachments directly; a null colour array empties all eight slots. Sizes, scaling
// and the written list keep their values from the last LatteTargets_UpdateRenderTargets.
void LatteTargets_SetAttachments(LatteTextureView* const color[8], LatteTextureView* depth, bool depthHasStencil) {
  TargetState& s = g_targets;
  for (u32 n = 0; n < 8; ++n) s.color[n] = color ? color[n] : nullptr;
  s.depth = depth;
  s.depthHasStencil = depth && depthHasStencil;
}

// Clearing the pointer lets the next bind without attachments create a new one.
void LatteTargets_ReleaseEmptyFBO() {
  if (g_targets.emptyFbo) LatteCachedFBO::Release(g_targets.emptyFbo);
  g_targets.emptyFbo = nullptr;
}

void LatteTargets_ApplyViewport() {
  TargetState& s = g_targets;
  float v[6];
  // Six consecutive registers hold scale and offset pairs for x, y and z as raw float bits, hence
  // the copy instead of a numeric conversion.
  std::memcpy(v, &regs()[PA_CL_VPORT_XSCALE], sizeof(v));
  const float xScale = v[0], xOffset = v[1], yScale = v[2], yOffset = v[3], zScale = v[4], zOffset = v[5];
  // Kept before scaling, so LatteTargets_GetViewportSize reports guest pixels.
  s.viewport = {static_cast<s32>(2.0f * xScale), static_cast<s32>(-2.0f * yScale)};
  // Turns centre and half-size into a corner and a size. Scales of 640 and -360 with offsets of
  // 640 and 360 give 0, 0, 1280, 720; the negated y scale makes the height positive here.
  float x = xOffset - xScale, y = yOffset + yScale, width = 2.0f * xScale, height = -2.0f * yScale;
  if (s.scaling && s.real.width && s.real.height) {
    const float rx = float(s.effective.width) / float(s.real.width);
    const float ry = float(s.effective.height) / float(s.real.height);
    x *= rx;
    width *= rx;
    y *= ry;
    height *= ry;
  }
  // With the bit set, clip depth runs from 0 to 1 and near is the offset itself; otherwise it runs
  // from -1 to 1 and near is the offset less the scale. Scale 0.5 with offset 0.5 then gives 0 to
  // 1.
  const bool halfZ = (regs()[PA_CL_CLIP_CNTL] >> 19) & 1;
  const float nearZ = halfZ ? zOffset : zOffset - zScale;
  g_renderer->SetViewport(x, y, width, height, nearZ, zOffset + zScale);
}

void LatteTargets_ApplyScissor() {
  TargetState& s = g_targets;
  const u32 tl = regs()[PA_SC_GENERIC_SCISSOR_TL], br = regs()[PA_SC_GENERIC_SCISSOR_BR];
  const u32 tx = tl & 0x7FFF, ty = (tl >> 16) & 0x7FFF, bx = br & 0x7FFF, by = (br >> 16) & 0x7FFF;
  s32 rect[4] = {static_cast<s32>(tx), static_cast<s32>(ty), static_cast<s32>(bx - tx), static_cast<s32>(by - ty)};
  if (s.scaling && s.real.width && s.real.height) {
    const float rx = float(s.effective.width) / float(s.real.width);
    const float ry = float(s.effective.height) / float(s.real.height);
    // The cast drops the fraction: 101 scaled by 1.5 becomes 151.
    rect[0] = static_cast<s32>(float(rect[0]) * rx);
    rect[1] = static_cast<s32>(float(rect[1]) * ry);
    rect[2] = static_cast<s32>(float(rect[2]) * rx);
    rect[3] = static_cast<s32>(float(rect[3]) * ry);
  }
  // An unchanged rectangle is not sent again. This relies on the renderer's scissor being set only
  // from here, because a change made elsewhere would go unnoticed.
  if (std::equal(rect, rect + 4, s.scissor)) return;
  std::copy(rect, rect + 4, s.scissor);
  g_renderer->SetScissor(rect[0], rect[1], rect[2], rect[3]);
}

// The ratio is real over effective, the inverse of the one used for the viewport: 1280 drawn at
// 2560 gives 0.5. The viewport size is the one stored by the last LatteTargets_ApplyViewport.
void LatteTargets_GetRenderTargetScale(LatteRenderTargetScale& out) {
  const TargetState& s = g_targets;
  out.scaleX = out.scaleY = 1.0f;
  if (s.scaling && s.effective.width && s.effective.height) {
    out.scaleX = float(s.real.width) / float(s.effective.width);
    out.scaleY = float(s.real.height) / float(s.effective.height);
  }
  out.viewportWidth = float(s.viewport.width);
  out.viewportHeight = float(s.viewport.height);
}

// Gives all targets of the draw one common stamp and queues a readback for textures that need it.
// It uses the written list, so it belongs after LatteTargets_UpdateRenderTargets and before the
// next one resets that list.
void LatteTargets_MarkRenderTargetsWritten() {
  const u64 stamp = LatteTexture_NextUpdateStamp();
  for (u32 i = 0; i < g_targets.writtenCount; ++i) {
    LatteTextureView* v = g_targets.written[i];
    v->baseTexture->MarkWrittenByGPU(v->firstSlice, v->firstMip, stamp);
    if (v->baseTexture->readbackOnWrite) LatteReadback_RequestView(v);
  }
}

LatteTextureView* LatteTargets_GetColorAttachment(u32 n) { return n < 8 ? g_targets.color[n] : nullptr; }
LatteTextureView* LatteTargets_GetDepthAttachment() { return g_targets.depth; }
void LatteTargets_GetViewportSize(s32& width, s32& height) {
  width = g_targets.viewport.width;
  height = g_targets.viewport.height;
}

// Must run while the texture's views still exist, because it reads each view's baseTexture to find
// the slots to clear.
void LatteTargets_NotifyTextureDeletion(LatteTexture* texture) {
  for (LatteTextureView*& v : g_targets.color)
    if (v && v->baseTexture == texture) v = nullptr;
  // The depth slot too: it must never point at a view of a deleted texture.
  if (g_targets.depth && g_targets.depth->baseTexture == texture) {
    g_targets.depth = nullptr;
    g_targets.depthHasStencil = 0;
  }
  for (u32 i = 0; i < g_targets.writtenCount; ++i)
    if (g_targets.written[i] && g_targets.written[i]->baseTexture == texture) {
      // Closes the gap and steps back so that the entry moved into this place is checked too. At
      // index 0 the unsigned step wraps and the loop's increment brings it back to 0.
      std::copy(g_targets.written + i + 1, g_targets.written + g_targets.writtenCount, g_targets.written + i);
      --g_targets.writtenCount;
      --i;
    }
}

// Bit 0 of flags asks for a colour clear, bit 1 for depth and bit 2 for stencil. Every cached
// texture that fits is cleared, and one is created when none has the exact pitch and height, so
// the clear is not lost if the guest draws there later.
void LatteTargets_ClearBuffer(u32 flags, u32 colorAddress, u32 colorFormat, u32 colorTileMode, u32 colorWidth,
                              u32 colorHeight, u32 colorPitch, u32 colorSlice, u32, u32 depthAddress, u32 depthFormat,
                              u32 depthTileMode, u32 depthWidth, u32 depthHeight, u32 depthPitch, u32 depthSlice, u32,
                              float red, float green, float blue, float alpha, float depthValue, u32 stencilValue) {
  const u64 stamp = LatteTexture_NextUpdateStamp();
  // Takes the swizzle out of the address in place, as the cache is searched by the plain address.
  // The value is shifted back up by eight when a texture is created.
  auto split = [](u32& address, u32 tileMode) -> u32 {
    if (tileMode < 4) return 0;
    const u32 swizzle = (address >> 8) & 7;
    address &= ~0x700u;
    return swizzle;
  };
  const u32 colorSwizzle = split(colorAddress, colorTileMode);
  const u32 depthSwizzle = split(depthAddress, depthTileMode);
  if ((flags & 1) && colorWidth && colorHeight && colorAddress) {
    bool exact = false;
    s32 cursor = 0;
    // The search runs to its end before anything is cleared, so the cursor is not in use while
    // textures change.
    std::vector<LatteTexture*> hits;
    while (LatteTextureView* v = LatteTexCache_FindBaseViewAt(colorAddress, static_cast<s32>(colorWidth),
                                                              static_cast<s32>(colorHeight), colorPitch, 0, 1,
                                                              static_cast<s32>(colorSlice), 1, &cursor))
      hits.push_back(v->baseTexture);
    for (LatteTexture* t : hits) {
      // Textures with another element size are skipped, since the clear colour would not describe
      // their data.
      if (LatteTexture_FormatBitsPerElement(t->format) != LatteTexture_FormatBitsPerElement(colorFormat)) continue;
      clear_color_of(t, colorSlice, red, green, blue, alpha, stamp);
      if (t->pitch == colorPitch && static_cast<u32>(t->height) == colorHeight) exact = true;
    }
    if (!exact) {
      if (LatteTextureView* v = LatteTexture_CreateMapping(
              colorAddress, 0, static_cast<s32>(colorWidth), static_cast<s32>(colorHeight),
              static_cast<s32>(colorSlice) + 1, colorPitch, colorTileMode, colorSwizzle << 8, 0, 1,
              static_cast<s32>(colorSlice), 1, colorFormat, colorSlice != 0 ? LATTE_DIM_2D_ARRAY : LATTE_DIM_2D,
              LATTE_DIM_2D, false, true))
        clear_color_of(v->baseTexture, colorSlice, red, green, blue, alpha, stamp);
    }
  }
  if ((flags & 6) && depthAddress) {
    const bool clearDepth = flags & 2, clearStencil = flags & 4;
    bool exact = false;
    std::vector<LatteTexture*> found;
    LatteTexCache_FindTexturesAt(depthAddress, found);
    for (LatteTexture* t : found) {
      // Skips textures wider in pitch than the cleared buffer, and those without the slice: a
      // depth of 1 has only slice 0.
      if (t->pitch > depthPitch || t->depth <= static_cast<s32>(depthSlice)) continue;
      clear_depth_of(t, depthSlice, clearDepth, clearStencil, depthValue, stencilValue, stamp);
      if (t->pitch == depthPitch && static_cast<u32>(t->height) == depthHeight) exact = true;
    }
    if (!exact) {
      if (LatteTextureView* v = LatteTexture_CreateMapping(
              depthAddress, 0, static_cast<s32>(depthWidth), static_cast<s32>(depthHeight),
              static_cast<s32>(depthSlice) + 1, depthPitch, depthTileMode, depthSwizzle << 8, 0, 1,
              static_cast<s32>(depthSlice), 1, depthFormat, depthSlice > 0 ? LATTE_DIM_2D_ARRAY : LATTE_DIM_2D,
              LATTE_DIM_2D, true, true)) {
        // The new texture also becomes the current depth attachment, which a later update with a
        // zero depth address would keep.
        g_targets.depth = v;
        g_targets.depthHasStencil = v->baseTexture->hasStencil;
        clear_depth_of(v->baseTexture, depthSlice, clearDepth, clearStencil, depthValue, stencilValue, stamp);
      }
    }
  }
}
