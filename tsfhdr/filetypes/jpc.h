// JPC particle containers: particle entries made of tagged chunks, then the texture names.
// The chunk values are carried, not interpreted; the writers recompute sizes, counts and
// table offsets and keep only the flag bits the format defines.
#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "filetypes/filetype.h"
#include "filetypes/shared/streams.h"

// Texture name (20 characters, NULs included) -> texture index.
using JPCTextureMap = std::map<std::string, uint32_t>;

// A chunk of fixed length whose content (from 0x0C on) is carried as stored, big-endian.
// What a writer normalises is its layout: the bytes marked unused and the flag bits outside
// the kept mask are written as zero.
struct ChunkLayout {
  const char tag[5];
  uint32_t contentLength;
  uint32_t sizeWord;
  uint32_t flagsMask;
  uint32_t unusedFrom;  // one unused range inside the content (from == to: none)
  uint32_t unusedTo;
};

template <const ChunkLayout& L>
struct FixedChunk {
  JPCError read(std::istream& in);
  JPCError write(std::ostream& out) const;
  uint32_t sizeWord = 0;
  std::array<uint8_t, L.contentLength - 12> content{};
  bool operator==(const FixedChunk&) const = default;
};

inline constexpr ChunkLayout kBEM1Layout{"BEM1", 138, 160, 0x0000071F, 0x25, 0x26};
inline constexpr ChunkLayout kESP1Layout{"ESP1", 108, 128, 0x010FFF0F, 0x10, 0x14};
inline constexpr ChunkLayout kETX1Layout{"ETX1", 47, 64, 0x0000010F, 0, 0};
inline constexpr ChunkLayout kSSP1Layout{"SSP1", 81, 96, 0x01FF07FF, 0, 0};
inline constexpr ChunkLayout kFLD1Layout{"FLD1", 82, 96, 0xFFFF030F, 0, 0};
using BEM1Chunk = FixedChunk<kBEM1Layout>;
using ESP1Chunk = FixedChunk<kESP1Layout>;
using ETX1Chunk = FixedChunk<kETX1Layout>;
using SSP1Chunk = FixedChunk<kSSP1Layout>;
using FLD1Chunk = FixedChunk<kFLD1Layout>;

struct BSP1Chunk {
  JPCError read(std::istream& in);
  JPCError write(std::ostream& out) const;
  uint32_t sizeWord = 0;
  std::array<uint8_t, 0x60 - 12> head{};  // offsets 0x0C to 0x5F as stored
  std::vector<uint8_t> byteTable;
  std::vector<ColorKey> colorTable1;
  std::vector<ColorKey> colorTable2;
  bool operator==(const BSP1Chunk&) const = default;
};

struct KFA1Chunk {
  struct Key {
    float values[4]{};
    bool operator==(const Key&) const = default;
  };
  JPCError read(std::istream& in);
  JPCError write(std::ostream& out) const;
  uint32_t sizeWord = 0;
  uint8_t byte0C = 0;
  uint8_t byte11 = 0;
  uint8_t byte12 = 0;
  std::vector<Key> keys;
  bool operator==(const KFA1Chunk&) const = default;
};

struct TDB1Chunk {
  JPCError read(std::istream& in, uint8_t count);
  JPCError resolveNames(const std::vector<std::string>& names);
  JPCError write(std::ostream& out, const JPCTextureMap& textures);
  uint32_t sizeWord = 0;
  std::vector<uint16_t> textureIndices;
  std::vector<std::string> textureNames;  // 20 characters each
  bool operator==(const TDB1Chunk&) const = default;
};

struct JPCParticle {
  JPCError read(std::istream& in);
  JPCError write(std::ostream& out, const JPCTextureMap& textures);

  char magic[8]{};
  uint32_t headerWord10 = 0;
  uint32_t headerWord08 = 0;
  uint8_t headerByte17 = 0;
  uint16_t id = 0;
  std::array<uint8_t, 6> headerTail{};
  std::optional<BEM1Chunk> bem1;
  std::optional<BSP1Chunk> bsp1;
  std::optional<ESP1Chunk> esp1;
  std::optional<ETX1Chunk> etx1;
  std::optional<SSP1Chunk> ssp1;
  std::vector<FLD1Chunk> fld1;
  std::vector<KFA1Chunk> kfa1;
  std::optional<TDB1Chunk> tdb1;
};

namespace FileTypes {
class JPC final : public FileType {
 public:
  JPCError load(std::istream& in);
  JPCError write(std::ostream& out);
  void initEmpty() override;
  // Null when the container holds no particle of that id.
  JPCParticle* particleById(uint16_t id);
  JPCError addParticle(const JPCParticle& particle);
  JPCError addTexture(const std::string& name);

  char magic[8]{};
  std::unordered_map<uint16_t, size_t> particleIndex;
  std::vector<JPCParticle> particles;
  JPCTextureMap textures;
};
}  // namespace FileTypes
