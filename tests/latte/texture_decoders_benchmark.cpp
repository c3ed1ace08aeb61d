// Decoder throughput of 2048 x 2048 slices through DecodeSlice beside memcpy of the same
// bytes; the BC block decoders beside libsquish; and a texture binding that hits the cache
// with 2,000 textures resident beside an abseil flat_hash_map lookup among 2,000 keys. The
// Paired rows give the ratios: the runtime's decoder and its anchor run in turn on this
// thread, each timed by the thread's CPU time, and the ratio (the decoder's speed over the
// anchor's) is printed as the median and range of the pairs.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/surface_layout.h"
#include "latte/active_shaders.h"
#include "latte/bc_decoders.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/texture_binding.h"
#include "latte/texture_decoders.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "recording_renderer.h"
#include "support/paired_timing.h"

namespace {
namespace mem = ks::mem;
constexpr u32 kSide = 2048;
constexpr u32 kSurface = 0x20000000;

// What one benchmark reuses for its whole run, so layout, filling and allocation stay outside the
// timed loop. The decoder pointer is borrowed and nothing here deletes it.
struct Slice {
  LatteTextureLoaderContext ctx;
  TextureDecoder* decoder;
  std::vector<u8> out;
};

// Lays out and fills a surface at kSurface, then readies its slice 0, mip 0 for decoding. The
// selected decoder is used at once, so the format must be one that has a decoder. Each call
// overwrites the bytes of the previous one.
Slice prepare(u32 format, u32 tileMode, u32 dim, u32 depth) {
  mem::reserve_guest_memory();
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(format, kSide, kSide, depth, dim, tileMode, 0, 0, info, false, false);
  u8* p = mem::host_ptr(kSurface);
  // Alone, i * 131 would repeat every 256 bytes; the second term shifts the pattern by one every
  // 512. Byte 0 is 0, while byte 512 is 67072 + 1, which truncates to 1.
  for (u64 i = 0; i < info.surfSize; ++i) p[i] = static_cast<u8>(i * 131 + (i >> 9));
  Slice s;
  s.ctx.Init(0, 0, kSurface, 0, format, dim, kSide, kSide, depth, info.pitch, tileMode, 0);
  s.decoder = LatteTextureDecoder_Select(format, false, {});
  // Init is not told the decoder, so the unit counts are filled in here. For BC1 a unit is a 4 x 4
  // block: 2048 / 4 = 512 each way, which makes 512 * 512 * 8 = 2 MiB of output.
  s.ctx.unitCountX = s.decoder->UnitCountX(s.ctx);
  s.ctx.unitCountY = s.decoder->UnitCountY(s.ctx);
  s.out.resize(s.decoder->SliceBufferSize(s.ctx));
  return s;
}

template <u32 Format, u32 TileMode, u32 Dim, u32 Depth>
void BM_DecodeSlice(benchmark::State& state) {
  Slice s = prepare(Format, TileMode, Dim, Depth);
  for (auto _ : state) {
    s.decoder->DecodeSlice(s.ctx, s.out.data());
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  // The rate counts decoded output, not the tiled surface, which at depth 4 holds more than the
  // one slice decoded. BM_MemcpySlice counts the same size, so rows of one format compare
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.out.size()));
}

template <u32 Format>
void BM_MemcpySlice(benchmark::State& state) {
  Slice s = prepare(Format, 1, 1, 1);
  for (auto _ : state) {
    std::memcpy(s.out.data(), mem::host_ptr(kSurface), s.out.size());
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.out.size()));
}

