#include "filetypes/yaz0.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"

namespace {
constexpr const char* kUnit = __FILE__;
constexpr int kWindow = Yaz0Work::windowSize;
constexpr int kMaxDistance = 4096;
constexpr int kMaxLength = 273;
constexpr int kSlideAt = 7918;

void logYaz0(YAZ0Error err, int line) {
  FileTypes::detail::logEncountered("YAZ0Error", yaz0ErrorName(err), line, kUnit);
}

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
  uint8_t group[24]{};
  int groupLen = 0;
  // The heads hold window offsets plus shift, the sum of the slides since they were last
  // rebased, so a slide adds to shift instead of rewriting all 32768 of them. A head below
  // shift is an offset that slid out of the window: negative, as the "none" of -1 is. The
  // 4096 chain links are rebased at each slide, which keeps the walk free of the shift.
  int32_t shift = 0;
  // Each chain link's slot (its entry in prev masked to 12 bits): the walk steps from slot
  // to slot, which keeps the mask off its chain of dependent loads. Where a link is -1 its
  // slot is never read.
  uint16_t prevSlot[4096]{};

  int32_t insert(int32_t x) {
    h = ((h & 0x3FF) << 5) ^ w.window[x + 2];
    const int32_t cand = w.heads[h] - shift;
    w.prev[x & 0xFFF] = cand < 0 ? -1 : cand;
    prevSlot[x & 0xFFF] = static_cast<uint16_t>(cand & 0xFFF);
    w.heads[h] = x + shift;
    return cand;
  }

  // Moves the chains by d bytes; heads that left the window become -1 when the shift is
  // folded in, long before it could overflow.
  void slide(int32_t d) {
    for (int i = 0; i < 4096; ++i) {
      int32_t& v = w.prev[i];
      v = v < d ? -1 : v - d;
      prevSlot[i] = static_cast<uint16_t>(v & 0xFFF);
    }
    shift += d;
    if (shift < (1 << 30)) return;
    for (int32_t& v : w.heads) v = v < shift ? -1 : v - shift;
    shift = 0;
  }

  // Longest match at q starting from candidate c; returns the length (>= 3 is a match).
  // Walks the chain nearest first. A candidate can only change the answer when it agrees
  // with q on every byte up to the best length so far, so its length is measured only when
  // the first 8 bytes and the 8 bytes that end there agree (masked while the best is short).
  // With floor above 2 only a match longer than floor is sought: while none is found the
  // answer is at most floor, and the first one found is the first a search from 2 would
  // take, so from there both searches go alike.
  int search(int32_t q, int cap, int32_t c, int& distance, int floor = 2) const {
    int best = floor;
    if (c < 0 || q - c > kMaxDistance) return best;
    const int32_t limit = q >= kMaxDistance + 1 ? q - kMaxDistance : -1;
    const uint8_t* win = w.window;
    const uint8_t* at = win + q;
    const uint64_t head = load64(at);
    uint64_t headMask, tail = 0, tailMask = 0;
    int tailAt = 0;
    // The masks that ask a candidate for one byte past the best so far.
    const auto aimPast = [&] {
      if (best < 8) {
        headMask = best == 7 ? ~uint64_t(0) : (uint64_t(1) << (8 * (best + 1))) - 1;
      } else {
        headMask = tailMask = ~uint64_t(0);
        tailAt = best - 7;
        tail = load64(at + tailAt);
      }
    };
    aimPast();
    uint32_t slot = uint32_t(c) & 0xFFF;
    for (int n = 0; n < kMaxDistance; ++n) {
      const uint8_t* from = win + c;
      if ((((load64(from) ^ head) & headMask) | ((load64(from + tailAt) ^ tail) & tailMask)) == 0) {
        const int len = matchLength(from, at);
        if (len == kMaxLength) {
          if (best <= kMaxLength - 1) {
            distance = q - c;
            best = std::min(cap, kMaxLength);
          }
          break;
        }
        if (len > best) {
          distance = q - c;
          best = std::min(len, cap);
          aimPast();
        }
      }
      c = w.prev[slot];
      slot = prevSlot[slot];
      if (c <= limit) break;
    }
    return best;
  }

