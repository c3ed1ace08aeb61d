/*
 * Converts the indices of one draw and remembers the result. LatteIndexConv_Decode drives the
 * work: it searches the cache, cuts the count to readable memory, reserves renderer space, fills
 * it by generating, expanding, swapping or copying, flushes it and records the allocation in the
 * entry with the lowest stamp. The cache holds those allocations and gives them back on eviction
 * or invalidation. A hit does not look at the source data again, so changed index memory must be
 * reported through the invalidate calls. The shared state has no lock, so callers must keep to one
 * thread.
 */
#include "latte/index_conversion.h"

#include <immintrin.h>

#include <cstring>

#include "core/guest_memory.h"
#include "host/cpu_features.h"
#include "host/lib_support.h"
#include "latte/draw_stats.h"
#include "latte/gpu_registers.h"

namespace {
constexpr u32 VGT_MULTI_PRIM_IB_RESET_INDX = 0xA103;

// The source, count, mode, type and restart index together form the key; maxIndex, renderType,
// outputCount and allocation are the remembered answer. A null source marks an empty slot, which
// can neither be hit nor released.
struct LatteIndexConvCacheEntry {
  const void* source;
  u32 count;
  u32 mode;
  u32 type;
  u64 stamp;
  u32 maxIndex;
  u32 renderType;
  u32 outputCount;
  IndexAllocation allocation;
  u32 restart;  // the restart index the maximum skipped (big-endian data only)
};

struct IndexConvState {
  LatteIndexConvCacheEntry cache[8]{};
  u64 stamp_counter = 0;
  LatteIndexKernel kernel = LatteIndexKernel::Auto;
  bool logged_unreadable = false;
};
IndexConvState& ic() {
  static IndexConvState s;
  return s;
}

// Stamps only grow, and a hit takes a new one as well as an insertion, so a lower stamp means a
// longer time since use.
u64 next_stamp() { return ic().stamp_counter++; }

u16 bswap16(u16 v) { return __builtin_bswap16(v); }
u32 bswap32(u32 v) { return __builtin_bswap32(v); }

// Copying through memcpy keeps the read valid when the guest's index buffer is not aligned to the
// index size.
template <typename T>
T load(const u8* p, u32 i) {
  T v;
  std::memcpy(&v, p + sizeof(T) * i, sizeof(T));
  return v;
}

template <typename T>
T swapped(T v) {
  if constexpr (sizeof(T) == 2)
    return bswap16(v);
  else
    return bswap32(v);
}

// Two indices per iteration and a last odd one.
template <typename T>
u32 scalar_swap(const u8* src, T* dst, u32 n) {
  // Two separate maxima keep the pair's comparisons independent of each other; they are merged at
  // the end. With n = 0 the result is 0.
  u32 m0 = 0, m1 = 0, i = 0;
  for (; i + 2 <= n; i += 2) {
    const T a = swapped(load<T>(src, i)), b = swapped(load<T>(src, i + 1));
    dst[i] = a;
    dst[i + 1] = b;
    m0 = std::max<u32>(m0, a);
    m1 = std::max<u32>(m1, b);
  }
  if (i < n) {
    dst[i] = swapped(load<T>(src, i));
    m0 = std::max<u32>(m0, dst[i]);
  }
  return std::max(m0, m1);
}

// The indices a vector loop left over, swapped one at a time into the running maximum.
template <typename T>
u32 swap_tail(const u8* src, T* dst, u32 i, u32 n, u32 max) {
  for (; i < n; ++i) {
    dst[i] = swapped(load<T>(src, i));
    max = std::max<u32>(max, dst[i]);
  }
  return max;
}

// Needs SSSE3 for the byte shuffle and SSE4.1 for the unsigned 16-bit maximum and minpos, so
// kernel_for checks both before choosing it. The source may be unaligned, but the aligned store
// requires dst on a 16-byte boundary.
__attribute__((target("ssse3,sse4.1"))) u32 sse_u16(const u8* src, u16* dst, u32 n) {
  const __m128i shuffle = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  __m128i m0 = _mm_setzero_si128(), m1 = m0, m2 = m0, m3 = m0;
  u32 i = 0;
#define KS_STEP(k, m)                                                                                     \
  do {                                                                                                    \
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * (k))), shuffle); \
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + (k)), v);                                            \
    m = _mm_max_epu16(m, v);                                                                              \
  } while (0)
  // Four registers of 8 indices per pass, each with its own maximum. For n = 45 this loop takes
  // 32, the next one 8, and swap_tail the last 5.
  for (; i + 32 <= n; i += 32) {
    KS_STEP(i, m0);
    KS_STEP(i + 8, m1);
    KS_STEP(i + 16, m2);
    KS_STEP(i + 24, m3);
  }
  for (; i + 8 <= n; i += 8) KS_STEP(i, m0);