BENCHMARK(BM_MemcpySlice<0x1A>);
BENCHMARK(BM_DecodeSlice<0x1A, 2, 1, 1>)->Name("BM_DecodeSlice/RGBA8/mode2");
BENCHMARK(BM_DecodeSlice<0x1A, 4, 1, 1>)->Name("BM_DecodeSlice/RGBA8/mode4");
BENCHMARK(BM_DecodeSlice<0x1A, 7, 2, 4>)->Name("BM_DecodeSlice/RGBA8/mode7");
BENCHMARK(BM_DecodeSlice<0x1A, 8, 1, 1>)->Name("BM_DecodeSlice/RGBA8/mode8");
BENCHMARK(BM_DecodeSlice<0x1A, 11, 2, 4>)->Name("BM_DecodeSlice/RGBA8/mode11");
BENCHMARK(BM_DecodeSlice<0x1A, 13, 2, 4>)->Name("BM_DecodeSlice/RGBA8/mode13");
// A BC1 slice is 2 MiB against 16 MiB for RGBA8, so the two meet the caches differently and BC1
// gets its own memcpy row.
BENCHMARK(BM_MemcpySlice<0x31>);
BENCHMARK(BM_DecodeSlice<0x31, 4, 1, 1>)->Name("BM_DecodeSlice/BC1/mode4");
BENCHMARK(BM_DecodeSlice<0x31, 7, 2, 4>)->Name("BM_DecodeSlice/BC1/mode7");
BENCHMARK(BM_DecodeSlice<0x31, 8, 1, 1>)->Name("BM_DecodeSlice/BC1/mode8");

// Makes 1,024 blocks of the given size. The seed is fixed, so each call gives the same sequence
// and blocks(8) equals the first half of blocks(16).
std::vector<u8> blocks(u32 size) {
  std::vector<u8> b(size * 1024);
  u32 x = 7;
  for (u8& v : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // From x = 7 the first step gives 1025555898, whose top byte is 61.
    v = static_cast<u8>(x >> 24);
  }
  return b;
}

