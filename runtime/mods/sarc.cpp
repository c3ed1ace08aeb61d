/*
 * Reads a SARC archive into named members and writes such a list back as one file. Both directions
 * go through Order, which picks the byte order once from the archive's byte order mark or flag.
 * The reader derives each member's alignment from its position in the file, and the writer uses it
 * to lay the data out again. The writer first computes all offsets and checks the limits, then
 * allocates and fills the file.
 */
#include "mods/sarc.h"

#include <algorithm>
#include <cstring>

namespace ks::mods {
namespace {
struct Order {
  bool big;
  u16 u16_at(const u8* p) const { return big ? u16(p[0] << 8 | p[1]) : u16(p[1] << 8 | p[0]); }
  u32 u32_at(const u8* p) const {
    return big ? u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]
               : u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
  }
  void put16(u8* p, u16 v) const {
    if (big) p[0] = u8(v >> 8), p[1] = u8(v);
    else p[1] = u8(v >> 8), p[0] = u8(v);
  }
  void put32(u8* p, u32 v) const {
    if (big) p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
    else p[3] = u8(v >> 24), p[2] = u8(v >> 16), p[1] = u8(v >> 8), p[0] = u8(v);
  }
};

// The nodes hold no alignment, so it is taken from the position: its lowest set bit, kept within 4
// to 8192. Position 384 gives 128, 12 gives 4, and 0 or 16384 gives 8192.
u32 alignment_of(u64 position) {
  if (position % 8192 == 0) return 8192;
  if (position & 7) return 4;
  return static_cast<u32>(position & (~position + 1));
}

// round_up(13, 4) is 16; a must not be 0.
u64 round_up(u64 v, u64 a) { return (v + a - 1) / a * a; }
}  // namespace

// Wraps at 32 bits. With key 101, "ab" gives 97 * 101 + 98 = 9895.
u32 sarc_name_hash(std::string_view name, u32 key) {
  u32 h = 0;
  for (char c : name) h = h * key + static_cast<u32>(static_cast<s32>(static_cast<s8>(c)));
  return h;
}

// Members are appended to out, so pass an empty archive. The byte order and key may already be set
// when false is returned.
bool read_sarc(std::span<const u8> in, SarcArchive& out) {
  const u8* b = in.data();
  const u64 size = in.size();
  if (size < 20 || std::memcmp(b, "SARC", 4) != 0) return false;
  const Order o{b[6] == 0xFE};
  out.big_endian = o.big;
  const u64 h = o.u16_at(b + 4);
  const u64 d = o.u32_at(b + 12);
  if (h + 12 > size || std::memcmp(b + h, "SFAT", 4) != 0) return false;
  const u64 n = o.u16_at(b + h + 6);
  out.hash_key = o.u32_at(b + h + 8);
  const u64 t = h + 12 + 16 * n;
  // The name table follows the nodes, so this check also proves that every node lies inside the
  // buffer.
  if (t + 8 > size || std::memcmp(b + t, "SFNT", 4) != 0) return false;
  for (u64 k = 0; k < n; ++k) {
    const u8* node = b + h + 12 + 16 * k;
    const u32 attributes = o.u32_at(node + 4);
    const u64 start = o.u32_at(node + 8);
    const u64 end = o.u32_at(node + 12);
    // In 64 bits, so an offset near 4 GiB cannot wrap back into the buffer.
    if (!(attributes & 0x01000000) || start > end || d + end > size) continue;
    // The low 16 bits count in steps of 4 bytes from the end of the 8-byte SFNT header.
    const u64 name_at = t + 8 + 4 * u64(attributes & 0xFFFF);
    if (name_at >= size) continue;
    const u8* name_begin = b + name_at;
    const u8* name_end = static_cast<const u8*>(std::memchr(name_begin, 0, size - name_at));
    // A name without a closing zero runs to the end of the file.
    if (!name_end) name_end = b + size;
    SarcMember m;
    m.name.assign(reinterpret_cast<const char*>(name_begin), name_end - name_begin);
    m.data.assign(b + d + start, b + d + end);
    m.alignment = alignment_of(d + start);
    out.members.push_back(std::move(m));
  }
  return true;
}