#undef KS_STEP
  __m128i m = _mm_max_epu16(_mm_max_epu16(m0, m1), _mm_max_epu16(m2, m3));
  // Horizontal maximum: minpos of the complement finds it.
  m = _mm_xor_si128(m, _mm_set1_epi32(-1));
  // The smallest complement belongs to the largest index: a maximum of 0x0123 becomes 0xFEDC, and
  // 0xFFFF - 0xFEDC gives 0x0123 back. The mask drops the position that minpos returns above the
  // low 16 bits.
  return swap_tail(src, dst, i, n, 0xFFFF - static_cast<u32>(_mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xFFFF));
}

template <typename T>
__attribute__((target("avx2"))) __m256i avx2_max(__m256i a, __m256i b) {
  if constexpr (sizeof(T) == 2)
    return _mm256_max_epu16(a, b);
  else
    return _mm256_max_epu32(a, b);
}

// One body serves both widths: 16 lanes for u16 and 8 for u32. The aligned 256-bit store requires
// dst on a 32-byte boundary, and whole-register steps from there keep it aligned.
template <typename T>
__attribute__((target("avx2"))) u32 avx2_swap(const u8* src, T* dst, u32 n) {
  constexpr u32 lanes = 32 / sizeof(T);
  // The AVX2 byte shuffle works inside each 128-bit half separately, so the 16-byte pattern
  // appears twice.
  const __m256i shuffle =
      sizeof(T) == 2 ? _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14)
                     : _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                        11, 10, 9, 8, 15, 14, 13, 12);
  __m256i m0 = _mm256_setzero_si256(), m1 = m0, m2 = m0, m3 = m0;
  u32 i = 0;
#define KS_STEP(k, m)                                                                                          \
  do {                                                                                                         \
    const __m256i v = _mm256_shuffle_epi8(                                                                     \
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + sizeof(T) * (k))), shuffle);                 \
    _mm256_store_si256(reinterpret_cast<__m256i*>(dst + (k)), v);                                              \
    m = avx2_max<T>(m, v);                                                                                     \
  } while (0)
  for (; i + 4 * lanes <= n; i += 4 * lanes) {
    KS_STEP(i, m0);
    KS_STEP(i + lanes, m1);
    KS_STEP(i + 2 * lanes, m2);
    KS_STEP(i + 3 * lanes, m3);
  }
  for (; i + lanes <= n; i += lanes) KS_STEP(i, m0);
#undef KS_STEP
  const __m256i m = avx2_max<T>(avx2_max<T>(m0, m1), avx2_max<T>(m2, m3));
  __m128i h;
  u32 max;
  if constexpr (sizeof(T) == 2) {
    // Minpos exists only for 128 bits, so the upper half is folded onto the lower one before the
    // complement trick is applied.
    h = _mm_max_epu16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_xor_si128(h, _mm_set1_epi32(-1));
    max = 0xFFFF - static_cast<u32>(_mm_cvtsi128_si32(_mm_minpos_epu16(h)) & 0xFFFF);
  } else {
    // Eight lanes fold to one in three steps: upper half onto lower, then the 64-bit pairs
    // exchanged, then neighbouring lanes exchanged. After the last step each lane holds the
    // maximum, so reading lane 0 is enough.
    h = _mm_max_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    max = static_cast<u32>(_mm_cvtsi128_si32(h));
  }
  return swap_tail(src, dst, i, n, max);
}

// A forced kernel is returned without looking at the CPU, so whoever forces one must first ask
// LatteIndexConv_KernelAvailable. `wide` means 32-bit indices, for which Auto goes from AVX2
// straight to scalar.
LatteIndexKernel kernel_for(bool wide) {
  LatteIndexKernel k = ic().kernel;
  if (k != LatteIndexKernel::Auto) return k;
  if (g_hostCpuFeatures.avx2) return LatteIndexKernel::Avx2;
  if (!wide && g_hostCpuFeatures.sse41 && g_hostCpuFeatures.ssse3) return LatteIndexKernel::Sse;
  return LatteIndexKernel::Scalar;
}

