// Yaz0, the console's LZ77 variant that most game archives are stored in: a 16-byte header
// ("Yaz0", decoded size, 8 reserved bytes) and groups of one flag byte and up to eight
// chunks (literal bytes or back-references of distance 1..4096 and length 3..273).
#pragma once
#include <span>
#include <vector>

#include "base/types.h"

namespace ks::mods {
// At least 16 bytes that begin with "Yaz0".
bool is_yaz0(std::span<const u8> in);
// The announced decoded size; 0 when the buffer is not Yaz0.
u32 yaz0_decoded_size(std::span<const u8> in);
// Decoded bytes, or a copy of the input when it is not Yaz0. Damaged streams give what was
// decoded up to the damage; never reads outside the input.
std::vector<u8> yaz0_decompress(std::span<const u8> in);
// Greedy hash-chain encoder; its output bytes are fixed (nearest of equal matches wins).
std::vector<u8> yaz0_compress(std::span<const u8> in);
// The encoder keeps output room on each thread up to this size; a larger input gets room
// for its call only.
inline constexpr size_t kYaz0KeptRoom = size_t(16) << 20;
// The output room the calling thread keeps between calls, in bytes.
size_t yaz0_kept_room();

inline u16 read_be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
inline u32 read_be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
inline void write_be16(u8* p, u16 v) { p[0] = u8(v >> 8), p[1] = u8(v); }
inline void write_be32(u8* p, u32 v) { p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v); }
}  // namespace ks::mods