template <int Kind>
void BM_BlockDecode(benchmark::State& state) {
  const u32 size = (Kind == 1 || Kind == 4) ? 8 : 16;
  const std::vector<u8> b = blocks(size);
  for (auto _ : state) {
    for (u32 i = 0; i < 1024; ++i) {
      const u8* p = b.data() + i * size;
      // The untaken branches are discarded at compile time, which lets each decoder have the
      // output shape it accepts: 16 texels of four floats for BC1 to BC3, of one for BC4 and of
      // two for BC5.
      if constexpr (Kind <= 3) {
        float out[16][4];
        if constexpr (Kind == 1) BC1_DecodeBlock(p, out);
        if constexpr (Kind == 2) BC2_DecodeBlock(p, out);
        if constexpr (Kind == 3) BC3_DecodeBlock(p, out);
        benchmark::DoNotOptimize(out);
      } else if constexpr (Kind == 4) {
        float out[16];
        BC4_DecodeBlock(p, out);
        benchmark::DoNotOptimize(out);
      } else {
        float out[16][2];
        BC5_DecodeBlock(p, out);
        benchmark::DoNotOptimize(out);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

template <int Kind>
void BM_SquishDecode(benchmark::State& state) {
  static constexpr int kFlags[] = {0, squish::kDxt1, squish::kDxt3, squish::kDxt5, squish::kDxt5, squish::kDxt5};
  const u32 size = (Kind == 1 || Kind == 4) ? 8 : 16;
  // With a stride of 8, Kind 1 reads the same blocks that blocks(8) gives BM_BlockDecode. Kind 4
  // also steps by 8, but each DXT5 call takes 16 bytes, so the last one starts at 8184 and ends at
  // 8200, beyond the 8,192 bytes of blocks(8).
  const std::vector<u8> b = blocks(16);
  for (auto _ : state) {
    for (u32 i = 0; i < 1024; ++i) {
      u8 rgba[64];
      // BC4 decodes one DXT5 alpha block, BC5 two (this libsquish has no BC4/BC5 decoder).
      squish::Decompress(rgba, b.data() + i * size, kFlags[Kind]);
      if constexpr (Kind == 5) squish::Decompress(rgba, b.data() + i * size + 8, squish::kDxt5);
      benchmark::DoNotOptimize(rgba);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

BENCHMARK(BM_BlockDecode<1>)->Name("BM_BlockDecode/BC1");
BENCHMARK(BM_SquishDecode<1>)->Name("BM_SquishDecode/BC1");
BENCHMARK(BM_BlockDecode<2>)->Name("BM_BlockDecode/BC2");
BENCHMARK(BM_SquishDecode<2>)->Name("BM_SquishDecode/BC2");
BENCHMARK(BM_BlockDecode<3>)->Name("BM_BlockDecode/BC3");
BENCHMARK(BM_SquishDecode<3>)->Name("BM_SquishDecode/BC3");
BENCHMARK(BM_BlockDecode<4>)->Name("BM_BlockDecode/BC4");
BENCHMARK(BM_SquishDecode<4>)->Name("BM_SquishDecode/BC4");
BENCHMARK(BM_BlockDecode<5>)->Name("BM_BlockDecode/BC5");
BENCHMARK(BM_SquishDecode<5>)->Name("BM_SquishDecode/BC5");

// Runs measured and anchor in turn, reps calls each per pair; the ratio anchor / measured.
template <typename M, typename A>
void paired(benchmark::State& state, const char* what, int reps, M measured, A anchor) {
  constexpr int kPairs = 9;
  // One untimed call of each keeps first-use costs, such as cold caches, out of the first pair.
  measured();
  anchor();
  ks::bench::Pairs pairs;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) {
      double t0 = ks::bench::thread_cpu_seconds();
      for (int r = 0; r < reps; ++r) measured();
      const double m = ks::bench::thread_cpu_seconds() - t0;
      t0 = ks::bench::thread_cpu_seconds();
      for (int r = 0; r < reps; ++r) anchor();
      // Both times are seconds per call. If the decoder takes 4 us and the anchor 2 us, the ratio
      // is 0.5; above 1 the decoder is the faster.
      pairs.add(m / reps, (ks::bench::thread_cpu_seconds() - t0) / reps);
    }
  const ks::bench::Spread speed = pairs.speed();
  state.counters["ratio_median"] = speed.median;
  state.counters["ratio_min"] = speed.min;
  state.counters["ratio_max"] = speed.max;
  std::printf("%s\n", ks::bench::describe(what, "speed / anchor speed", speed, pairs, "us per call", 1e6).c_str());
}

// BC1 slices untiled by the runtime's decoder against memcpy of the same bytes, both from a
// source the previous call left in the cache.
template <u32 TileMode>
void BM_PairedBC1Untile(benchmark::State& state) {
  Slice s = prepare(0x31, TileMode, 1, 1);
  std::vector<u8> copy(s.out.size());
  const u8* src = mem::host_ptr(kSurface);
  char what[64];
  std::snprintf(what, sizeof what, "BC1 untile, mode %u, vs memcpy", TileMode);
  // Twenty calls move 20 * 2 MiB = 40 MiB in each half of a pair. The lambdas may capture locals
  // by reference because paired has finished with them when it returns.
  paired(state, what, 20,
         [&] {
           s.decoder->DecodeSlice(s.ctx, s.out.data());
           benchmark::DoNotOptimize(s.out.data());
           benchmark::ClobberMemory();
         },
         [&] {
           std::memcpy(copy.data(), src, copy.size());
           benchmark::DoNotOptimize(copy.data());
           benchmark::ClobberMemory();
         });
}
BENCHMARK(BM_PairedBC1Untile<4>)->Name("Paired/BC1Untile/mode4")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedBC1Untile<8>)->Name("Paired/BC1Untile/mode8")->Iterations(1)->Unit(benchmark::kMillisecond);

// The block decoders against libsquish on the same 1,024 blocks.
template <int Kind>
void BM_PairedBlockDecode(benchmark::State& state) {
  static constexpr int kFlags[] = {0, squish::kDxt1, squish::kDxt3, squish::kDxt5};
  const u32 size = Kind == 1 ? 8 : 16;
  const std::vector<u8> b = blocks(size);
  char what[64];
  std::snprintf(what, sizeof what, "BC%d block decode vs libsquish", Kind);
  // One call covers all 1,024 blocks, so the printed time is per 1,024 blocks and each half of a
  // pair decodes 200 * 1024 = 204,800.
  paired(state, what, 200,
         [&] {
           for (u32 i = 0; i < 1024; ++i) {
             float out[16][4];
             const u8* p = b.data() + i * size;
             if constexpr (Kind == 1) BC1_DecodeBlock(p, out);
             if constexpr (Kind == 2) BC2_DecodeBlock(p, out);
             if constexpr (Kind == 3) BC3_DecodeBlock(p, out);
             benchmark::DoNotOptimize(out);
           }
         },
         [&] {
           for (u32 i = 0; i < 1024; ++i) {
             u8 rgba[64];
             squish::Decompress(rgba, b.data() + i * size, kFlags[Kind]);
             benchmark::DoNotOptimize(rgba);
           }
         });
}
BENCHMARK(BM_PairedBlockDecode<1>)->Name("Paired/BlockDecode/BC1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedBlockDecode<2>)->Name("Paired/BlockDecode/BC2")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedBlockDecode<3>)->Name("Paired/BlockDecode/BC3")->Iterations(1)->Unit(benchmark::kMillisecond);

// 2,000 small textures resident; one pixel-shader unit bound to one of them, hashed already
// in this frame, so each bind is a lookup hit.
void BM_BindingHit(benchmark::State& state) {
  mem::reserve_guest_memory();
  static ks::test::RecordingRenderer renderer;
  g_renderer = &renderer;
  LatteGpuRegisters_Clear();
  g_finished_frames = 1;
  constexpr u32 kCount = 2000;
  // The mappings start 0x1000 apart and a 16 x 16 texture of 4-byte texels needs 1,024 bytes, so
  // none overlap.
  for (u32 i = 0; i < kCount; ++i)
    LatteTexture_CreateMapping(0x30000000 + i * 0x1000, 0, 16, 16, 1, 16, 2, 0, 0, 1, 0, 1, 0x01A, 1, 1, false, true);
  const u32 unit = 0;
  u32* r = &g_latte_registers.registers[0xE000];
  const u32 address = 0x30000000 + 1234 * 0x1000;
  // Sizes are stored minus one and the pitch in steps of 8 texels, giving 0x780111 here. The three
  // words must describe the texture mapped above at index 1234, address 0x304D2000, or the bind
  // would not hit it.
  r[0] = 1 | (2 << 3) | ((16 / 8 - 1) << 8) | ((16 - 1) << 19);
  r[1] = (16 - 1) | (0x1Au << 26);
  r[2] = address >> 8;
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  ps.textureUnitCount = 1;
  ps.textureUnitList[0] = unit;
  // Bound once before timing, so the first bind's work is not measured. The loop then repeats it
  // with the registers and g_finished_frames unchanged.
  LatteTexture_BindStageTextures(&ps, 0, 0xE000);
  for (auto _ : state) {
    LatteTexture_BindStageTextures(&ps, 0, 0xE000);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // Unloading comes while g_renderer is still set, and leaves a repeated call of this function to
  // start without these 2,000 textures.
  LatteTexCache_UnloadAllTextures();
  g_renderer = nullptr;
}
BENCHMARK(BM_BindingHit);

void BM_FlatHashMapLookup(benchmark::State& state) {
  absl::flat_hash_map<u64, void*> map;
  for (u64 i = 0; i < 2000; ++i) map[0x30000000 + i * 0x1000] = reinterpret_cast<void*>(i + 1);
  u64 key = 0x30000000 + 1234 * 0x1000;
  for (auto _ : state) {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it->second);
    // Makes the compiler treat key as possibly changed, so the lookup cannot be moved out of the
    // loop. The key is in the map, so the iterator can be read without comparing it to end().
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FlatHashMapLookup);
}  // namespace