// A width of 0 stands for AUTO, which has no source data to read; LatteIndexConv_Decode relies on
// this to skip the readability check.
u32 width_of(LatteIndexType t) {
  switch (t) {
    case LatteIndexType::U16_LE:
    case LatteIndexType::U16_BE: return 2;
    case LatteIndexType::U32_LE:
    case LatteIndexType::U32_BE: return 4;
    default: return 0;
  }
}
bool big_endian(LatteIndexType t) { return t == LatteIndexType::U16_BE || t == LatteIndexType::U32_BE; }

// Reads index i of the source: big-endian rows swap, little-endian ones are taken as they are.
template <typename T, bool Swap>
T index_at(const u8* src, u32 i) {
  const T v = load<T>(src, i);
  if constexpr (Swap)
    return swapped(v);
  else
    return v;
}

// Writes the expanded list and returns the largest index emitted. Vertices that do not complete a
// quad are dropped: 10 QUADS indices give 2 quads and 12 outputs, and the last 2 are neither
// written nor counted in the maximum.
template <typename T, bool Swap>
u32 expand(LattePrimitiveMode mode, const u8* src, u32 count, T* dst) {
  u32 max = 0;
  auto put = [&](u32 k, T v) {
    dst[k] = v;
    max = std::max<u32>(max, v);
  };
  u32 k = 0;
  if (mode == LattePrimitiveMode::LINE_LOOP) {
    for (u32 i = 0; i < count; ++i) put(k++, index_at<T, Swap>(src, i));
    // Repeating the first index closes the loop, so source indices 7, 8, 9 come out as 7, 8, 9, 7.
    if (count) put(k++, index_at<T, Swap>(src, 0));
  } else if (mode == LattePrimitiveMode::QUADS) {
    for (u32 q = 0; q < count / 4; ++q) {
      const T i0 = index_at<T, Swap>(src, 4 * q), i1 = index_at<T, Swap>(src, 4 * q + 1),
              i2 = index_at<T, Swap>(src, 4 * q + 2), i3 = index_at<T, Swap>(src, 4 * q + 3);
      for (T v : {i0, i1, i2, i0, i2, i3}) put(k++, v);
    }
  } else {
    // The unsigned count - 2 would wrap for a count below 2. LatteIndexConv_Decode does not get
    // here with fewer than 4, because the output size is then 0 and it returns early.
    for (u32 q = 0; q < (count - 2) / 2; ++q) {
      const T a = index_at<T, Swap>(src, 2 * q), b = index_at<T, Swap>(src, 2 * q + 1),
              c = index_at<T, Swap>(src, 2 * q + 2), d = index_at<T, Swap>(src, 2 * q + 3);
      // Neighbouring quads share two vertices, so the source advances by 2. The second triangle
      // starts c, b rather than b, c to keep the winding of the first: 0, 1, 2, 3 becomes 0, 1, 2
      // and 2, 1, 3.
      for (T v : {a, b, c, c, b, d}) put(k++, v);
    }
  }
  return max;
}

// Produces the same patterns as expand, with the vertex number itself as the index. A QUAD_STRIP
// of 6 vertices gives 0, 1, 2, 2, 1, 3 and then 2, 3, 4, 4, 3, 5. T must be wide enough for count
// - 1, which the caller settles.
template <typename T>
void generate(LattePrimitiveMode mode, u32 count, T* dst) {
  u32 k = 0;
  if (mode == LattePrimitiveMode::LINE_LOOP) {
    for (u32 i = 0; i < count; ++i) dst[k++] = static_cast<T>(i);
    dst[k++] = 0;
  } else if (mode == LattePrimitiveMode::QUADS) {
    for (u32 q = 0; q < count / 4; ++q)
      for (u32 o : {0u, 1u, 2u, 0u, 2u, 3u}) dst[k++] = static_cast<T>(4 * q + o);
  } else {
    for (u32 q = 0; q < (count - 2) / 2; ++q)
      for (u32 o : {0u, 1u, 2u, 2u, 1u, 3u}) dst[k++] = static_cast<T>(2 * q + o);
  }
}