  static uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  // Equal bytes at a and b, at most kMaxLength; reads stay within kMaxLength of both.
  static int matchLength(const uint8_t* a, const uint8_t* b) {
    int k = 0;
    for (; k + 8 <= kMaxLength; k += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (const uint64_t diff = x ^ y) return k + (__builtin_ctzll(diff) >> 3);
    }
    while (k < kMaxLength && a[k] == b[k]) ++k;
    return k;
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
    out[outLen++] = static_cast<uint8_t>(flags << (8 - chunkCount));
    std::memcpy(out + outLen, group, groupLen);
    outLen += groupLen;
  }
};
}  // namespace

const char* yaz0ErrorName(YAZ0Error err) {
  switch (err) {
    case YAZ0Error::NONE: return "NONE";
    case YAZ0Error::NOT_YAZ0: return "NOT_YAZ0";
    case YAZ0Error::REACHED_EOF: return "REACHED_EOF";
  }
  return "UNKNOWN";
}

YAZ0Error readYaz0Header(std::istream& in, Yaz0Header& header) {
  if (!in.read(header.magic, 4)) {
    logYaz0(YAZ0Error::REACHED_EOF, __LINE__);
    return YAZ0Error::REACHED_EOF;
  }
  if (std::memcmp(header.magic, "Yaz0", 4) != 0) {
    logYaz0(YAZ0Error::NOT_YAZ0, __LINE__);
    return YAZ0Error::NOT_YAZ0;
  }
  if (!FileTypes::detail::readBe(in, header.uncompressedSize) || !in.read(header.reserved, 8)) {
    logYaz0(YAZ0Error::REACHED_EOF, __LINE__);
    return YAZ0Error::REACHED_EOF;
  }
  return YAZ0Error::NONE;
}

YAZ0Error yaz0DecodeBuffer(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size < 16) return size >= 4 && std::memcmp(in, "Yaz0", 4) != 0 ? YAZ0Error::NOT_YAZ0 : YAZ0Error::REACHED_EOF;
  if (std::memcmp(in, "Yaz0", 4) != 0) return YAZ0Error::NOT_YAZ0;
  const uint32_t total = FileTypes::detail::be32(in + 4);
  // A chunk of at most 3 bytes yields at most 273 bytes, so a stated size beyond that bound
  // cannot be reached by these bytes: reject it before allocating.
  if (uint64_t(total) > uint64_t(size - 16) * 91 + 273) return YAZ0Error::REACHED_EOF;
  out.resize(total);
  uint8_t* dst = out.data();
  size_t src = 16, pos = 0;
  uint8_t flags = 0;
  int bitsLeft = 0;
  while (pos < total) {
    if (bitsLeft == 0) {
      if (src >= size) return out.clear(), YAZ0Error::REACHED_EOF;
      flags = in[src++];
      bitsLeft = 8;
    }
    if (flags & 0x80) {
      if (src >= size) return out.clear(), YAZ0Error::REACHED_EOF;
      dst[pos++] = in[src++];
    } else {
      if (src + 2 > size) return out.clear(), YAZ0Error::REACHED_EOF;
      const uint8_t b0 = in[src], b1 = in[src + 1];
      src += 2;
      const size_t distance = ((size_t(b0 & 0x0F) << 8) | b1) + 1;
      size_t length;
      if ((b0 >> 4) == 0) {
        if (src >= size) return out.clear(), YAZ0Error::REACHED_EOF;
        length = size_t(in[src++]) + 18;
      } else {
        length = size_t(b0 >> 4) + 2;
      }
      if (distance > pos) return out.clear(), YAZ0Error::REACHED_EOF;
      length = std::min(length, size_t(total) - pos);
      const uint8_t* from = dst + pos - distance;
      uint8_t* to = dst + pos;
      if (distance >= 32) {
        size_t i = 0;
        for (; i + 32 <= length; i += 32) std::memcpy(to + i, from + i, 32);
        std::memcpy(to + i, from + i, length - i);
      } else {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
      }
      pos += length;
    }
    flags <<= 1;
    --bitsLeft;
  }
  return YAZ0Error::NONE;
}

