// Texture readback: what the host GPU rendered into textures that read back on write is
// copied back into guest memory in the guest's layout. Requests wait a few draws before
// their transfer starts; finished jobs are retired in order. GPU thread only.
#pragma once
#include "base/types.h"

class LatteTexture;
class LatteTextureView;

// A renderer readback job of one slice and mip of a view.
class LatteTextureReadbackInfo {
 public:
  explicit LatteTextureReadbackInfo(LatteTextureView* view);
  virtual ~LatteTextureReadbackInfo() = default;
  virtual void StartTransfer() = 0;
  virtual bool IsFinished() = 0;
  virtual void ForceFinish() {}
  virtual u8* GetData() = 0;
  virtual void ReleaseData() {}

  u64 startTime = 0;
  u64 finishTime = 0;
  bool forced = false;
  u32 physAddress, physMipAddress, dim, format, width, height, depth, pitch, mipLevels, swizzle, tileMode;
  bool isDepth;
  u32 slice;
  u32 mip;
  u32 rowBytes = 0;
  LatteTextureView* view;
  u32 imageSize = 0;
};

void LatteReadback_RequestView(LatteTextureView* view);
bool LatteReadback_StartTransfers(bool force);
void LatteReadback_Initiate(LatteTextureView* view);
void LatteReadback_Update(bool force);
void LatteReadback_RemoveTexture(LatteTexture* texture);
bool LatteReadback_ReadViewNow(LatteTextureView* view, u8* destination, u32 width, u32 height,
                               u32 destinationPitch);
u32 LatteTextureView_GetRowPitch(const LatteTextureView* view, u32 alignment);
u32 LatteTextureView_GetImageSize(const LatteTextureView* view, u32 rowPitch);