bool expanded(LattePrimitiveMode m) {
  return m == LattePrimitiveMode::LINE_LOOP || m == LattePrimitiveMode::QUADS || m == LattePrimitiveMode::QUAD_STRIP;
}

// Has to follow the same arithmetic as LatteIndexConv_GetOutputSize, which sizes the allocation in
// bytes; if the two drift apart, the draw covers more or fewer indices than were written. A
// QUAD_STRIP of 7 gives 5 / 2 = 2 quads, hence 12.
u32 output_count(LattePrimitiveMode mode, u32 count) {
  switch (mode) {
    case LattePrimitiveMode::LINE_LOOP: return count + 1;
    case LattePrimitiveMode::QUADS: return count / 4 * 6;
    case LattePrimitiveMode::QUAD_STRIP: return count < 4 ? 0 : (count - 2) / 2 * 6;
    default: return count;
  }
}

void release(LatteIndexConvCacheEntry& e) {
  if (e.source && g_renderer) g_renderer->ReleaseIndexSpace(e.allocation);
  e.allocation = {};
}
// The release comes first because it tests the source pointer; clearing that earlier would leave
// the renderer space held. The null source then prevents a second release.
void forget(LatteIndexConvCacheEntry& e) {
  release(e);
  e.source = nullptr;
  e.count = 0;
}

// Source indices that can be read: a range running out of committed memory is cut short.
u32 readable_count(const void* source, u32 count, u32 width) {
  const u8* p = static_cast<const u8*>(source);
  if (!ks::mem::is_guest_pointer(p)) return 0;
  // The product is formed in 64 bits and clamped, since 0x40000000 indices of 4 bytes would wrap
  // to 0 in 32 bits.
  const u64 bytes = std::min<u64>(static_cast<u64>(count) * width, 0xFFFFFFFFu);
  const u32 readable = ks::mem::readable_length(ks::mem::guest_address_of(p), static_cast<u32>(bytes));
  // Division rounds down to whole indices: 10 readable bytes of 4-byte indices yield 2. The
  // shortfall is logged once only, as the same draw may come back every frame.
  const u32 n = readable / width;
  if (n < count && !ic().logged_unreadable) {
    ic().logged_unreadable = true;
    lib_bridge::log_formatted(0, "GPU: index buffer at 0x{:08x} runs outside guest memory; {} of {} indices used",
                              ks::mem::guest_address_of(p), n, count);
  }
  return n;
}
}  // namespace

void LatteIndexConv_SetKernel(LatteIndexKernel kernel) { ic().kernel = kernel; }

bool LatteIndexConv_KernelAvailable(LatteIndexKernel k) {
  switch (k) {
    case LatteIndexKernel::Avx2: return g_hostCpuFeatures.avx2 != 0;
    case LatteIndexKernel::Sse: return g_hostCpuFeatures.sse41 && g_hostCpuFeatures.ssse3;
    default: return true;
  }
}

// Returns the largest swapped index, or 0 for n = 0. The kernels give equal results and differ
// only in speed and in the alignment they demand of dst.
u32 LatteIndexConv_SwapU16(const void* src, u16* dst, u32 n) {
  const u8* s = static_cast<const u8*>(src);
  switch (kernel_for(false)) {
    case LatteIndexKernel::Avx2: return avx2_swap(s, dst, n);
    case LatteIndexKernel::Sse: return sse_u16(s, dst, n);
    default: return scalar_swap(s, dst, n);
  }
}

u32 LatteIndexConv_SwapU32(const void* src, u32* dst, u32 n) {
  const u8* s = static_cast<const u8*>(src);
  // The 32-bit form has no SSE kernel.
  return kernel_for(true) == LatteIndexKernel::Avx2 ? avx2_swap(s, dst, n) : scalar_swap(s, dst, n);
}

