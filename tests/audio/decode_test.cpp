/*
 * Feeds hand-made ADPCM, PCM8 and PCM16 data to the voice decoders and to the mixing steps applied
 * to their output, then compares the samples and the state left in the voice's parameter record. A
 * typical test writes bytes at kSamples, sets up the record of voice 0, makes one call and checks
 * both. The record matters as much as the output, because offsets, predictor, filter and
 * interpolation history live there and carry a voice from one call to the next. Apart from the
 * plain ADPCM output, which is 16-bit, expected samples are on the mix scale, 256 times the 16-bit
 * value.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "audio/ax.h"
#include "audio/decode.h"
#include "audio/voice_params.h"
#include "ax_fixture.h"

namespace {
using namespace snd_core;
using ks::test::kSamples;
using ks::test::proc;
using ks::test::put_bytes;
using ks::test::vpb;

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { ks::test::init_ax(1, 1); }

  // An ADPCM voice 0 at nibble `start`, loop G, end E (in the AXVPB, as the decoder reads).
  AXVPBInternal_t* adpcm(u32 start, u32 loop, u32 end, bool looping, u16 predScale = 0, s16 yn1 = 0) {
    // The offsets go both into the voice and, through running(), into its record. With all
    // coefficients at 0 the prediction drops out and a sample is just its nibble times the scale,
    // so a test that needs prediction must set coefficients after this returns.
    AXVPB* v = vpb(0);
    v->offsets.samples = kSamples;
    v->offsets.loopOffset = loop;
    v->offsets.endOffset = end;
    AXVPBInternal_t* q = ks::test::running(0, 0, 2, start, loop, end, looping);
    for (auto& c : q->adpcmCoefs) c = 0;
    q->adpcmPredScale = predScale;
    q->adpcmYn1 = yn1;
    q->adpcmYn2 = 0;
    return q;
  }
  std::vector<s16> decode(AXVPBInternal_t* q, u32 count) {
    // The filler makes a sample the decoder failed to write show up as 0x5555 instead of passing
    // for the silence expected after a voice ends.
    std::vector<s16> out(count, 0x5555);
    AXDecode_Adpcm(q, out.data(), count);
    return out;
  }
};

TEST_F(Decode, AdpcmHeaderSelectsPairAndScale) {
  // Offset 0 is a header, so the decoder loads 0x2C over the predScale of 0 set by the helper. The
  // low nibble gives a scale of 1 << 12, and the first sample nibble gives 7 * 4096 = 28672.
  put_bytes(kSamples, {0x2C, 0x70});
  EXPECT_EQ(decode(adpcm(0, 0, 0x1000, false), 1)[0], 28672);
  EXPECT_EQ(proc(0)->adpcmPredScale, 0x2C);
}

TEST_F(Decode, AdpcmRoundsByShiftingAndClamps) {
  struct Case {
    const char* what;
    u8 header, nibbles;
    s16 coef0, yn1;
    s16 expected;
  };
  // Coefficients are fractions of 2048, and half a unit is added before the shift right, which
  // rounds towards minus infinity. In the first case -8 * 4096 = -32768 becomes -32767.5 and
  // floors back, where truncation would give -32767. A coefficient of 1024 with yn1 = 1 predicts
  // 0.5, which becomes 1; 4096 doubles 30000 to 60000, which is clamped.
  const Case cases[] = {
      {"-32767.5 floors to -32768", 0x0C, 0x80, 0, 0, -32768},
      {"+0.5 rounds up", 0x00, 0x00, 1024, 1, 1},
      {"-0.5 rounds up to 0", 0x00, 0x00, -1024, 1, 0},
      {"above the range", 0x00, 0x00, 4096, 30000, 32767},
      {"below the range", 0x00, 0x00, 4096, -30000, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_bytes(kSamples, {c.header, c.nibbles});
    AXVPBInternal_t* q = adpcm(0, 0, 0x1000, false, 0, c.yn1);
    q->adpcmCoefs[0] = c.coef0;
    const s16 s = decode(q, 1)[0];
    EXPECT_EQ(s, c.expected);
    // The history takes the clamped output, not the raw sum, so a later prediction starts from
    // 32767 and not from 60000. The former yn1 moves to yn2.
    EXPECT_EQ(q->adpcmYn1, c.expected);
    EXPECT_EQ(q->adpcmYn2, c.yn1);
  }
}

TEST_F(Decode, AdpcmReadsAHeaderEverySixteenNibbles) {
  std::vector<u8> data(16, 0x11);
  data[0] = 0x0C;  // scale 1 << 12: nibble 1 gives 4096
  data[8] = 0x0B;  // scale 1 << 11: nibble 1 gives 2048
  std::memcpy(ks::mem::host_ptr(kSamples), data.data(), data.size());
  const auto out = decode(adpcm(0, 0, 0x1000, false), 28);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], 4096) << i;
  for (int i = 14; i < 28; ++i) EXPECT_EQ(out[i], 2048) << i;
  // 28 samples use two whole frames of 2 header and 14 sample nibbles, 32 nibbles in all. The
  // offset rests on the third header, which has not been consumed yet.
  EXPECT_EQ(ks::test::proc(0)->currentOffsetLo, 0x20);
}

TEST_F(Decode, AdpcmEndOnAHeaderNibbleStopsAfterTheFirstSampleNibble) {
  std::vector<u8> data(0x30, 0x11);
  data[0x18] = 0x0C;
  data[0x20] = 0x0C;
  std::memcpy(ks::mem::host_ptr(kSamples), data.data(), data.size());
  // The end offset 0x40 is itself a header position and never the offset of a sample. The decoder
  // skips from 0x3F to 0x42, so it has to notice there that the end was passed; a bare comparison
  // with sample offsets would let the voice run on.
  AXVPBInternal_t* q = adpcm(0x30, 0, 0x40, false);
  const auto out = decode(q, 20);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], 4096) << i;  // 0x32..0x3F, then 0x42
  for (int i = 15; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(q->playbackState, 0);
  EXPECT_EQ(join(q->currentOffsetHi, q->currentOffsetLo), 0x42u);
}

TEST_F(Decode, AdpcmLoopJumpsWithTheLoopPredictor) {
  std::vector<u8> data(16, 0x11);
  data[0] = 0x0C;
  data[8] = 0x0C;
  std::memcpy(ks::mem::host_ptr(kSamples), data.data(), data.size());
  AXVPBInternal_t* q = adpcm(0x10, 0x14, 0x1F, true);
  // The loop target 0x14 lies inside a frame, so no header is read on the jump and the scale has
  // to come from this field. 0x0B gives 1 * 2048, while the frame's own header 0x0C would give
  // 4096.
  q->loopPredScale = 0x0B;
  const auto out = decode(q, 16);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], 4096) << i;  // 0x12..0x1F
  EXPECT_EQ(out[14], 2048);                                  // 0x14 with the loop's scale
  EXPECT_EQ(out[15], 2048);
  EXPECT_EQ(q->playbackState, 1);
}

TEST_F(Decode, AdpcmWholeFramesMatchThePerSamplePath) {
  std::mt19937 rng(7);
  std::vector<u8> data(512);
  for (auto& b : data) b = u8(rng());
  std::memcpy(ks::mem::host_ptr(kSamples), data.data(), data.size());
  // 144 samples take about 165 nibbles, so the end at 0x3FF is never reached, 0x47 falls inside a
  // frame, and 0x40 and 0x10 fall on headers, the latter below the loop offset 0x13. The starts
  // cover a header, the middle of a frame and a first sample nibble.
  for (const u32 end : {0x3FFu, 0x47u, 0x40u, 0x10u}) {
    for (const u32 start : {0u, 5u, 0x22u}) {
      SCOPED_TRACE(testing::Message() << "end " << end << " start " << start);
      auto setup = [&] {
        AXVPBInternal_t* q = adpcm(start, 0x13, end, true, 0x23, 1000);
        for (int k = 0; k < 16; ++k) q->adpcmCoefs[k] = s16(int(rng() % 8192) - 4096);
        q->loopPredScale = 0x14;
        return q;
      };
      // The generator is set to the same seed before both calls of setup(), which draws the
      // coefficients from it. Without that the two paths would decode with different predictors.
      const auto seed = rng();
      rng.seed(seed);
      std::vector<s16> fast(144), slow(144);
      AXVPBInternal_t* q = setup();
      AXDecode_Adpcm(q, fast.data(), 144);
      // Both runs use the record of voice 0, so the first result must be copied before setup()
      // overwrites it. The comparison below then covers the whole record, not just the samples.
      const AXVPBInternal_t after = *q;
      rng.seed(seed);
      q = setup();
      AXDecode_AdpcmPerSample(q, slow.data(), 144);
      EXPECT_EQ(fast, slow);
      EXPECT_EQ(0, std::memcmp(&after, q, sizeof after));
    }
  }
}

TEST_F(Decode, Pcm16DirectOutputsTheEndSampleAsZero) {
  ks::test::put_pcm16(kSamples, {100, 200, 300, 400});
  // PCM16 offsets here are absolute and count samples, hence the guest address divided by 2. The
  // end is index 2, so a voice that does not loop plays 100 and 200 and stops without playing 300.
  AXVPBInternal_t* q = ks::test::running(0, 10, 2, kSamples / 2, kSamples / 2, kSamples / 2 + 2, false);
  f32 out[6];
  AXDecode_Pcm16Direct(q, out, 6);
  EXPECT_EQ(out[0], 100 * 256);
  EXPECT_EQ(out[1], 200 * 256);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(q->playbackState, 0);
}

TEST_F(Decode, Pcm16DirectLoopsThroughTheEndSample) {
  ks::test::put_pcm16(kSamples, {1, 2, 3});
  AXVPBInternal_t* q = ks::test::running(0, 10, 2, kSamples / 2, kSamples / 2, kSamples / 2 + 2, true);
  f32 out[7];
  AXDecode_Pcm16Direct(q, out, 7);
  const f32 expected[7] = {256, 512, 768, 256, 512, 768, 256};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  // Seven samples over a loop of three leave the voice at index 7 % 3 = 1.
  EXPECT_EQ(join(q->currentOffsetHi, q->currentOffsetLo), kSamples / 2 + 1);
}

TEST_F(Decode, LinearAtUnityGivesThePreviousSample) {
  put_bytes(kSamples, {10, 20, 30, 40, 50, 60});
  AXVPBInternal_t* q = ks::test::running(0, 25, 1, kSamples, kSamples, kSamples + 5, false);
  q->srcRatioInt = 1;
  q->srcRatioFrac = 0;
  f32 out[5];
  AXDecode_Pcm8Linear(q, out, 5);
  // The output trails the source by one sample, so it starts with the empty history. A PCM8 value
  // is multiplied by 256 to reach 16 bits and by 256 again for the mix, which makes 10 * 65536.
  const f32 expected[5] = {0, 10 * 65536, 20 * 65536, 30 * 65536, 40 * 65536};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  // Newest, fourth newest, third newest, second newest.
  EXPECT_EQ(q->srcHistory[0], 50 * 256);
  // This is the layout of a four-slot ring: 10, 20, 30 and 40 fill slots 0 to 3, and 50 wraps
  // round to slot 0.
  EXPECT_EQ(q->srcHistory[1], 20 * 256);
  EXPECT_EQ(q->srcHistory[2], 30 * 256);
  EXPECT_EQ(q->srcHistory[3], 40 * 256);
}

TEST_F(Decode, LinearAtHalfAlternatesMidpointAndLaterSample) {
  put_bytes(kSamples, {10, 20, 40, 80});
  AXVPBInternal_t* q = ks::test::running(0, 25, 1, kSamples, kSamples, kSamples + 3, false);
  q->srcRatioInt = 0;
  // The fraction counts in 1/65536, so 0x8000 advances half a source sample per output. Between 10
  // and 20 that gives 15 and then 20; the source value 80 is not reached within eight outputs.
  q->srcRatioFrac = 0x8000;
  f32 out[8];
  AXDecode_Pcm8Linear(q, out, 8);
  const f32 expected[8] = {0, 0, 5 * 65536, 10 * 65536, 15 * 65536, 20 * 65536, 30 * 65536, 40 * 65536};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(Decode, AdpcmLinearAtHalfAlternatesMidpointAndLaterSample) {
  // Nibbles 1, 2, 3, 4 at scale 1 << 11 decode to 2048, 4096, 6144, 8192.
  put_bytes(kSamples, {0x0B, 0x12, 0x34});
  AXVPBInternal_t* q = ks::test::running(0, 0, 1, 0, 0, 0x1000, false);
  // The ADPCM decoder reads these from the voice, and running() is called directly here because
  // the adpcm() helper sets up a voice without interpolation.
  vpb(0)->offsets.samples = kSamples;
  vpb(0)->offsets.loopOffset = 0;
  vpb(0)->offsets.endOffset = 0x1000;
  for (auto& c : q->adpcmCoefs) c = 0;
  q->srcRatioFrac = 0x8000;
  f32 out[6];
  AXDecode_AdpcmLinear(q, out, 6);
  const f32 expected[6] = {0, 0, 1024 * 256, 2048 * 256, 3072 * 256, 4096 * 256};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(Decode, Pcm16LinearInterpolatesOlderSamplesAndKeepsItsHistoryOrder) {
  ks::test::put_pcm16(kSamples, {1, 2, 3, 4, 5, 6});
  AXVPBInternal_t* q = ks::test::running(0, 10, 1, kSamples / 2, kSamples / 2, kSamples / 2 + 5, false);
  // This path trails the source by three samples, two more than the PCM8 one, and shifts its
  // history so that the oldest sample stays in slot 0. The two layouts cannot be exchanged.
  q->srcRatioInt = 1;
  f32 out[5];
  AXDecode_Pcm16Linear(q, out, 5);
  const f32 expected[5] = {0, 0, 0, 256, 512};  // output i is source sample i - 3
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  // Fourth newest, third newest, second newest, newest.
  EXPECT_EQ(q->srcHistory[0], 2);
  EXPECT_EQ(q->srcHistory[1], 3);
  EXPECT_EQ(q->srcHistory[2], 4);
  EXPECT_EQ(q->srcHistory[3], 5);
}

TEST_F(Decode, PcmReadsPastTheGuestRegionAsSilence) {
  // The last two samples of MEM2, then unreadable space: the voice plays on into silence.
  const u32 last = 0x50000000 - 4;
  ks::test::put_pcm16(last, {7, 8});
  // The end offset lies below the starting offset of 0x27FFFFFE, so the voice does not meet it
  // here and the zeros come from the unreadable memory.
  AXVPBInternal_t* q = ks::test::running(0, 10, 2, last / 2, last / 2, 0x0FFFFFFF, false);
  f32 out[6];
  AXDecode_Pcm16Direct(q, out, 6);
  EXPECT_EQ(out[0], 7 * 256);
  EXPECT_EQ(out[1], 8 * 256);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST_F(Decode, VoiceWithoutADecoderIsSilent) {
  AXVPBInternal_t* q = ks::test::running(0, 25, 2, kSamples, kSamples, kSamples + 10, false);
  // Format 25 with source type 2 has no decoder. The buffer starts non-zero to show that it is
  // cleared and not merely left alone.
  f32 out[4] = {1, 2, 3, 4};
  AXMix_DecodeVoice(q, out, 4);
  for (f32 s : out) EXPECT_EQ(s, 0);
}

TEST_F(Decode, EnvelopeScalesAndTheSecondFlavourClamps) {
  struct Case {
    u16 volume;
    s16 delta;
    bool clamping;
    f32 in, expected0;
  };
  // A volume of 0x8000 is 1.0, so 0xC000 is 1.5. The clamping flavour limits to the 16-bit range
  // on the mix scale: 32767 * 256 = 8388352 and -32768 * 256 = -8388608. The last case shows that
  // the delta is added before the first sample, giving 0x4100 and not 0x4000.
  const Case cases[] = {
      {0xC000, 0, false, 1000, 1500},
      {0xC000, 0, false, 8'000'000, 12'000'000},
      {0xC000, 0, true, 8'000'000, 8'388'352},
      {0xC000, 0, true, -8'000'000, -8'388'608},
      {0x4000, 0, true, 8'000'000, 4'000'000},
      {0x4000, 0x100, false, 32768, 32768.0f * (0x4100 / 32768.0f)},
  };
  for (const Case& c : cases) {
    AXVPBInternal_t* q = proc(0);
    q->volume = c.volume;
    q->volumeDelta = c.delta;
    f32 x[4] = {c.in, c.in, c.in, c.in};
    AXMix_ApplyEnvelope(q, x, 4, c.clamping);
    EXPECT_FLOAT_EQ(x[0], c.expected0) << c.volume << " " << c.in;
    EXPECT_EQ(q->volume, u16(c.volume + 4 * c.delta));
  }
}

TEST_F(Decode, RampedEnvelopeEqualsAddingTheDeltaSampleBySample) {
  for (const s16 delta : {s16(1), s16(-7), s16(300), s16(-32768), s16(32767)}) {
    for (const u16 volume : {u16(0), u16(0x7FFF), u16(0xFFFF)}) {
      AXVPBInternal_t* q = proc(0);
      q->volume = volume;
      q->volumeDelta = delta;
      f32 x[144];
      for (int i = 0; i < 144; ++i) x[i] = f32(i * 1001 - 70000);
      f32 expected[144];
      // Exact equality is possible because each volume is a multiple of 1/32768 with a magnitude
      // below 256, which fits the 24-bit precision of f32. The additions lose nothing, however the
      // ramp is computed.
      f32 v = f32(volume) / 32768.0f;
      const f32 d = f32(delta) / 32768.0f;
      for (int i = 0; i < 144; ++i) {
        v += d;
        expected[i] = x[i] * v;
      }
      AXMix_ApplyEnvelope(q, x, 144, false);
      for (int i = 0; i < 144; ++i) ASSERT_EQ(x[i], expected[i]) << volume << " " << delta << " " << i;
    }
  }
}

TEST_F(Decode, BiquadAddsTheFeedbackTerms) {
  AXVPBInternal_t* q = proc(0);
  q->biquadOn = 1;
  q->biquadB0 = 16384;  // 1.0
  q->biquadB1 = q->biquadB2 = 0;
  // The feedback is added, so an impulse of 100 decays as 100, 50, 25; a filter that subtracts it
  // would give -50 second. The saved history is on the 16-bit scale, without the factor 256.
  q->biquadA1 = 8192;   // 0.5
  q->biquadA2 = 0;
  q->biquadXn1 = q->biquadXn2 = q->biquadYn1 = q->biquadYn2 = 0;
  f32 x[3] = {100 * 256, 0, 0};
  AXMix_ApplyBiquad(q, x, 3);
  EXPECT_EQ(x[0], 100 * 256);
  EXPECT_EQ(x[1], 50 * 256);
  EXPECT_EQ(x[2], 25 * 256);
  EXPECT_EQ(q->biquadYn1, 25);
  EXPECT_EQ(q->biquadYn2, 50);
  EXPECT_EQ(q->biquadXn1, 0);
}

TEST_F(Decode, LpfCoefficientsAtHalfTheRate) {
  u16 a0 = 0, b0 = 0;
  AXComputeLpfCoefs(16000, &a0, &b0);
  // Both pairs satisfy a0 = 0x7FFF - b0 in 16 bits: 0x7FFF - 0x15F6 = 0x6A09, and 0x7FFF - 0x8000
  // wraps to 0xFFFF.
  EXPECT_EQ(b0, 0x15F6);
  EXPECT_EQ(a0, 0x6A09);
  AXComputeLpfCoefs(0, &a0, &b0);
  EXPECT_EQ(b0, 0x8000);
  EXPECT_EQ(a0, 0xFFFF);
}

TEST_F(Decode, OnePoleFilterPassesDcAcrossFrames) {
  for (const u32 cutoff : {1000u, 4000u, 12000u}) {
    SCOPED_TRACE(cutoff);
    u16 a0, b0;
    AXComputeLpfCoefs(cutoff, &a0, &b0);
    AXVPBInternal_t* q = proc(0);
    q->lpfOn = 1;
    q->lpfA0 = s16(a0);
    q->lpfB0 = s16(b0);
    q->lpfYn1 = 0;
    const f32 dc = 1000 * 256;
    for (int frame = 0; frame < 40; ++frame) {
      f32 x[144];
      std::fill_n(x, 144, dc);
      AXMix_ApplyLpf(q, x, 144);
      // The first four frames let the filter settle from 0. The tolerance of 256 is one 16-bit
      // step. If lpfYn1 were not carried over, each frame would climb from 0 again and fail here.
      if (frame >= 4)
        for (int i = 0; i < 144; ++i) ASSERT_NEAR(x[i], dc, 256.0f) << "frame " << frame << " sample " << i;
    }
    EXPECT_NEAR(q->lpfYn1, 1000, 1);
  }
}

TEST_F(Decode, FloatToIntWrapsAtThirtyTwoBits) {
  // Values outside the s32 range keep their low 32 bits, so 2^32 + 1024 gives 1024. 1e30 exceeds
  // even 64 bits and gives -1, the low word of the largest signed 64-bit value. A plain C++ cast
  // is undefined for these inputs and for NaN.
  EXPECT_EQ(float_to_s32(-2.5f), -2);
  EXPECT_EQ(float_to_s32(4294967296.0f + 1024.0f), 1024);
  EXPECT_EQ(float_to_s32(2147483648.0f), s32(0x80000000u));
  EXPECT_EQ(float_to_s32(1e30f), -1);
  EXPECT_EQ(float_to_s32(std::numeric_limits<f32>::quiet_NaN()), 0);
}
}  // namespace
