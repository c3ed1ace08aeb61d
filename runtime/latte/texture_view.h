// Texture views and the cache lookups: a view is a range of mips and slices of a texture in
// a dimension and format of its own; two hashed tables find views by the words a draw or
// copy supplies, and the mapping step turns a surface request into a view of an existing,
// an enlarged or a new texture. GPU thread only.
#pragma once
#include <vector>

#include "base/types.h"

// Only pointers to these two classes appear below, so forward declarations are enough; code that
// dereferences them needs the full definitions.
class LatteTexture;
class LatteCachedFBO;

// The destructor is virtual, so deleting a derived view through a pointer to this type also runs
// the derived destructor.
class LatteTextureView {
 public:
  // Dimension comes before format here, while LatteTexCache_FindView and
  // LatteTexture_CreateMapping take format first. Both are u32, so swapped arguments compile
  // silently.
  LatteTextureView(LatteTexture* texture, s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice, u32 dim,
                   u32 format, bool registerView = true);
  virtual ~LatteTextureView();

  // Slice comes before mip here, the reverse of AddLookupAlias and RegisterAt; both are s32, so
  // the compiler will not catch a swap.
  void MarkSliceMipUpdated(s32 slice, s32 mip, u64 stamp);
  static void AddLookupAlias(LatteTextureView* view, s32 mip, s32 slice);

  LatteTexture* baseTexture;
  // A first index and a count, not a first and a last: firstMip 2 with numMip 3 spans mips 2, 3
  // and 4. Slices work the same way.
  s32 firstMip, numMip;
  s32 firstSlice, numSlice;
  u32 format;
  u32 dim;
  std::vector<LatteCachedFBO*> fboUsers;
  std::vector<LatteCachedFBO*> fboAttachments;
  // Lists rather than single values, so one view can be recorded under several buckets of each
  // table.
  std::vector<u32> sizeTableBuckets, addressTableBuckets;

 private:
  void RegisterAt(s32 mip, s32 slice);
};

// Latte dimensions.
enum : u32 {
  // The enum is unscoped with u32 as its underlying type, so these names pass directly as the dim
  // arguments below. The values are the hardware's own and must not be renumbered.
  LATTE_DIM_1D = 0,
  LATTE_DIM_2D = 1,
  LATTE_DIM_3D = 2,
  LATTE_DIM_CUBEMAP = 3,
  LATTE_DIM_1D_ARRAY = 4,
  LATTE_DIM_2D_ARRAY = 5,
  LATTE_DIM_2D_MSAA = 6,
  LATTE_DIM_2D_ARRAY_MSAA = 7,
};

LatteTextureView* LatteTexCache_FindView(u32 physAddress, s32 width, s32 height, u32 pitch, s32 firstMip,
                                         s32 numMip, s32 firstSlice, s32 numSlice, u32 format, u32 dim);
LatteTextureView* LatteTexCache_FindViewWithDepthFlag(u32 physAddress, s32 width, s32 height, u32 pitch,
                                                      s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice,
                                                      u32 format, u32 dim, bool isDepth);
LatteTextureView* LatteTexCache_FindTargetView(u32 physAddress, s32 width, s32 height, u32 pitch, s32 firstMip,
                                               s32 firstSlice, u32 format);
LatteTextureView* LatteTexCache_FindTargetViewWithDepthFlag(u32 physAddress, s32 width, s32 height, u32 pitch,
                                                            s32 firstMip, s32 firstSlice, u32 format, bool isDepth);
LatteTextureView* LatteTexCache_FindViewAtLeastSize(u32 physAddress, s32 minWidth, s32 minHeight, u32 pitch,
                                                    s32 firstMip, s32 firstSlice, u32 format);
// Slice precedes mip and both are unsigned, unlike the neighbouring lookups, which take a signed
// firstMip before the slice.
LatteTextureView* LatteTexCache_GetSliceView(u32 physAddress, u32 physMipAddress, u32 format, u32 tileMode,
                                             u32 width, u32 height, u32 depth, u32 pitch, u32 swizzle, u32 slice,
                                             u32 mip, bool exactSize);
LatteTextureView* LatteTexCache_FindBaseViewAt(u32 physAddress, s32 width, s32 height, u32 pitch, s32 firstMip,
                                               s32 mipCount, s32 slice, s32 sliceCount, s32* cursor);
void LatteTexCache_FindTexturesAt(u32 address, std::vector<LatteTexture*>& out);
void LatteTexCache_NotifyDataChangedAt(u32 address, u32 size);

LatteTextureView* LatteTexCache_CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                                              u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle,
                                              u32 tileMode, bool isDepth);
LatteTextureView* LatteTexture_CreateMapping(u32 physAddress, u32 physMipAddress, s32 width, s32 height, s32 depth,
                                             u32 pitch, u32 tileMode, u32 swizzle, s32 firstMip, s32 numMip,
                                             s32 firstSlice, s32 numSlice, u32 format, u32 textureDim, u32 viewDim,
                                             bool isDepth, bool allowCreate);
// The view dimension precedes the format here, again the reverse of LatteTexture_CreateMapping.
s32 _createMapping(LatteTexture* texture, u32 physAddress, s32 width, s32 height, u32 pitch, u32 viewDim,
                   u32 format, bool isDepth, s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice, s32* mipOut,
                   s32* sliceOut);

bool LatteTexture_IsFormatViewCompatible(u32 textureFormat, u32 viewFormat);
bool LatteTexture_IsSameBpp(u32 a, u32 b);
bool LatteTexture_IsDimCompatible(u32 textureDim, u32 viewDim);
// Bits per element of the hardware format (bits 0-5); a 4 x 4 block for BC1 to BC5.
u32 LatteTexture_FormatBitsPerElement(u32 format);
// The mask drops everything above bit 5, so formats that differ only in higher bits get the same
// answer: 0x431 masks to 0x31 and is compressed, while 0x1A and 0x36 fall outside the range.
inline bool LatteTexture_IsCompressedFormat(u32 format) { return (format & 0x3F) >= 0x31 && (format & 0x3F) <= 0x35; }
