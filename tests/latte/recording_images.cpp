/*
 * Keeps texture images as byte vectors in host memory, so tests can check uploads, clears, copies
 * and readbacks without a GPU. A texture registers itself with its renderer on construction and
 * holds one vector for each (mip, slice), sized by UnitsX, UnitsY and UnitSize; the renderer's
 * calls work on these vectors and count or log what they did. A readback job copies an image when
 * its transfer starts and reports finished after a set number of polls. BeginDrawTargets and
 * EndDrawTargets bracket a draw and drive the target, texture and readback code in order.
 */
#include "recording_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "latte/active_shaders.h"
#include "latte/draw_flags.h"
#include "latte/texture_binding.h"

namespace ks::test {
namespace {
// Rounds to nearest after clamping: 0.5 gives 127.5 and so 128, and 2.0 gives 255.
u8 to_unorm8(float v) { return static_cast<u8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Fills one unit of the host layout with a colour; layouts it does not know stay zero.
void fill_color_unit(u8* unit, u32 unitSize, u32 format, const float (&c)[4]) {
  std::memset(unit, 0, unitSize);
  // These formats store raw floats, as many as the unit holds: an 8-byte unit gets red and green,
  // a 16-byte unit all four.
  if (format == 0x80E || format == 0x823 || format == 0x81E) {
    const u32 n = std::min<u32>(unitSize / 4, 4);
    std::memcpy(unit, c, n * 4);
    return;
  }
  if (unitSize == 4) {
    // Bytes in memory order red, green, blue, alpha: opaque red is FF 00 00 FF.
    for (int i = 0; i < 4; ++i) unit[i] = to_unorm8(c[i]);
    return;
  }
  if (unitSize == 1) unit[0] = to_unorm8(c[0]);
}
}  // namespace

RecordingTexture::RecordingTexture(RecordingImagesRenderer* o, u32 dim, u32 physAddress, u32 physMipAddress, u32 format,
                                   u32 width, u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle,
                                   u32 tileMode, bool isDepth)
    : LatteTexture(dim, physAddress, physMipAddress, format, width, height, depth, pitch, mipLevels, swizzle,
                   tileMode, isDepth),
      owner(o),
      decoder(LatteTextureDecoder_Select(format, isDepth, o->capabilities)) {
  // The owner's list holds plain pointers to live textures. The destructor removes the entry
  // through owner, so the renderer must outlive its textures.
  owner->textures.push_back(this);
}

RecordingTexture::~RecordingTexture() { std::erase(owner->textures, this); }

void RecordingTexture::AllocateOnHost() {
  allocated = true;
  // Image() inserts a missing entry, so this loop creates the vectors as well as zeroing them. The
  // slice count is asked for each mip, since it can differ between them. A 64x32 texture with
  // 4-byte units gets 32 * 16 * 4 = 2048 bytes per slice at mip 1.
  for (u32 m = 0; m < mipLevels; ++m)
    for (s32 s = 0; s < SliceCountOfMip(static_cast<s32>(m)); ++s)
      Image(static_cast<u32>(s), m).assign(size_t(UnitsX(m)) * UnitsY(m) * UnitSize(), 0);
}

LatteTextureView* RecordingTexture::CreateView(u32 dim, u32 format, s32 firstMip, s32 mipCount, s32 firstSlice,
                                               s32 sliceCount) {
  return new RecordingTextureView(this, firstMip, mipCount, firstSlice, sliceCount, dim, format);
}

// Width of a mip in units, which are 4x4 blocks for compressed formats and texels otherwise. Both
// steps round so that at least one unit remains: width 10 at mip 1 is 5 texels or 2 blocks, and at
// mip 4 it is 1 of either.
u32 RecordingTexture::UnitsX(u32 mip) const {
  const u32 w = std::max<u32>(1, static_cast<u32>(width) >> mip);
  return LatteTexture_IsCompressedFormat(format) ? (w + 3) / 4 : w;
}
u32 RecordingTexture::UnitsY(u32 mip) const {
  const u32 h = std::max<u32>(1, static_cast<u32>(height) >> mip);
  return LatteTexture_IsCompressedFormat(format) ? (h + 3) / 4 : h;
}

RecordingReadback::RecordingReadback(RecordingImagesRenderer* o, LatteTextureView* v)
    : LatteTextureReadbackInfo(v), owner(o) {
  auto* t = static_cast<RecordingTexture*>(v->baseTexture);
  // Rows are packed with no padding, the same layout the stored image has.
  rowBytes = t->UnitsX(mip) * t->UnitSize();
  imageSize = rowBytes * t->UnitsY(mip);
}

void RecordingReadback::StartTransfer() {
  auto* t = static_cast<RecordingTexture*>(view->baseTexture);
  // Takes a copy, so later writes to the texture don't change what the job returns.
  data = t->Image(slice, mip);
  // Makes GetData cover imageSize bytes even if the image was not allocated yet; the added bytes
  // are zero.
  data.resize(imageSize);
  // The job lets go of the view once it has the bytes. The view is read at the top of this method,
  // so a job can be started only once.
  view = nullptr;
}

bool RecordingReadback::IsFinished() {
  // With readbackPollsToFinish at 2 the first poll returns false and the second true. Once
  // finished, by polling or by ForceFinish, further polls are not counted.
  if (!finished && ++polls >= owner->readbackPollsToFinish) finished = true;
  return finished;
}

bool RecordingImagesRenderer::BeginDrawTargets(bool streamOut) {
  do {
    // Cleared on each pass, so the loop ends only after a pass in which updating targets and
    // textures created nothing; a creation makes both run again.
    ks::gpu::texture_created = false;
    if (!LatteTargets_UpdateRenderTargets()) return false;
    // A draw without render targets is skipped unless it streams out. Either early return leaves
    // the framebuffer unbound and draw_number as it was.
    if (!streamOut && !ks::gpu::render_targets_bound) return false;
    LatteTexture_UpdateTextures();
  } while (ks::gpu::texture_created);
  LatteTargets_BindFramebuffer();
  LatteTargets_ApplyViewport();
  LatteTargets_ApplyScissor();
  ++ks::gpu::draw_number;
  return true;
}

void RecordingImagesRenderer::EndDrawTargets() {
  // Without an active pixel shader the targets are not marked as written. Marking comes before the
  // readbacks start.
  if (LatteShader_GetActivePixelShader()) LatteTargets_MarkRenderTargetsWritten();
  LatteReadback_StartTransfers(false);
}

LatteCachedFBO* RecordingImagesRenderer::CreateCachedFBO(u64 key) {
  ++fbosCreated;
  return new RecordingFBO(key);
}

void RecordingImagesRenderer::DeleteCachedFBO(LatteCachedFBO* fbo) {
  // Drops the active pointer so it can't dangle, but doesn't free the object.
  if (activeFbo == fbo) activeFbo = nullptr;
}

u8* RecordingImagesRenderer::GetScratchBuffer(u32 size) {
  // The buffer only grows here, and growing may move it, so a pointer from an earlier call is good
  // only until a larger request or a release.
  if (scratch.size() < size) scratch.resize(size);
  return scratch.data();
}

void RecordingImagesRenderer::ClearTextureSliceToZero(LatteTexture* texture, u32 slice, u32 mip) {
  auto& image = static_cast<RecordingTexture*>(texture)->Image(slice, mip);
  // Overwrites just the bytes already there; an image without storage stays empty, unlike in the
  // colour and depth clears, which size it first.
  std::fill(image.begin(), image.end(), 0);
  ++clears;
}

void RecordingImagesRenderer::UploadTextureSlice(LatteTexture* texture, u32, u32, u32, const void* pixels, u32 slice,
                                                 u32 mip, u32 byteCount) {
  auto& image = static_cast<RecordingTexture*>(texture)->Image(slice, mip);
  // The image takes the size of the upload, byteCount, whatever it was before; the width, height
  // and depth arguments are not used.
  image.assign(static_cast<const u8*>(pixels), static_cast<const u8*>(pixels) + byteCount);
  ++uploads;
}

void RecordingImagesRenderer::ClearTextureSliceColor(LatteTexture* texture, u32 slice, u32 mip, float r, float g,
                                                     float b, float a) {
  auto* t = static_cast<RecordingTexture*>(texture);
  auto& image = t->Image(slice, mip);
  const u32 unit = t->UnitSize();
  image.resize(size_t(t->UnitsX(mip)) * t->UnitsY(mip) * unit);
  const float c[4] = {r, g, b, a};
  for (size_t off = 0; off + unit <= image.size(); off += unit) fill_color_unit(image.data() + off, unit, t->format, c);
  ++clears;
}

void RecordingImagesRenderer::ClearTextureSliceDepth(LatteTexture* texture, u32 slice, u32 mip, bool clearDepth,
                                                     bool clearStencil, float depth, u32 stencil) {
  auto* t = static_cast<RecordingTexture*>(texture);
  auto& image = t->Image(slice, mip);
  const u32 unit = t->UnitSize();
  image.resize(size_t(t->UnitsX(mip)) * t->UnitsY(mip) * unit);
  for (size_t off = 0; off + unit <= image.size(); off += unit) {
    u8* p = image.data() + off;
    if (unit == 4 && t->format == 0x011) {  // 24-bit depth, stencil in the top byte
      u32 v;
      std::memcpy(&v, p, 4);
      // Depth and stencil share the word, so each clear masks out its own bits and keeps the
      // other's. Depth 0.5 becomes 0x800000; with stencil 0x12 the word is 0x12800000.
      if (clearDepth) v = (v & 0xFF000000) | static_cast<u32>(std::lround(std::clamp(depth, 0.0f, 1.0f) * 16777215.0));
      if (clearStencil) v = (v & 0x00FFFFFF) | (stencil << 24);
      std::memcpy(p, &v, 4);
    } else if (unit == 2) {
      // A 2-byte unit has no stencil, so a stencil-only clear leaves it unchanged.
      if (clearDepth) {
        const u16 v = static_cast<u16>(std::lround(std::clamp(depth, 0.0f, 1.0f) * 65535.0));
        std::memcpy(p, &v, 2);
      }
    } else if (unit >= 4) {
      // Other layouts hold depth as a raw float in the first four bytes; 8-byte units have stencil
      // in byte 4, and the bytes after it are kept.
      if (clearDepth) std::memcpy(p, &depth, 4);
      if (clearStencil && unit == 8) p[4] = static_cast<u8>(stencil);
    }
  }
  ++clears;
}

LatteTexture* RecordingImagesRenderer::CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format,
                                                     u32 width, u32 height, u32 depth, u32 pitch, u32 mipLevels,
                                                     u32 swizzle, u32 tileMode, bool isDepth) {
  if (failCreateTexture) return nullptr;
  return new RecordingTexture(this, dim, physAddress, physMipAddress, format, width, height, depth, pitch, mipLevels,
                              swizzle, tileMode, isDepth);
}

void RecordingImagesRenderer::CopyTexture(LatteTexture* source, u32 sourceMip, s32 sourceX, s32 sourceY,
                                          u32 sourceSlice, LatteTexture* destination, u32 destinationMip,
                                          s32 destinationX, s32 destinationY, u32 destinationSlice, s32 width,
                                          s32 height, u32 sliceCount) {
  // Logged before any check, so a copy that moves no bytes still appears in the list.
  copies.push_back({source, destination, sourceMip, sourceSlice, destinationMip, destinationSlice, sourceX, sourceY,
                    destinationX, destinationY, width, height});
  auto* s = static_cast<RecordingTexture*>(source);
  auto* d = static_cast<RecordingTexture*>(destination);
  const u32 unit = s->UnitSize();
  // Units are moved as raw bytes, which works between different formats only if their units are
  // equally large.
  if (unit != d->UnitSize()) return;
  // Positions and sizes are texels of the source; block formats move whole blocks.
  const s32 step = LatteTexture_IsCompressedFormat(s->format) ? 4 : 1;
  // The destination position is divided by its own block size, while the extent is counted in
  // source units: 16x16 texels of a block format land as 4x4 units in an uncompressed destination.
  const s32 dstep = LatteTexture_IsCompressedFormat(d->format) ? 4 : 1;
  for (u32 k = 0; k < std::max<u32>(sliceCount, 1); ++k) {
    // Looking up the destination may insert into a map, which leaves references to other entries
    // valid, so si survives even when both images belong to one texture.
    auto& si = s->Image(sourceSlice + k, sourceMip);
    auto& di = d->Image(destinationSlice + k, destinationMip);
    const s32 sw = static_cast<s32>(s->UnitsX(sourceMip)), sh = static_cast<s32>(s->UnitsY(sourceMip));
    const s32 dw = static_cast<s32>(d->UnitsX(destinationMip)), dh = static_cast<s32>(d->UnitsY(destinationMip));
    di.resize(size_t(dw) * dh * unit);
    // A source slice without full storage is skipped, but the destination has already been sized.
    if (si.size() < size_t(sw) * sh * unit) continue;
    // Partial blocks count as whole ones: 6 texels of a block format are (6 + 3) / 4 = 2 blocks.
    const s32 uw = (width + step - 1) / step, uh = (height + step - 1) / step;
    for (s32 y = 0; y < uh; ++y)
      for (s32 x = 0; x < uw; ++x) {
        const s32 sx = sourceX / step + x, sy = sourceY / step + y;
        const s32 dx = destinationX / dstep + x, dy = destinationY / dstep + y;
        if (sx >= sw || sy >= sh || dx >= dw || dy >= dh) continue;
        std::memcpy(di.data() + (size_t(dy) * dw + dx) * unit, si.data() + (size_t(sy) * sw + sx) * unit, unit);
      }
  }
}

LatteTextureReadbackInfo* RecordingImagesRenderer::CreateTextureReadback(LatteTextureView* view) {
  // Block formats get no readback job; the caller receives null and the counter doesn't move.
  if (LatteTexture_IsCompressedFormat(view->baseTexture->format)) return nullptr;
  ++readbacksCreated;
  return new RecordingReadback(this, view);
}

void RecordingImagesRenderer::surfaceCopy_copySurfaceViaDrawcall(LatteTexture* source, u32 sourceMip,
                                                                 u32 sourceSlice, LatteTexture* destination,
                                                                 u32 destinationMip, u32 destinationSlice, s32 width,
                                                                 s32 height) {
  // Only logged, in a list apart from the plain copies; no image bytes move.
  drawCopies.push_back({source, destination, sourceMip, sourceSlice, destinationMip, destinationSlice, 0, 0, 0, 0,
                        width, height});
}
}  // namespace ks::test