std::optional<std::vector<u8>> write_sarc(const SarcArchive& archive) {
  const Order o{archive.big_endian};
  std::vector<std::pair<u32, const SarcMember*>> sorted;
  sorted.reserve(archive.members.size());
  for (const SarcMember& m : archive.members) sorted.emplace_back(sarc_name_hash(m.name, archive.hash_key), &m);
  // Nodes must be in hash order for lookup by hash; members with equal hashes keep their order.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
  const u64 n = sorted.size();
  if (n > 0xFFFF) return std::nullopt;
  std::vector<u64> name_offset(n);
  u64 names = 0;
  u64 alignment = 4;
  for (u64 i = 0; i < n; ++i) {
    name_offset[i] = names;
    // One byte for the closing zero, then padding so that the offset divides by 4: a 9-character
    // name takes 12 bytes.
    names = round_up(names + sorted[i].second->name.size() + 1, 4);
    alignment = std::max<u64>(alignment, sorted[i].second->alignment);
  }
  // Every name offset / 4 must fit the node's 16 bits.
  if (names > kSarcNameTableMax) return std::nullopt;
  // The 40 bytes are the headers: 20 for SARC, 12 for SFAT and 8 for SFNT. With 2 members, 16
  // bytes of names and alignment 128, 40 + 32 + 16 = 88 rounds up to 128.
  const u64 d = round_up(40 + 16 * n + names, alignment);
  std::vector<u64> start(n), end(n);
  u64 pos = d;
  for (u64 i = 0; i < n; ++i) {
    const SarcMember& m = *sorted[i].second;
    // Aligns the position in the file, while the node stores it relative to the data start d.
    pos = round_up(pos, std::max<u32>(m.alignment, 1));
    start[i] = pos - d;
    pos += m.data.size();
    end[i] = pos - d;
  }
  const u64 file_size = pos;
  if (file_size > 0xFFFFFFFFull) return std::nullopt;
  // The zero fill supplies the names' closing zeros and all padding, which are not written later.
  std::vector<u8> out(static_cast<size_t>(file_size), 0);
  u8* b = out.data();
  std::memcpy(b, "SARC", 4);
  o.put16(b + 4, 0x14);
  if (o.big) b[6] = 0xFE, b[7] = 0xFF;
  else b[6] = 0xFF, b[7] = 0xFE;
  o.put32(b + 8, static_cast<u32>(file_size));
  o.put32(b + 12, static_cast<u32>(d));
  o.put16(b + 16, 0x0100);
  std::memcpy(b + 20, "SFAT", 4);
  o.put16(b + 24, 12);
  o.put16(b + 26, static_cast<u16>(n));
  o.put32(b + 28, archive.hash_key);
  for (u64 i = 0; i < n; ++i) {
    u8* node = b + 32 + 16 * i;
    o.put32(node, sorted[i].first);
    // The top byte marks a node that has a name; read_sarc drops nodes without it.
    o.put32(node + 4, 0x01000000u | static_cast<u32>(name_offset[i] / 4));
    o.put32(node + 8, static_cast<u32>(start[i]));
    o.put32(node + 12, static_cast<u32>(end[i]));
  }
  const u64 t = 32 + 16 * n;
  std::memcpy(b + t, "SFNT", 4);
  o.put16(b + t + 4, 8);
  for (u64 i = 0; i < n; ++i) {
    const std::string& name = sorted[i].second->name;
    std::memcpy(b + t + 8 + name_offset[i], name.data(), name.size());
  }
  for (u64 i = 0; i < n; ++i) {
    const std::vector<u8>& data = sorted[i].second->data;
    // An empty vector may have a null data pointer, which memcpy must not get.
    if (!data.empty()) std::memcpy(b + d + start[i], data.data(), data.size());
  }
  return out;
}

// Returns the first exact match. The pointer goes into the members vector, so adding or removing
// members can invalidate it.
SarcMember* find_member(SarcArchive& archive, std::string_view name) {
  for (SarcMember& m : archive.members)
    if (m.name == name) return &m;
  return nullptr;
}
}  // namespace ks::mods
