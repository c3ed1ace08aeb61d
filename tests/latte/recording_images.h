// The recording renderer's CPU image store: textures hold each (mip, slice) as bytes in the
// decoder's host layout, uploads copy, clears fill the 8-bit RGBA, 32-bit float and depth
// layouts, texture copies move unit rectangles, readback jobs hand back the stored bytes,
// and framebuffers are recorded. Derive a renderer from RecordingImagesRenderer.
#pragma once
#include <map>
#include <vector>

#include "latte/readback.h"
#include "latte/render_targets.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_decoders.h"
#include "latte/texture_view.h"

namespace ks::test {
class RecordingImagesRenderer;

class RecordingTexture : public LatteTexture {
 public:
  RecordingTexture(RecordingImagesRenderer* owner, u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                   u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle, u32 tileMode, bool isDepth);
  ~RecordingTexture() override;
  void AllocateOnHost() override;
  LatteTextureView* CreateView(u32 dim, u32 format, s32 firstMip, s32 mipCount, s32 firstSlice,
                               s32 sliceCount) override;

  u32 UnitSize() const { return decoder ? decoder->UnitSize() : 4; }
  u32 UnitsX(u32 mip) const;
  u32 UnitsY(u32 mip) const;
  std::vector<u8>& Image(u32 slice, u32 mip) { return images[{mip, slice}]; }

  RecordingImagesRenderer* owner;
  TextureDecoder* decoder;
  std::map<std::pair<u32, u32>, std::vector<u8>> images;  // by (mip, slice)
  bool allocated = false;
};

class RecordingTextureView : public LatteTextureView {
 public:
  using LatteTextureView::LatteTextureView;
};

class RecordingFBO : public LatteCachedFBO {
 public:
  using LatteCachedFBO::LatteCachedFBO;
};

class RecordingReadback : public LatteTextureReadbackInfo {
 public:
  RecordingReadback(RecordingImagesRenderer* owner, LatteTextureView* view);
  void StartTransfer() override;
  bool IsFinished() override;
  void ForceFinish() override { finished = true; }
  u8* GetData() override { return data.data(); }

  RecordingImagesRenderer* owner;
  std::vector<u8> data;
  u32 polls = 0;
  bool finished = false;
};

class RecordingImagesRenderer : public Renderer {
 public:
  // The GPU core's part of one draw in the draw sequence's order: targets and textures until
  // no new view is made, framebuffer, viewport and scissor; then, after the draw, the written
  // targets and the readback start. Counts the draw; false when it is skipped.
  static bool BeginDrawTargets(bool streamOut = false);
  static void EndDrawTargets();

  struct Copy {
    LatteTexture *source, *destination;
    u32 sourceMip, sourceSlice, destinationMip, destinationSlice;
    s32 sourceX, sourceY, destinationX, destinationY, width, height;
  };

  LatteCachedFBO* CreateCachedFBO(u64 key) override;
  void DeleteCachedFBO(LatteCachedFBO* fbo) override;
  void ActivateCachedFBO(LatteCachedFBO* fbo) override { activeFbo = fbo; }
  u8* GetScratchBuffer(u32 size) override;
  void ReleaseScratchBuffer() override { scratch.clear(); }
  TextureDecoder* GetTextureDecoder(u32 format, bool isDepth, u32, u32, u32) override {
    return LatteTextureDecoder_Select(format, isDepth, capabilities);
  }
  void ClearTextureSliceToZero(LatteTexture* texture, u32 slice, u32 mip) override;
  void UploadTextureSlice(LatteTexture* texture, u32 width, u32 height, u32 depth, const void* pixels, u32 slice,
                          u32 mip, u32 byteCount) override;
  void ClearTextureSliceColor(LatteTexture* texture, u32 slice, u32 mip, float r, float g, float b, float a) override;
  void ClearTextureSliceDepth(LatteTexture* texture, u32 slice, u32 mip, bool clearDepth, bool clearStencil,
                              float depth, u32 stencil) override;
  LatteTexture* CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width, u32 height,
                              u32 depth, u32 pitch, u32 mipLevels, u32 swizzle, u32 tileMode, bool isDepth) override;
  void SetTextureUnit(LatteTextureView* view, u32 unit) override { units[unit] = view; }
  void CopyTexture(LatteTexture* source, u32 sourceMip, s32 sourceX, s32 sourceY, u32 sourceSlice,
                   LatteTexture* destination, u32 destinationMip, s32 destinationX, s32 destinationY,
                   u32 destinationSlice, s32 width, s32 height, u32 sliceCount) override;
  LatteTextureReadbackInfo* CreateTextureReadback(LatteTextureView* view) override;
  void surfaceCopy_copySurfaceViaDrawcall(LatteTexture* source, u32 sourceMip, u32 sourceSlice,
                                          LatteTexture* destination, u32 destinationMip, u32 destinationSlice,
                                          s32 width, s32 height) override;

  LatteDecoderCapabilities capabilities;
  bool failCreateTexture = false;
  u32 readbackPollsToFinish = 2;  // a job reports finished at this poll
  std::vector<u8> scratch;
  std::map<u32, LatteTextureView*> units;
  LatteCachedFBO* activeFbo = nullptr;
  std::vector<RecordingTexture*> textures;  // alive
  std::vector<Copy> copies;
  std::vector<Copy> drawCopies;
  u32 uploads = 0, clears = 0, fbosCreated = 0, readbacksCreated = 0;
};
}  // namespace ks::test