YAZ0Error yaz0Decode(std::stringstream& in, std::ostream& out) {
  Yaz0Header header;
  in.seekg(0);
  if (const YAZ0Error err = readYaz0Header(in, header); err != YAZ0Error::NONE) {
    FileTypes::detail::logPassedOn(__LINE__, kUnit);
    return err;
  }
  const auto view = in.view();
  std::vector<uint8_t> decoded;
  const YAZ0Error err =
      yaz0DecodeBuffer(reinterpret_cast<const uint8_t*>(view.data()), view.size(), decoded);
  if (err != YAZ0Error::NONE) {
    // The data ends before the stated size: nothing is written, so no half file goes on.
    logYaz0(err, __LINE__);
    return err;
  }
  out.write(reinterpret_cast<const char*>(decoded.data()), std::streamsize(decoded.size()));
  return YAZ0Error::NONE;
}

uint32_t yaz0EncodeBuffer(uint8_t* out, const uint8_t* in, uint32_t count, Yaz0Work& work) {
  std::memcpy(out, "Yaz0", 4);
  FileTypes::detail::putBe32(out + 4, count);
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
  e.h = (uint32_t(work.window[0]) << 5) ^ work.window[1];
  bool pending = false;
  int32_t pendingCand = -1;

  auto insertRange = [&](int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) e.insert(x);
  };

  // The lazy step's search at p + 1, reused when p + 1 is searched next with nothing changed.
  bool memo = false;
  int memoBest = 0, memoDistance = 0;

  while (true) {
    int32_t cand;
    if (pending) {
      cand = pendingCand;
      pending = false;
    } else {
      cand = e.insert(p);
    }
    int distance = 0;
    int best;
    if (memo) {
      best = memoBest;
      distance = memoDistance;
      memo = false;
    } else {
      best = e.search(p, int(std::min<int64_t>(avail, kMaxLength)), cand, distance);
    }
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
      // Only a longer match at p + 1 changes the step, so the search there seeks only that.
      const int nextBest =
          e.search(p + 1, int(std::min<int64_t>(avail - 1, kMaxLength)), nextCand, nextDistance, best);
      avail -= 1;
      if (nextBest > best) {
        e.literal(work.window[p]);
        p += 1;
        pending = true;
        pendingCand = nextCand;
        memo = true;
        memoBest = nextBest;
        memoDistance = nextDistance;
      } else {
        e.match(best, distance);
        insertRange(p + 2, p + best);
        p += best;
        avail -= best - 1;
      }
    }

    if (avail > 274) continue;
    if (p >= kSlideAt) {
      const int32_t d = p - 4096;
      std::memmove(work.window, work.window + d, size_t(kWindow - d));
      const uint32_t copy = std::min<uint32_t>(uint32_t(d), count - loaded);
      std::memcpy(work.window + kWindow - d, in + loaded, copy);
      e.slide(d);
      if (pending) pendingCand = pendingCand < d ? -1 : pendingCand - d;
      memo = false;  // the shifted chains may answer differently
      loaded += copy;
      avail += copy;
      p = 4096;
    }
    if (avail < 1) break;
  }
  e.finish();
  return e.outLen;
}

YAZ0Error yaz0Encode(std::stringstream& in, std::ostream& out) {
  const auto view = in.view();
  const auto count = static_cast<uint32_t>(view.size());
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> buffer(yaz0WorstCase(count));
  const uint32_t len =
      yaz0EncodeBuffer(buffer.data(), reinterpret_cast<const uint8_t*>(view.data()), count, *work);
  out.write(reinterpret_cast<const char*>(buffer.data()), len);
  return YAZ0Error::NONE;
}
