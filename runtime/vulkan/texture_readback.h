// A readback job: one slice and mip of a texture view copied by the GPU into the renderer's
// host-visible readback buffer, at a range the renderer reserved for it. GPU thread only.
#pragma once
#include "latte/readback.h"
#include "vulkan/loader.h"

class LatteTextureReadbackInfoVk final : public LatteTextureReadbackInfo {
 public:
  LatteTextureReadbackInfoVk(VkDevice device, LatteTextureView* view);
  // A placed job gives its range of the readback buffer back.
  ~LatteTextureReadbackInfoVk() override;
  // Records the copy into the command buffer being recorded.
  void StartTransfer() override;
  bool IsFinished() override;
  void ForceFinish() override;
  // imageSize bytes at the job's range, rows of rowBytes.
  u8* GetData() override;
  void ReleaseData() override {}

  // The bytes of the view's first mip with rows aligned to 1; 0 (logged) for formats that
  // cannot be read back.
  static u32 ComputeSize(LatteTextureView* view);
  // The bytes the copy writes (texels of the copied aspect); 0 without a view.
  u64 CopyBytes() const;

  VkDevice device;
  VkBuffer buffer = VK_NULL_HANDLE;
  u8* bufferBase = nullptr;
  u32 bufferOffset = 0;
  u64 commandBuffer = 0;
  bool placed = false;
};