// Bytes to reserve for the converted indices. Ten U16 QUADS indices need 10 / 4 * 6 * 2 = 24
// bytes. Zero tells LatteIndexConv_Decode that there is nothing to convert, which is how AUTO
// draws in the other modes stay non-indexed.
u32 LatteIndexConv_GetOutputSize(LattePrimitiveMode mode, LatteIndexType type, u32 count) {
  const u64 c = count;
  if (type == LatteIndexType::AUTO) {
    const u64 w = count <= 0xFFFF ? 2 : 4;
    switch (mode) {
      // The closing index counts towards the width choice, so 65534 vertices stay at 2 bytes each
      // and 65535 move to 4. LatteIndexConv_Decode makes the same test when it picks the type to
      // write, and the two must agree or the writes would overrun the space.
      case LattePrimitiveMode::LINE_LOOP: return static_cast<u32>((c + 1) * (c + 1 <= 0xFFFF ? 2 : 4));
      case LattePrimitiveMode::QUADS: return static_cast<u32>(c / 4 * 6 * w);
      case LattePrimitiveMode::QUAD_STRIP: return count < 4 ? 0 : static_cast<u32>((c - 2) / 2 * 6 * w);
      default: return 0;
    }
  }
  const u64 w = width_of(type);
  switch (mode) {
    case LattePrimitiveMode::LINE_LOOP: return static_cast<u32>((c + 1) * w);
    case LattePrimitiveMode::QUADS: return static_cast<u32>(c / 4 * 6 * w);
    case LattePrimitiveMode::QUAD_STRIP: return count < 4 ? 0 : static_cast<u32>((c - 2) / 2 * 6 * w);
    default: return static_cast<u32>(c * w);
  }
}

// Leaves `max` untouched for little-endian and AUTO types. If every index is the restart index, or
// count is 0, the result is 0. For 16-bit data only the low half of the restart value takes part
// in the comparison.
void LatteIndexConv_MaxIgnoringRestart(const void* source, LatteIndexType type, u32 count, u32 restart, u32& max) {
  if (type != LatteIndexType::U16_BE && type != LatteIndexType::U32_BE) return;
  const u8* p = static_cast<const u8*>(source);
  u32 m = 0;
  if (type == LatteIndexType::U16_BE) {
    for (u32 i = 0; i < count; ++i) {
      const u32 v = bswap16(load<u16>(p, i));
      if (v != (restart & 0xFFFF)) m = std::max(m, v);
    }
  } else {
    for (u32 i = 0; i < count; ++i) {
      const u32 v = bswap32(load<u32>(p, i));
      if (v != restart) m = std::max(m, v);
    }
  }
  max = m;
}

