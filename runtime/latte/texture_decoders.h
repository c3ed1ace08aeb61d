// Texture decoders: turn one slice of one mip level of a guest texture (tiled, in the GPU's
// little-endian formats) into a tightly packed row-major host buffer, converting where the
// host has no matching format. Decoders hold no state; each class has one static instance.
// The loader context describes the slice in guest memory as the decoders see it.
#pragma once
#include "base/types.h"
#include "gx2/surface_tiling.h"

struct LatteTextureLoaderContext {
  u32 physAddress;
  u32 physMipAddress;  // bits 8-10 cleared when they carry the chain's swizzle
  s32 width;           // level size in texels
  s32 height;
  s32 pitch;  // level pitch in elements (blocks for BC)
  s32 pitchArgument;
  s32 slice;
  s32 stepX, stepY;  // texels per unit
  s32 pipeSwizzle;
  s32 bankSwizzle;
  s32 levelTileMode;
  s32 bpp;
  u8* data;  // guest base + the level's guest address
  u32 levelOffset;
  u32 levelSize;
  u32 levelHeight;  // padded, in elements
  u32 levelSlices;
  u32 mipChainOffset;
  s32 unitCountX, unitCountY;
  LatteTiling_PreparedSurfaceLevel preparedLevel;

  void Init(s32 slice, s32 mip, u32 physAddress, u32 physMipAddress, u32 format, u32 dim, u32 width, u32 height,
            u32 depth, u32 pitch, u32 tileMode, u32 swizzle);
  // Guest address of the level, and the unit of texel (x, y) of the slice in the level's layout.
  u32 LevelGuestAddress() const { return levelGuestAddress; }
  u8* ElementAddress(s32 x, s32 y) const { return data + ElementOffset(x, y); }
  u8* LinearElementAddress(s32 x, s32 y) const { return data + LinearElementOffset(x, y); }
  // The same as byte offsets from the level's start.
  u32 ElementOffset(s32 x, s32 y) const;
  u32 LinearElementOffset(s32 x, s32 y) const;

  u32 levelGuestAddress;
};

class TextureDecoder {
 public:
  virtual u32 UnitSize() const = 0;
  virtual s32 UnitCountX(const LatteTextureLoaderContext& c) const { return c.width; }
  virtual s32 UnitCountY(const LatteTextureLoaderContext& c) const { return c.height; }
  u32 SliceBufferSize(const LatteTextureLoaderContext& c) const {
    return static_cast<u32>(UnitCountX(c)) * static_cast<u32>(UnitCountY(c)) * UnitSize();
  }
  virtual void DecodeSlice(const LatteTextureLoaderContext& c, u8* out) const = 0;
  virtual void TexelToRGBA8(const u8* unit, u8* rgba, s32 x, s32 y) const = 0;

 protected:
  constexpr TextureDecoder() = default;
  ~TextureDecoder() = default;
};

// An empty base naming the one instance of each decoder class.
template <typename T>
class SingletonClass {
 public:
  static T* getInstance() {
    static constinit T instance;
    return &instance;
  }
};

#define KS_DECODER(name)                                                  \
  class name : public TextureDecoder, public SingletonClass<name> {       \
   public:                                                                \
    constexpr name() = default;                                           \
    u32 UnitSize() const override;                                        \
    s32 UnitCountX(const LatteTextureLoaderContext& c) const override;    \
    s32 UnitCountY(const LatteTextureLoaderContext& c) const override;    \
    void DecodeSlice(const LatteTextureLoaderContext& c, u8* out) const override; \
    void TexelToRGBA8(const u8* unit, u8* rgba, s32 x, s32 y) const override;     \
  };

KS_DECODER(TextureDecoder_NullData64)
KS_DECODER(TextureDecoder_D24_S8)
KS_DECODER(TextureDecoder_R32_FLOAT)
KS_DECODER(TextureDecoder_R16_UNORM)
KS_DECODER(TextureDecoder_D32_S8_UINT_X24)
KS_DECODER(TextureDecoder_R32_G32_B32_A32_FLOAT)
KS_DECODER(TextureDecoder_R32_G32_B32_A32_UINT)
KS_DECODER(TextureDecoder_R16_G16_B16_A16_FLOAT)
KS_DECODER(TextureDecoder_R16_G16_B16_A16_UINT)
KS_DECODER(TextureDecoder_R16_G16_B16_A16)
KS_DECODER(TextureDecoder_R8_G8_B8_A8)
KS_DECODER(TextureDecoder_R32_G32_FLOAT)
KS_DECODER(TextureDecoder_R32_G32_UINT)
KS_DECODER(TextureDecoder_R16_G16)
KS_DECODER(TextureDecoder_R16_G16_FLOAT)
KS_DECODER(TextureDecoder_R8_G8)
KS_DECODER(TextureDecoder_R4G4_UNORM_To_RGBA8)
KS_DECODER(TextureDecoder_R4_G4_UNORM_To_ABGR4)
KS_DECODER(TextureDecoder_R4_G4)
KS_DECODER(TextureDecoder_R32_UINT)
KS_DECODER(TextureDecoder_R16_FLOAT)
KS_DECODER(TextureDecoder_R16_SNORM)
KS_DECODER(TextureDecoder_R16_UINT)
KS_DECODER(TextureDecoder_R8)
KS_DECODER(TextureDecoder_R8_UINT)
KS_DECODER(TextureDecoder_R5G6B5_UNORM_To_RGBA8)
KS_DECODER(TextureDecoder_R5_G6_B5_swappedRB)
KS_DECODER(TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB_To_RGBA8)
KS_DECODER(TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB)
KS_DECODER(TextureDecoder_A1_B5_G5_R5_UNORM_vulkan_To_RGBA8)
KS_DECODER(TextureDecoder_A1_B5_G5_R5_UNORM_vulkan)
KS_DECODER(TextureDecoder_R11_G11_B10_FLOAT)
KS_DECODER(TextureDecoder_R4G4B4A4_UNORM_To_RGBA8)
KS_DECODER(TextureDecoder_R4_G4_B4_A4_UNORM)
KS_DECODER(TextureDecoder_R10_G10_B10_A2_UNORM)
KS_DECODER(TextureDecoder_R10_G10_B10_A2_SNORM_To_RGBA16)
KS_DECODER(TextureDecoder_BC1)
KS_DECODER(TextureDecoder_BC2)
KS_DECODER(TextureDecoder_BC3)
KS_DECODER(TextureDecoder_BC4)
KS_DECODER(TextureDecoder_BC5)
KS_DECODER(TextureDecoder_R24_X8)
KS_DECODER(TextureDecoder_X24_G8_UINT)
#undef KS_DECODER

// What the host device offers where the format table has alternatives.
struct LatteDecoderCapabilities {
  bool packedDepthStencil = true;  // a 24-bit depth with 8-bit stencil format
  bool formatR4G4 = false;         // 8-bit two-channel 4-bit
  bool formatR4G4B4A4 = false;     // 16-bit four-channel 4-bit
  bool formatR5G6B5 = false;
  bool formatA1R5G5B5 = false;
};

// The renderer's format table: the decoder for a GPU format value and depth flag, null when
// the format has none.
TextureDecoder* LatteTextureDecoder_Select(u32 format, bool isDepth, const LatteDecoderCapabilities& caps);
