// Texture objects: the GPU thread's copy of one guest surface, its per-(mip, slice) records
// with their guest ranges, the slot list of all textures, the address index that finds
// records by guest address, update stamps and GPU-write marking. GPU thread only.
#pragma once
#include <vector>

#include "base/types.h"

class LatteTexture;
class LatteTextureView;
struct LatteTextureAlias;
struct LatteSliceMipOverlap;

struct LatteSliceMipRecord {
  u32 addrStart, addrEnd;
  u32 subSliceIndex;
  LatteTexture* texture;
  s32 slice, mip;
  u64 lastUpdateStamp;
  u32 levelTileMode;
  u32 levelPitch;
  u32 texelAddrMin, texelAddrMax;
  std::vector<LatteSliceMipOverlap*> overlaps;
};

class LatteTexture {
 public:
  LatteTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width, u32 height, u32 depth, u32 pitch,
               u32 mipLevels, u32 swizzle, u32 tileMode, bool isDepth);
  virtual ~LatteTexture();
  // Creates the backend memory of the image.
  virtual void AllocateOnHost() = 0;
  virtual LatteTextureView* CreateView(u32 dim, u32 format, s32 firstMip, s32 mipCount, s32 firstSlice,
                                       s32 sliceCount) = 0;

  // Slices of mip level `mip`: 3D textures shrink with the mips.
  s32 SliceCountOfMip(s32 mip) const;
  LatteSliceMipRecord* Record(s32 slice, s32 mip) { return &sliceMipRecords[size_t(slice) + size_t(mip) * depth]; }
  void BuildRecords();
  void RegisterRecords();
  void UnregisterRecords();

  void MarkWrittenByGPU(s32 slice, s32 mip, u64 stamp);
  void MarkUsed();
  s32 EffectiveWidth() const { return sizeOverridden ? effectiveWidth : width; }
  bool HasSameScale(const LatteTexture& other) const;
  void ScaleToEffectiveSize(s32& x, s32& y, s32 mip) const;
  void ComputeTexelAddressRange(s32 slice, s32 mip, u32& lowest, u32& highest) const;
  // Change detection over the hashed guest range, at most once per frame unless forced.
  u32 ComputeDataHash() const;
  bool HasGuestDataChanged(bool force);
  void UpdateStoredHash(bool force);
  void LoadAllSlices();
  void RefreshData();
  // Pulls newer slice/mips from aliasing textures.
  void UpdateFromRelations();
  bool IsFullySuperseded() const;
  // Replaces `old` by a texture with the new mip address, mip count and depth (null when the
  // renderer made none; old then stays); deletes old.
  static LatteTexture* Recreate(LatteTexture* old, u32 newPhysMipAddress, u32 newMipLevels, u32 newDepth);

  u32 physAddress = 0;
  u32 physMipAddress = 0;
  u32 dim = 0;
  u32 format = 0;
  u32 tileMode = 0;
  s32 width = 0, height = 0;
  s32 depth = 1;
  u32 pitch = 0;
  u32 mipLevels = 0;
  u32 mipCountLimit = 1;
  u32 swizzle = 0;
  u32 altSwizzle = 0;
  u8 backendMemoryAllocated = 0;
  u8 isDepth = 0;
  u8 hasStencil = 0;
  std::vector<LatteSliceMipRecord> sliceMipRecords;
  u32 hashRangeStart = 0, hashRangeEnd = 0;
  u32 storedHash = 0;
  u8 updatedOnGPU = 0;
  u8 readbackOnWrite = 0;
  u8 aliasSyncPending = 0;
  u64 lastGpuWriteStamp = 0;
  u64 lastLoadStamp = 0;
  s32 reloadCount = 0;
  u32 lastHashCheckFrame = 0;
  u8 thoroughHash = 0;
  u8 sizeOverridden = 0;
  s32 effectiveWidth = 0, effectiveHeight = 0, effectiveDepth = 0;
  u8 formatOverridden = 0;
  u32 overrideFormat = 0;
  s16 lodBias = 0;
  u8 hasLodBias = 0;
  s16 relativeLodBias = 0;
  u8 hasRelativeLodBias = 0;
  s8 anisotropy = -1;
  u32 lastUseTimeMs = 0;
  u32 lastUseFrame = 0;
  LatteTextureView* baseView = nullptr;
  std::vector<LatteTextureView*> views;
  std::vector<LatteTextureAlias*> aliases;
  u64 slotIndex = 0;
  // Logged once when the surface lies outside committed guest memory.
  u8 outsideGuestMemoryLogged = 0;

 private:
  void ApplyTextureRules();
};

u64 LatteTexture_NextUpdateStamp();
void LatteTexture_SetUpdatedOnGPU(LatteTexture* texture);

// Every texture by slot; freed slots hold null.
const std::vector<LatteTexture*>& LatteTexCache_TextureSlots();

struct LatteAddressIndexEntry {
  u32 start, end;
  LatteSliceMipRecord* record;
};
inline constexpr u32 LATTE_ADDRESS_BUCKETS = 2048;
inline constexpr u32 LATTE_ADDRESS_BUCKET_SHIFT = 21;
const std::vector<LatteAddressIndexEntry>& LatteTexCache_AddressBucket(u32 bucket);

