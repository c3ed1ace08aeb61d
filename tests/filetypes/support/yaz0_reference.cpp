// The Yaz0 encoder as it was before its match finder was sped up, kept unchanged as the
// oracle that the fast encoder's bytes are compared with.
#include "yaz0_reference.h"

#include <algorithm>
#include <cstring>

namespace yaz0_reference {
namespace {
// Compresses a buffer into Yaz0 using a sliding window, a three-byte hash and chains of earlier
// positions. The main loop inserts each position, searches its chain and puts off a match by one
// byte when the next position has a longer one. Encoder gathers eight chunks behind one flag byte,
// while the loop slides and refills the window.
constexpr int kWindow = Yaz0Work::windowSize;
constexpr int kMaxDistance = 4096;
constexpr int kMaxLength = 273;
constexpr int kSlideAt = 7918;

// The encoder state of one call; positions are window offsets.
struct Encoder {
  Yaz0Work& w;
  const uint8_t* input;
  uint32_t size;
  uint8_t* out;
  uint32_t outLen = 0;
  uint32_t h = 0;
  uint8_t flags = 0;
  int chunkCount = 0;
  // Eight chunks of at most three bytes each.
  uint8_t group[24]{};
  int groupLen = 0;

  // Positions must go in once each and in order: h rolls on by one byte per call, and its 15 bits
  // depend only on bytes x to x + 2.
  int32_t insert(int32_t x) {
    h = ((h & 0x3FF) << 5) ^ w.window[x + 2];
    const int32_t cand = w.heads[h];
    w.prev[x & 0xFFF] = cand;
    w.heads[h] = x;
    return cand;
  }

  // Longest match at q starting from candidate c; returns the length (>= 3 is a match).
  int search(int32_t q, int cap, int32_t c, int& distance) const {
    int best = 2;
    if (c == -1 || q - c > kMaxDistance) return best;
    // For q = 5000 the chain walk ends at 904 or below, though the first candidate may lie the
    // full 4096 back.
    const int32_t limit = q >= kMaxDistance + 1 ? q - kMaxDistance : -1;
    const uint8_t* win = w.window;
    for (int n = 0; n < kMaxDistance; ++n) {
      // A candidate that differs at index best cannot be longer, so it is rejected before the full
      // comparison.
      if (win[c] == win[q] && win[c + 1] == win[q + 1] && win[c + best] == win[q + best]) {
        int len = 0;
        while (len < kMaxLength && win[c + len] == win[q + len]) ++len;
        if (len == kMaxLength) {
          if (best <= kMaxLength - 1) {
            distance = q - c;
            best = std::min(cap, kMaxLength);
          }
          break;
        }
        if (len > best) {
          distance = q - c;
          // The comparison can run past the loaded bytes; cap cuts the length back.
          best = std::min(len, cap);
        }
      }
      c = w.prev[c & 0xFFF];
      if (c <= limit) break;
    }
    return best;
  }