void LatteIndexConv_Decode(const void* source, LatteIndexType type, u32 count, LattePrimitiveMode mode, u32& maxIndex,
                           RenderIndexType& renderType, u32& outputCount, IndexAllocation& allocation) {
  IndexConvState& s = ic();
  // The maximum of big-endian data leaves the restart index out: a hit needs the same one.
  const u32 restart = g_latte_registers.registers[VGT_MULTI_PRIM_IB_RESET_INDX];
  // Little-endian and AUTO results do not depend on the restart register, so they share the key 0
  // and keep hitting when the register changes.
  const u32 restartKey = big_endian(type) ? restart : 0;
  // The comparison uses the count asked for, not the readable one, so a draw that was cut short
  // also hits when repeated.
  for (LatteIndexConvCacheEntry& e : s.cache) {
    if (e.source == source && e.source && e.count == count && e.mode == static_cast<u32>(mode) &&
        e.type == static_cast<u32>(type) && e.restart == restartKey) {
      maxIndex = e.maxIndex;
      renderType = static_cast<RenderIndexType>(e.renderType);
      outputCount = e.outputCount;
      allocation = e.allocation;
      e.stamp = next_stamp();
      return;
    }
  }
  outputCount = 0;
  const u32 width = width_of(type);
  renderType = type == LatteIndexType::AUTO ? RenderIndexType::NONE
               : width == 2                 ? RenderIndexType::U16
                                            : RenderIndexType::U32;
  // Indices past the readable part of guest memory are not drawn.
  const u32 n = width ? readable_count(source, count, width) : count;
  const u32 size = LatteIndexConv_GetOutputSize(mode, type, n);
  // Nothing is reserved or cached on this path. For an AUTO draw in a mode that needs no
  // expansion, 100 vertices give outputCount 100, maxIndex 99 and no index type.
  if (size == 0 || !g_renderer) {
    outputCount = n;
    maxIndex = n ? n - 1 : 0;
    renderType = RenderIndexType::NONE;
    allocation = {};
    return;
  }
  // The byte count comes from the readable n, so the fill below must also use n and not count. The
  // swap kernels additionally need this memory to be 32-byte aligned.
  allocation = g_renderer->ReserveIndexSpace(size);
  const u8* src = static_cast<const u8*>(source);
  u32 max = 0;
  if (type == LatteIndexType::AUTO) {
    // Generated indices: 16-bit while the count allows.
    const bool narrow = mode == LattePrimitiveMode::LINE_LOOP ? n + 1 <= 0xFFFF : n <= 0xFFFF;
    renderType = narrow ? RenderIndexType::U16 : RenderIndexType::U32;
    if (narrow)
      generate(mode, n, static_cast<u16*>(allocation.mem));
    else
      generate(mode, n, static_cast<u32*>(allocation.mem));
    max = n ? n - 1 : 0;
  } else if (expanded(mode)) {
    // Little-endian data in the expanded modes follows the big-endian rows without the swap.
    switch (type) {
      case LatteIndexType::U16_BE: max = expand<u16, true>(mode, src, n, static_cast<u16*>(allocation.mem)); break;
      case LatteIndexType::U32_BE: max = expand<u32, true>(mode, src, n, static_cast<u32*>(allocation.mem)); break;
      case LatteIndexType::U16_LE: max = expand<u16, false>(mode, src, n, static_cast<u16*>(allocation.mem)); break;
      default: max = expand<u32, false>(mode, src, n, static_cast<u32*>(allocation.mem)); break;
    }
  } else if (type == LatteIndexType::U16_BE) {
    max = LatteIndexConv_SwapU16(src, static_cast<u16*>(allocation.mem), n);
  } else if (type == LatteIndexType::U32_BE) {
    max = LatteIndexConv_SwapU32(src, static_cast<u32*>(allocation.mem), n);
  } else {
    // Little-endian data already has the host's byte order, so it is copied in one go and then
    // scanned separately for its maximum.
    std::memcpy(allocation.mem, src, static_cast<size_t>(n) * width);
    if (width == 2)
      for (u32 i = 0; i < n; ++i) max = std::max<u32>(max, load<u16>(src, i));
    else
      for (u32 i = 0; i < n; ++i) max = std::max(max, load<u32>(src, i));
  }
  outputCount = type == LatteIndexType::AUTO || expanded(mode) ? output_count(mode, n) : n;
  // A restart index below the maximum cannot have raised it, so the second pass over the source
  // runs only when the two are equal.
  if (max == restart && big_endian(type)) LatteIndexConv_MaxIgnoringRestart(src, type, n, restart, max);
  maxIndex = max;
  // Comes after the last write to the space, so that the flush covers the complete index data.
  g_renderer->FlushIndexSpace(allocation);
  LatteDrawStats_Current().indexDataBytes += size;

  // Picks the entry with the lowest stamp; on a tie the lower slot wins.
  u32 victim = 0;
  for (u32 i = 1; i < 8; ++i)
    if (s.cache[i].stamp < s.cache[victim].stamp) victim = i;
  LatteIndexConvCacheEntry& e = s.cache[victim];
  // The old allocation goes back to the renderer before the slot is overwritten, since the entry
  // holds the cache's only record of it.
  release(e);
  e.source = source;
  e.count = count;
  e.mode = static_cast<u32>(mode);
  e.type = static_cast<u32>(type);
  e.maxIndex = maxIndex;
  e.renderType = static_cast<u32>(renderType);
  e.outputCount = outputCount;
  e.allocation = allocation;
  e.restart = restartKey;
  e.stamp = next_stamp();
}

// Returns every held allocation through the current renderer, so it has to run while that renderer
// still exists; without one, release only drops the record.
void LatteIndexConv_InvalidateAll() {
  for (LatteIndexConvCacheEntry& e : ic().cache) forget(e);
}

// Entries are matched by the start address of their source, with the end of the range excluded:
// for a length of 0x100, a source at offset 0xFF is forgotten and one at 0x100 stays.
void LatteIndexConv_InvalidateRange(const void* pointer, u32 length) {
  const u8* lo = static_cast<const u8*>(pointer);
  for (LatteIndexConvCacheEntry& e : ic().cache) {
    const u8* p = static_cast<const u8*>(e.source);
    if (p >= lo && p < lo + length) forget(e);
  }
}
