// One AX frame at 48 kHz with 96 running voices: ADPCM, PCM16 and PCM8 at ratios 1.0, 0.5
// and 1.37 with ramped mix volumes; half with the biquad and a third with the one-pole
// filter; each on two TV main channels and one aux bus; no callbacks. Beside it, a plain
// scalar loop of the same work as the noise anchor, and the 3,000 us frame it must fit.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/ax.h"
#include "audio/output_device.h"
#include "audio/voice_params.h"
#include "ax_fixture.h"

namespace {
using namespace snd_core;
constexpr u32 kData = ks::test::kSamples;
constexpr u32 kBytes = 0x8000;

void set_up_voices() {
  ks::test::init_ax(1, 1);
  ks::audio::g_tvDevice.reset();
  u8* data = ks::mem::host_ptr(kData);
  for (u32 i = 0; i < kBytes; ++i) data[i] = u8(i * 37 + (i >> 7));
  for (u32 i = 0; i < kBytes; i += 8) data[i] = u8((i >> 3) & 0x7F);  // ADPCM headers: pair 0..7, scale 0..15
  const u16 formats[3] = {0, 10, 25};
  const f32 ratios[3] = {1.0f, 0.5f, 1.37f};
  for (u32 n = 0; n < 96; ++n) {
    AXVPB* v = AXAcquireVoice(10, 0, 0);
    const u16 format = formats[n % 3];
    const f32 ratio = ratios[(n / 3) % 3];
    AXVoiceOffsets o{};
    o.format = format;
    o.loopFlag = 1;
    const u32 units = format == 0 ? 2 * kBytes : format == 10 ? kBytes / 2 : kBytes;
    o.loopOffset = format == 0 ? 2 : 0;
    o.endOffset = units - 1;
    o.currentOffset = (n * 97) % (units / 2) | (format == 0 ? 2 : 0);
    o.samples = kData;
    AXSetVoiceOffsets(v, o);
    u8 adpcm[36] = {};
    for (int k = 0; k < 16; ++k) ks::mem::store_be<s16>(adpcm + 2 * k, s16(k * 150 - 1000));
    if (format == 0) AXSetVoiceAdpcm(v, adpcm);
    // Direct where a decoder exists, the linear converter elsewhere.
    AXSetVoiceSrcType(v, ratio == 1.0f && format != 25 ? 0 : 1);
    AXSetVoiceSrcRatio(v, ratio);
    u8 ve[4] = {0x70, 0x00, 0x00, 0x00};
    AXSetVoiceVe(v, ve);
    u8 mix[96] = {};
    ks::mem::store_be<u16>(mix + 0, 0x6000);   // channel 0 main
    ks::mem::store_be<s16>(mix + 2, 1);        // ramped
    ks::mem::store_be<u16>(mix + 16, 0x5000);  // channel 1 main
    ks::mem::store_be<s16>(mix + 18, -1);
    ks::mem::store_be<u16>(mix + 4, 0x2000);   // channel 0 aux A
    AXSetVoiceDeviceMix(v, 0, 0, mix);
    if (n % 2 == 0) {
      u8 biquad[20] = {};
      ks::mem::store_be<u16>(biquad, 1);
      const s16 c[5] = {8000, 4000, 2000, 6000, -3000};
      for (int k = 0; k < 5; ++k) ks::mem::store_be<s16>(biquad + 10 + 2 * k, c[k]);
      AXSetVoiceBiquad(v, biquad);
    }
    if (n % 3 == 0) {
      u16 a0, b0;
      AXComputeLpfCoefs(4000, &a0, &b0);
      u8 lpf[8] = {0, 1, 0, 0};
      ks::mem::store_be<u16>(lpf + 4, a0);
      ks::mem::store_be<u16>(lpf + 6, b0);
      AXSetVoiceLpf(v, lpf);
    }
    AXSetVoiceState(v, 1);
  }
  AX_ProcessFrame();
}

void BM_AX_ProcessFrame(benchmark::State& state) {
  set_up_voices();
  for (auto _ : state) {
    AX_ProcessFrame();
    benchmark::DoNotOptimize(tv_mix()[0]);
  }
  u32 running = 0;
  for (u32 i = 0; i < 96; ++i) running += proc_records()[i].playbackState == 1;
  state.counters["running_voices"] = running;
}
BENCHMARK(BM_AX_ProcessFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same work as plain scalar code: read, convert, filter and add into three buses.
void BM_PlainScalarFrame(benchmark::State& state) {
  ks::test::boot_audio_memory();
  static f32 buses[3][144];
  f32 hist[96][4] = {};
  f32 y[96] = {};
  f32 volume[96][3];
  for (u32 n = 0; n < 96; ++n) volume[n][0] = volume[n][1] = volume[n][2] = 0.7f;
  const u8* data = ks::mem::host_ptr(kData);
  u32 position = 0;
  for (auto _ : state) {
    for (auto& b : buses)
      for (f32& s : b) s = 0;
    for (u32 n = 0; n < 96; ++n) {
      u32 p = (position + n * 97) % (kBytes - 400);
      f32 v0 = volume[n][0], v1 = volume[n][1];
      for (u32 i = 0; i < 144; ++i) {
        f32 x = f32(s16((data[p] << 8) | data[p + 1])) * 256.0f;
        p += 2;
        if (n % 2 == 0) {
          const f32 in = x / 256.0f;
          const f32 out = 0.49f * in + 0.24f * hist[n][0] + 0.12f * hist[n][1] + 0.37f * hist[n][2] - 0.18f * hist[n][3];
          hist[n][1] = hist[n][0];
          hist[n][0] = in;
          hist[n][3] = hist[n][2];
          hist[n][2] = out;
          x = out * 256.0f;
        }
        if (n % 3 == 0) x = y[n] = 0.3f * x + 0.7f * y[n];
        v0 += 1.0f / 32768;
        v1 -= 1.0f / 32768;
        buses[0][i] += x * v0;
        buses[1][i] += x * v1;
        buses[2][i] += x * volume[n][2];
      }
      volume[n][0] = v0;
      volume[n][1] = v1;
    }
    position = (position + 288) % 4096;
    benchmark::DoNotOptimize(buses[0][0]);
  }
}
BENCHMARK(BM_PlainScalarFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The frame's budget, for the report beside the two figures.
void BM_FrameBudget(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["frame_us"] = 3000;
  state.counters["target_us"] = 150;
}
BENCHMARK(BM_FrameBudget)->Iterations(1);
}  // namespace