  void pushChunk(bool literal) {
    flags = static_cast<uint8_t>((flags << 1) | (literal ? 1 : 0));
    if (++chunkCount == 8) {
      out[outLen++] = flags;
      std::memcpy(out + outLen, group, groupLen);
      outLen += groupLen;
      flags = 0;
      chunkCount = 0;
      groupLen = 0;
    }
  }
  void literal(uint8_t b) {
    group[groupLen++] = b;
    pushChunk(true);
  }
  // Length 5 at distance 300 gives d = 0x12B and the bytes 31 2B; length 20 gives 01 2B 02. A zero
  // top nibble marks the three-byte form.
  void match(int length, int distance) {
    const int d = distance - 1;
    if (length <= 17) {
      group[groupLen++] = static_cast<uint8_t>(((length - 2) << 4) | (d >> 8));
      group[groupLen++] = static_cast<uint8_t>(d & 0xFF);
    } else {
      group[groupLen++] = static_cast<uint8_t>(d >> 8);
      group[groupLen++] = static_cast<uint8_t>(d & 0xFF);
      group[groupLen++] = static_cast<uint8_t>(length - 18);
    }
    pushChunk(false);
  }
  void finish() {
    // Moves a partial group's bits to the top. After a multiple of eight chunks it writes a lone
    // zero flag byte.
    out[outLen++] = static_cast<uint8_t>(flags << (8 - chunkCount));
    std::memcpy(out + outLen, group, groupLen);
    outLen += groupLen;
  }
};
}  // namespace

// Input that yields only literals needs 17 + count + count / 8 bytes in out.
uint32_t referenceYaz0Encode(uint8_t* out, const uint8_t* in, uint32_t count, Yaz0Work& work) {
  std::memcpy(out, "Yaz0", 4);
  out[4] = uint8_t(count >> 24), out[5] = uint8_t(count >> 16), out[6] = uint8_t(count >> 8), out[7] = uint8_t(count);
  std::memset(out + 8, 0, 8);
  std::memset(work.window, 0, sizeof(work.window));
  std::fill(std::begin(work.heads), std::end(work.heads), -1);
  std::fill(std::begin(work.prev), std::end(work.prev), -1);

  Encoder e{work, in, count, out, 0, 0, 0, 0, {}, 0};
  e.outLen = 16;
  if (count == 0) {
    out[e.outLen++] = 0;
    return e.outLen;
  }
  uint32_t loaded = std::min<uint32_t>(count, kWindow);
  std::memcpy(work.window, in, loaded);
  int32_t p = 0;
  int64_t avail = loaded;
  // Seeds the hash with two bytes; insert(0) adds the third.
  e.h = (uint32_t(work.window[0]) << 5) ^ work.window[1];
  bool pending = false;
  int32_t pendingCand = -1;

  auto insertRange = [&](int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) e.insert(x);
  };

  while (true) {
    int32_t cand;
    if (pending) {
      cand = pendingCand;
      pending = false;
    } else {
      cand = e.insert(p);
    }
    int distance = 0;
    const int best = e.search(p, int(std::min<int64_t>(avail, kMaxLength)), cand, distance);
    if (best <= 2) {
      e.literal(work.window[p]);
      p += 1;
      avail -= 1;
    } else if (best == kMaxLength) {
      e.match(best, distance);
      insertRange(p + 1, p + best);
      p += best;
      avail -= best;
    } else {
      const int32_t nextCand = e.insert(p + 1);
      int nextDistance = 0;
      const int nextBest =
          e.search(p + 1, int(std::min<int64_t>(avail - 1, kMaxLength)), nextCand, nextDistance);
      avail -= 1;
      if (nextBest > best) {
        e.literal(work.window[p]);
        p += 1;
        // The new p is already in the tables, so its candidate is kept; a second insert would
        // chain it to itself.
        pending = true;
        pendingCand = nextCand;
      } else {
        e.match(best, distance);
        insertRange(p + 2, p + best);
        p += best;
        avail -= best - 1;
      }
    }

    // More than 274 bytes leave room for a full-length search at p + 1.
    if (avail > 274) continue;
    if (p >= kSlideAt) {
      // Keeps 4096 bytes of history. With p = 7918, d is 3822: position 4000 becomes 178 and those
      // below 3822 become -1.
      const int32_t d = p - 4096;
      std::memmove(work.window, work.window + d, size_t(kWindow - d));
      const uint32_t copy = std::min<uint32_t>(uint32_t(d), count - loaded);
      std::memcpy(work.window + kWindow - d, in + loaded, copy);
      for (int32_t& v : work.heads) v = v < d ? -1 : v - d;
      for (int32_t& v : work.prev) v = v < d ? -1 : v - d;
      // The saved candidate lives outside the tables and must move with them.
      if (pending) pendingCand = pendingCand < d ? -1 : pendingCand - d;
      loaded += copy;
      avail += copy;
      p = 4096;
    }
    if (avail < 1) break;
  }
  e.finish();
  return e.outLen;
}

}  // namespace yaz0_reference
