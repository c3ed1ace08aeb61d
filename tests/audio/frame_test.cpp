/*
 * Runs audio frames, or single steps of one, against a recording device installed as the TV
 * output. A voice is mixed into the planar TV mix, converted to interleaved 16-bit samples in the
 * final output buffer and, after four frames of 144 samples, handed to the device as one stereo
 * block of 576. The tests look at the data at these stages and also check the registration calls
 * for callbacks, remix matrices and modes. The device is a global, so the fixture installs it for
 * each test and releases it afterwards.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/ax.h"
#include "audio/output_device.h"
#include "audio/voice_params.h"
#include "ax_fixture.h"
#include "recording_output.h"

namespace {
using namespace snd_core;
using ks::test::kSamples;
using ks::test::RecordingOutput;

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ks::test::init_ax(1, 1);
    auto out = std::make_unique<RecordingOutput>();
    // The global owns the device and this pointer merely watches it, so recorder must not be used
    // once g_tvDevice is reset or replaced.
    recorder = out.get();
    ks::audio::g_tvDevice = std::move(out);
  }
  void TearDown() override { ks::audio::g_tvDevice.reset(); }

  // A looping PCM16 voice without rate conversion on TV channels 0 (unity) and 1 (half).
  AXVPB* pcm16_voice(const std::vector<s16>& pattern, u16 ch1Volume = 0x4000) {
    ks::test::put_pcm16(kSamples, pattern);
    AXVPB* v = AXAcquireVoice(10, 0, 0);
    AXVoiceOffsets o{};
    o.format = 10;
    o.loopFlag = 1;
    o.loopOffset = 0;
    // The end offset names the last sample of the loop, not the one after it. Offsets here count
    // from the samples address, unlike the absolute ones in the parameter record.
    o.endOffset = u32(pattern.size() - 1);
    o.currentOffset = 0;
    o.samples = kSamples;
    AXSetVoiceOffsets(v, o);
    AXSetVoiceSrcType(v, 0);
    // Volume and delta as big-endian halfwords: 0x8000 is 1.0, and the delta of 0 keeps it
    // constant.
    u8 ve[4] = {0x80, 0, 0, 0};
    AXSetVoiceVe(v, ve);
    // A channel takes 16 bytes of the mix, and its first halfword is the volume into the main mix.
    // Offset 16 is therefore channel 1.
    u8 mix[96] = {};
    ks::mem::store_be<u16>(mix, 0x8000);
    ks::mem::store_be<u16>(mix + 16, ch1Volume);
    AXSetVoiceDeviceMix(v, 0, 0, mix);
    AXSetVoiceState(v, 1);
    return v;
  }
  RecordingOutput* recorder = nullptr;
};

TEST_F(Frame, VoiceReachesTheGuestMixTheFinalOutputAndTheBlock) {
  std::vector<s16> pattern(48);
  // The values are multiples of 100, so halving them for channel 1 is exact, and a shift and a
  // division agree for the negative ones too.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = s16(100 * i - 2000);
  pcm16_voice(pattern);
  for (int f = 0; f < 4; ++f) {
    AX_ProcessFrame();
    const betype<s32>* mix = tv_mix();
    const betype<s16>* final = AXOut_GetFinalOutputBuffer(0);
    for (u32 i = 0; i < 144; ++i) {
      // 48 divides 144, so the pattern starts afresh with each frame. The mix holds s * 256 for
      // channel 0 and s * 128 for the half-volume channel 1.
      const s32 s = pattern[(f * 144 + i) % pattern.size()];
      ASSERT_EQ(mix[i], s * 256) << "frame " << f << " sample " << i;
      ASSERT_EQ(mix[144 + i], s * 128) << i;
      ASSERT_EQ(final[2 * i], s16(s));
      ASSERT_EQ(final[2 * i + 1], s16(s / 2));
    }
    EXPECT_EQ(recorder->blocks.size(), f == 3 ? 1u : 0u);
  }
  ASSERT_EQ(recorder->blocks.size(), 1u);
  const std::vector<s16>& block = recorder->blocks[0];
  ASSERT_EQ(block.size(), 1152u);
  for (u32 i = 0; i < 576; ++i) {
    ASSERT_EQ(block[2 * i], pattern[i % pattern.size()]) << i;
    ASSERT_EQ(block[2 * i + 1], pattern[i % pattern.size()] / 2) << i;
  }
  // The final output is big-endian in memory.
  const u8* raw = reinterpret_cast<const u8*>(AXOut_GetFinalOutputBuffer(0));
  const s16 last = pattern[(3 * 144) % pattern.size()];
  // The first sample is -2000, or 0xF830, so the bytes in memory are 0xF8 and then 0x30.
  EXPECT_EQ(raw[0], u8(u16(last) >> 8));
  EXPECT_EQ(raw[1], u8(last));
}

TEST_F(Frame, OutputSaturatesToSixteenBits) {
  betype<s32>* out = tv_output();
  // tv_output() is planar, so index 144 is the first sample of channel 1. It lands at index 1 of
  // the interleaved output.
  out[0] = 40000;
  out[144] = -40000;
  AXOut_SubmitTV();
  const betype<s16>* final = AXOut_GetFinalOutputBuffer(0);
  EXPECT_EQ(final[0], 32767);
  EXPECT_EQ(final[1], -32768);
  for (int i = 0; i < 3; ++i) AXOut_SubmitTV();
  ASSERT_EQ(recorder->blocks.size(), 1u);
  EXPECT_EQ(recorder->blocks[0][0], 32767);
  EXPECT_EQ(recorder->blocks[0][1], -32768);
}

TEST_F(Frame, WithoutADeviceFramesAreCountedAndDiscarded) {
  ks::audio::g_tvDevice.reset();
  // Five frames leave the count one past a block boundary. If frames without a device were not
  // counted, the three that follow could not complete a block of four.
  for (int i = 0; i < 5; ++i) AX_ProcessFrame();
  auto out = std::make_unique<RecordingOutput>();
  RecordingOutput* r = out.get();
  ks::audio::g_tvDevice = std::move(out);
  for (int i = 0; i < 3; ++i) AX_ProcessFrame();  // frames 6 to 8 complete the second block
  EXPECT_EQ(r->blocks.size(), 1u);
}

TEST_F(Frame, WantsDataOnlyAsksWhenTheOutputLockIsFree) {
  EXPECT_TRUE(ks::audio::output_wants_data());  // nothing queued yet
  {
    // This same thread holds the lock during the query, so the query has to answer no at once
    // instead of waiting for it.
    std::unique_lock lock(ks::audio::g_outputLock);
    EXPECT_FALSE(ks::audio::output_wants_data());
  }
  for (int i = 0; i < 8; ++i) AXOut_SubmitTV();
  EXPECT_FALSE(ks::audio::output_wants_data());  // two blocks
}

TEST_F(Frame, DeviceModesAndQueries) {
  EXPECT_EQ(AXGetDeviceMode(0), 0u);
  EXPECT_EQ(AXGetDeviceMode(2), 0u);
  EXPECT_EQ(AXGetDeviceMode(7), 0u);
  EXPECT_EQ(AXOut_GetChannelCount(0), 2u);
  EXPECT_EQ(AXOut_GetFinalOutputBuffer(2), nullptr);
  EXPECT_EQ(tv_channels(), 2u);
}

TEST_F(Frame, UpsamplerFollowsTheFortyEightKilohertzGrid) {
  betype<s32> source[2] = {300, 600};
  betype<s32> out[3];
  s32 history = 0;
  // Two samples at 32 kHz become three at 48 kHz, at 1/3, 1 and 5/3 source steps after the history
  // sample 0: about a third of 300, then 300 itself, then 300 + 2/3 * 300 = 500. The last input is
  // saved as the history for the next frame.
  EXPECT_EQ(AXFinalMix_Upsample(source, out, &history, 2, false, 1), 3u);
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(out[1], 300);
  EXPECT_EQ(out[2], 500);
  EXPECT_EQ(history, 600);
  source[0] = -256 * 300;
  source[1] = -256 * 600;
  history = 0;
  // With the flag set the input is on the mix scale and is divided by 256 on the way, so -76800
  // comes out as -300.
  AXFinalMix_Upsample(source, out, &history, 2, true, 1);
  EXPECT_EQ(out[1], -300);
}

TEST_F(Frame, ThirtyTwoKilohertzUpsamplesBeforeTheCallback) {
  // Initialises again over the state from SetUp, this time with 96 samples per frame, which the
  // upsampler turns into 96 * 3 / 2 = 144.
  ks::test::init_ax(0, 0);
  std::vector<s16> pattern(96, 1000);
  pcm16_voice(pattern);
  AX_ProcessFrame();
  const betype<s32>* out = tv_output();
  // Constant input: after the first output the grid interpolates between equal samples.
  for (u32 i = 1; i < 144; ++i) ASSERT_NEAR(out[i].value(), 1000, 1) << i;
  EXPECT_EQ(AX_GetSamplesPerFrame(), 96u);
}

TEST_F(Frame, RemixTruncatesEveryProductBeforeTheSum) {
  const f32 rows[2][6] = {{0.5f, 0.5f, 0, 0, 0, 0}, {0, 0, 0.5f, 0.5f, 0, 0}};
  const u32 matrix = kSamples + 0x1000;
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 6; ++k)
      ks::mem::store_be<u32>(ks::mem::host_ptr(matrix + 4 * (6 * j + k)), std::bit_cast<u32>(rows[j][k]));
  betype<s32> buffer[6 * 144] = {};
  const s32 inputs[6] = {1000, 3001, -5, 7, 0, 0};
  for (int c = 0; c < 6; ++c) buffer[c * 144] = inputs[c];
  AXRemix_Apply(buffer, matrix, 6, 2, 144);
  EXPECT_EQ(buffer[0], 2000);
  // 0.5 * -5 truncates to -2 and 0.5 * 7 to 3, which sum to 1. Rounding down would give -3 + 3 =
  // 0.
  EXPECT_EQ(buffer[144], 1);
  EXPECT_EQ(buffer[288], -5);  // channels past the output count keep their values

  // A matrix that runs off the end of MEM2: the weights past it read as 0.
  const u32 edge = 0x50000000 - 8;
  ks::mem::store_be<u32>(ks::mem::host_ptr(edge), std::bit_cast<u32>(1.0f));
  ks::mem::store_be<u32>(ks::mem::host_ptr(edge + 4), std::bit_cast<u32>(1.0f));
  for (int c = 0; c < 6; ++c) buffer[c * 144] = 100 * (c + 1);
  AXRemix_Apply(buffer, edge, 6, 2, 144);
  // Two weights of 1.0 fit before the edge, so output 0 is 100 + 200. The whole second row lies
  // past it, so output 1 becomes 0.
  EXPECT_EQ(buffer[0], 300);
  EXPECT_EQ(buffer[144], 0);
}

TEST_F(Frame, RemixRegistrationFillsTwelveSetsPerDevice) {
  EXPECT_EQ(AXSetDeviceRemixMatrix(0, 6, 2, 0x1000), 0);
  EXPECT_EQ(AXSetDeviceRemixMatrix(0, 6, 2, 0x2000), 0);
  u32 m = 0;
  EXPECT_EQ(AXGetDeviceRemixMatrix(0, 6, 2, &m), 0);
  EXPECT_EQ(m, 0x2000u);
  // Starts at 1 because both calls above share one set: registering the same channel counts again
  // replaces the address. The loop adds eleven more, up to 4 inputs with 2 outputs.
  u32 registered = 1;
  for (u32 in = 0; in <= 6 && registered < 12; ++in)
    for (u32 outCount : {1u, 2u, 6u})
      if (registered < 12 && !(in == 6 && outCount == 2) && !(in == 0))
        EXPECT_EQ(AXSetDeviceRemixMatrix(0, in, outCount, 0x3000 + registered++), 0);
  // The channel counts are valid but new, and the table of device 0 is full. Device 1 still
  // accepts a set, so the limit applies per device.
  EXPECT_EQ(AXSetDeviceRemixMatrix(0, 6, 6, 0x9999), -9);
  EXPECT_EQ(AXSetDeviceRemixMatrix(1, 4, 2, 0x4000), 0);
  EXPECT_EQ(AXSetDeviceRemixMatrix(0, 7, 2, 0), -7);
  EXPECT_EQ(AXSetDeviceRemixMatrix(0, 6, 4, 0), -8);
  EXPECT_EQ(AXSetDeviceRemixMatrix(1, 5, 2, 0), -7);
  EXPECT_EQ(AXSetDeviceRemixMatrix(1, 4, 6, 0), -8);
  EXPECT_EQ(AXSetDeviceRemixMatrix(2, 1, 1, 0), -1);
  EXPECT_EQ(AXGetDeviceRemixMatrix(1, 3, 1, &m), -10);
}

TEST_F(Frame, AuxRegistrationValidatesDeviceAndBus) {
  EXPECT_EQ(AXRegisterAuxCallback(0, 1, 0, 0x100, 0), -2);
  EXPECT_EQ(AXRegisterAuxCallback(2, 0, 0, 0x100, 0), -1);
  EXPECT_EQ(AXRegisterAuxCallback(0, 0, 3, 0x100, 0), -5);
  EXPECT_EQ(AXRegisterAuxCallback(1, 1, 2, 0x100, 7), 0);
  u32 cb = 0, user = 0;
  EXPECT_EQ(AXGetAuxCallback(1, 1, 2, &cb, &user), 0);
  EXPECT_EQ(cb, 0x100u);
  EXPECT_EQ(user, 7u);
  testing::internal::CaptureStderr();
  // The call returns success for device 1 but just reports it on stderr; the TV return volume
  // keeps its 0x8000.
  EXPECT_EQ(AXSetAuxReturnVolume(1, 0, 0, 0x1234), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("sndcore2.AXSetAuxReturnVolume() - unsupported device 1"),
            std::string::npos);
  EXPECT_EQ(aux_tv_return_volume(0), 0x8000);
  EXPECT_EQ(AXAux_GetSendBuffer(0, 0, 0), nullptr);  // no callback
}

TEST_F(Frame, FrameCallbackRegistrationReturnsThePrevious) {
  EXPECT_EQ(AXRegisterFrameCallback(0x1234), 0u);
  // Registering 0 removes the callback while still returning the one it replaces.
  EXPECT_EQ(AXRegisterFrameCallback(0), 0x1234u);
  EXPECT_EQ(AXRegisterFrameCallback(0), 0u);
  EXPECT_EQ(AXRegisterAppFrameCallback(0), -17);
  EXPECT_EQ(AXDeregisterAppFrameCallback(0), -17);
}

TEST_F(Frame, UpsampleStageAndFinalMixCallbackExports) {
  u32 v = 9;
  EXPECT_EQ(AXSetDeviceUpsampleStage(2, 1), -1);
  EXPECT_EQ(AXSetDeviceUpsampleStage(1, 1), 0);
  EXPECT_EQ(AXGetDeviceUpsampleStage(1, &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(AXRegisterDeviceFinalMixCallback(3, 0x10), -1);
  EXPECT_EQ(AXGetDeviceFinalMixCallback(0, &v), 0);
  EXPECT_EQ(v, 0u);
  AXSetDeviceUpsampleStage(1, 0);
}
}  // namespace
