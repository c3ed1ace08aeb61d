#include "mods/yaz0.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace ks::mods {
namespace {
constexpr size_t kHeader = 16;
constexpr u32 kMaxDistance = 4096;
constexpr u32 kMaxLength = 273;
constexpr int kMaxCandidates = 48;

inline u32 hash3(const u8* p) {
  const u32 v = u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
  return (v * 0x9E3779B1u) >> 16;
}

// Equal bytes of a and b, at most limit; both ranges lie inside the input.
inline u32 match_length(const u8* a, const u8* b, u32 limit) {
  u32 k = 0;
  while (k + 8 <= limit) {
    u64 x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (const u64 diff = x ^ y) return k + static_cast<u32>(__builtin_ctzll(diff) >> 3);
    k += 8;
  }
  while (k < limit && a[k] == b[k]) ++k;
  return k;
}
}  // namespace

bool is_yaz0(std::span<const u8> in) { return in.size() >= kHeader && std::memcmp(in.data(), "Yaz0", 4) == 0; }

u32 yaz0_decoded_size(std::span<const u8> in) { return is_yaz0(in) ? read_be32(in.data() + 4) : 0; }

std::vector<u8> yaz0_decompress(std::span<const u8> in) {
  if (!is_yaz0(in)) return {in.begin(), in.end()};
  const u64 size = read_be32(in.data() + 4);
  // A tiny damaged file may announce 4 GiB: reserve only what the input can produce.
  const u64 producible = u64(in.size()) * 88 + 273;
  std::vector<u8> out(static_cast<size_t>(std::min(size + 272, producible)));
  const u8* src = in.data();
  const size_t end = in.size();
  size_t i = kHeader;
  size_t o = 0;
  while (o < size && i < end) {
    const u8 flags = src[i++];
    for (int bit = 7; bit >= 0 && o < size && i < end; --bit) {
      if (flags >> bit & 1) {
        if (o >= out.size()) out.resize(out.size() * 2 + 16);
        out[o++] = src[i++];
        continue;
      }
      if (i + 1 >= end) goto done;
      const u8 b0 = src[i], b1 = src[i + 1];
      i += 2;
      const size_t distance = (size_t(b0 & 0x0F) << 8 | b1) + 1;
      size_t length;
      if (b0 >> 4) {
        length = (b0 >> 4) + 2;
      } else if (i < end) {
        length = size_t(src[i++]) + 0x12;
      } else {
        length = 0x12;  // the third byte is missing
      }
      if (distance > o) goto done;
      if (o + length > out.size()) out.resize(std::max(out.size() * 2, o + length));
      u8* dst = out.data() + o;
      const u8* from = dst - distance;
      if (distance >= length) {
        std::memcpy(dst, from, length);
      } else {
        for (size_t k = 0; k < length; ++k) dst[k] = from[k];
      }
      o += length;
    }
  }
done:
  out.resize(o);
  return out;
}

// The encoder's tables, kept across calls: the chain holds the last kChainSize positions, as
// many as a match can reach back and more, so its size does not follow the input.
constexpr size_t kChainSize = 8192;
static_assert(kChainSize > kMaxDistance && (kChainSize & (kChainSize - 1)) == 0);
struct EncoderTables {
  s32 head[65536];
  s32 chain[kChainSize];
  std::vector<u8> out;  // worst-case room for the output, its pages touched once
};
thread_local std::unique_ptr<EncoderTables> g_tables;

std::vector<u8> yaz0_compress(std::span<const u8> in) {
  const size_t n = in.size();
  if (n == 0) {
    std::vector<u8> out(kHeader);
    std::memcpy(out.data(), "Yaz0", 4);
    return out;
  }
  if (!g_tables) g_tables = std::make_unique<EncoderTables>();
  EncoderTables& t = *g_tables;
  // Worst case: every byte a literal, one flag byte per eight.
  const size_t worst = kHeader + n + (n + 7) / 8;
  // The kept room serves a typical archive; a larger one gets room of its own for this call
  // only, as the threads that rebuild archives live as long as the game.
  std::unique_ptr<u8[]> once;
  u8* dst;
  if (worst <= kYaz0KeptRoom) {
    // The old room goes first and the new one is exactly this size: growing the old one
    // could double it past the bound.
    if (t.out.size() < worst) {
      std::vector<u8>().swap(t.out);
      t.out.resize(worst);
    }
    dst = t.out.data();
  } else {
    once = std::make_unique_for_overwrite<u8[]>(worst);
    dst = once.get();
  }
  std::fill(std::begin(t.head), std::end(t.head), -1);
  // A chain link is followed only while it lies within reach, and a slot is only reused by a
  // position beyond reach of the one it held: no slot needs clearing between calls.
  s32* head = t.head;
  s32* chain = t.chain;
  const u8* src = in.data();
  auto insert = [&](size_t p) {
    if (p + 2 >= n) return;
    const u32 h = hash3(src + p);
    chain[p & (kChainSize - 1)] = head[h];
    head[h] = static_cast<s32>(p);
  };
  std::memcpy(dst, "Yaz0", 4);
  write_be32(dst + 4, static_cast<u32>(n));
  std::memset(dst + 8, 0, 8);
  size_t o = kHeader;
  size_t pos = 0;
  while (pos < n) {
    const size_t flag_at = o++;
    u8 flags = 0;
    for (int chunk = 0; chunk < 8 && pos < n; ++chunk) {
      const size_t remaining = n - pos;
      u32 best = 0, best_distance = 0;
      if (remaining >= 3) {
        const u32 limit = static_cast<u32>(std::min<size_t>(remaining, kMaxLength));
        s32 cand = head[hash3(src + pos)];
        for (int tried = 0; cand >= 0 && pos - size_t(cand) <= kMaxDistance && tried < kMaxCandidates; ++tried) {
          const u32 len = match_length(src + cand, src + pos, limit);
          if (len > best) {
            best = len;
            best_distance = static_cast<u32>(pos - size_t(cand));
            if (best == limit) break;
          }
          cand = chain[size_t(cand) & (kChainSize - 1)];
        }
      }
      if (best >= 3) {
        const u32 d = best_distance - 1;
        if (best < 18) {
          dst[o++] = static_cast<u8>((best - 2) << 4 | d >> 8);
          dst[o++] = static_cast<u8>(d);
        } else {
          dst[o++] = static_cast<u8>(d >> 8);
          dst[o++] = static_cast<u8>(d);
          dst[o++] = static_cast<u8>(best - 18);
        }
        for (size_t p = pos; p < pos + best; ++p) insert(p);
        pos += best;
      } else {
        dst[o++] = src[pos];
        flags |= static_cast<u8>(0x80 >> chunk);
        insert(pos);
        ++pos;
      }
    }
    dst[flag_at] = flags;
  }
  return std::vector<u8>(dst, dst + o);
}

size_t yaz0_kept_room() { return g_tables ? g_tables->out.capacity() : 0; }
}  // namespace ks::mods
