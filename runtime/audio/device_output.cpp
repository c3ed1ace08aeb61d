// The last stage of every AX frame: the device modes, the conversion of the 48 kHz output
// buffers into interleaved big-endian 16-bit final output, and the gathering of four frames
// into one host-order block for the TV and GamePad outputs.
#include <algorithm>
#include <array>
#include <mutex>

#include "audio/ax.h"
#include "audio/output_device.h"

namespace snd_core {
namespace {
// The array fits four frames of 6 channels by 144 samples. Between calls frameIndex is 0 to 3, the
// number of frames already gathered.
struct Blocks {
  std::array<s16, 4 * 864> samples{};
  u32 frameIndex = 0;
};
struct OutputState {
  std::array<u32, 3> deviceMode{};
  u32 tvChannels = 2;
  u32 drcChannels = 2;
  std::array<std::array<betype<s16>, 864>, 3> tvFinal{};
  std::array<std::array<betype<s16>, 864>, 3> drcFinal{};
  Blocks tvBlocks, drcBlocks;
};
OutputState g;

// Clamps instead of wrapping, so a mix value of 40000 becomes 32767 and not a negative sample.
betype<s16> saturate(const betype<s32>& v) { return s16(std::clamp<s32>(v.value(), -32768, 32767)); }

// Channels 0 and 1 of a 144-sample output interleaved; 288 values.
u32 interleave_stereo(betype<s16>* out, const betype<s32>* ch) {
  for (u32 i = 0; i < 144; ++i) {
    out[2 * i] = saturate(ch[i]);
    out[2 * i + 1] = saturate(ch[144 + i]);
  }
  return 288;
}

// Puts one frame into the block and hands the block over with the fourth. The slot width follows
// the device's channel count, not the buffer's size: 2 channels give 288 values, so the fourth
// frame starts at value 864. Without a device the count still runs and the full block is dropped.
void queue_frame(Blocks& blocks, ks::audio::IAudioAPI* device, u32 defaultChannels, const betype<s16>* buffer,
                 u32 bytes) {
  const u32 stride = (device ? u32(device->channels) : defaultChannels) * 144;
  const u32 values = std::min<u32>(bytes / 2, stride);
  s16* out = blocks.samples.data() + blocks.frameIndex * stride;
  // A slot past the array's end is left out, but the frame still counts. With 8 channels the
  // stride is 1152, so three slots fill the 3456 values and the fourth is not copied.
  if ((blocks.frameIndex + 1) * stride <= blocks.samples.size())
    for (u32 i = 0; i < values; ++i) out[i] = buffer[i];
  if (++blocks.frameIndex == 4) {
    if (device) device->QueueBlock(blocks.samples.data());
    blocks.frameIndex = 0;
  }
}
}  // namespace

void AXOut_InitDeviceModes() {
  using ks::audio::g_tvLayout;
  // Layout 0 gives device mode 5 with 1 channel, layout 2 gives device mode 3 with 6 channels, and
  // every other layout gives device mode 0 with 2 channels.
  const u32 tvAudioMode = g_tvLayout == 0 ? 0 : g_tvLayout == 2 ? 3 : 2;
  static constexpr u32 kTvMode[4] = {5, 0, 0, 3}, kTvChannels[4] = {1, 2, 2, 6};
  if (tvAudioMode <= 3) {
    g.deviceMode[0] = kTvMode[tvAudioMode];
    g.tvChannels = kTvChannels[tvAudioMode];
  }
  static constexpr u32 kDrcMode[3] = {5, 0, 1}, kDrcChannels[3] = {1, 2, 2};
  const u32 drcAudioMode = 1;
  g.deviceMode[1] = kDrcMode[drcAudioMode];
  g.drcChannels = kDrcChannels[drcAudioMode];
}

u32 AXGetDeviceMode(u32 device) { return device <= 2 ? g.deviceMode[device] : 0; }
// A device number above 2 counts as mode 0 and so reports 2 channels.
u32 AXOut_GetChannelCount(u32 device) {
  const u32 mode = AXGetDeviceMode(device);
  return mode == 3 ? 6 : mode == 0 ? 2 : 1;
}
u32 tv_channels() { return g.tvChannels; }
u32 drc_channels() { return g.drcChannels; }

betype<s16>* AXOut_GetFinalOutputBuffer(u32 device) {
  if (device == 0) return g.tvFinal[0].data();
  if (device == 1) return g.drcFinal[0].data();
  return nullptr;
}

void AXOut_SubmitTV() {
  const betype<s32>* ch = tv_output();
  betype<s16>* out = g.tvFinal[0].data();
  u32 values;
  switch (g.deviceMode[0]) {
    case 0:
      values = interleave_stereo(out, ch);
      break;
    case 3:
      for (u32 i = 0; i < 144; ++i) {
        // Output slots 2 and 3 take planes 4 and 5, and slots 4 and 5 take planes 2 and 3.
        static constexpr u32 kOrder[6] = {0, 1, 4, 5, 2, 3};
        for (u32 k = 0; k < 6; ++k) out[6 * i + k] = saturate(ch[kOrder[k] * 144 + i]);
      }
      values = 864;
      break;
    case 5:
      for (u32 i = 0; i < 144; ++i) out[i] = saturate(ch[i]);
      values = 144;
      break;
    default: return;
  }
  AXOut_QueueTVFrame(out, values * 2);
}

void AXOut_SubmitDRC() {
  const betype<s32>* ch = drc_output();
  betype<s16>* out = g.drcFinal[0].data();
  u32 values;
  switch (g.deviceMode[1]) {
    case 0:
      values = interleave_stereo(out, ch);
      break;
    case 3:
      for (u32 i = 0; i < 144; ++i) {
        out[6 * i] = saturate(ch[i]);
        out[6 * i + 1] = saturate(ch[144 + i]);
        for (u32 k = 2; k < 6; ++k) out[6 * i + k] = s16(0);
      }
      values = 864;
      break;
    case 5:
      // Mono goes to both sides, so this buffer holds 288 values where the TV's mono holds 144.
      for (u32 i = 0; i < 144; ++i) out[2 * i] = out[2 * i + 1] = saturate(ch[i]);
      values = 288;
      break;
    default: return;
  }
  AXOut_QueueDRCFrame(out, values * 2);
}

void AXOut_QueueTVFrame(const betype<s16>* buffer, u32 bytes) {
  // The shared lock is held until QueueBlock returns, because the device is used through a raw
  // pointer. The 6 channels set the stride only while there is no device.
  std::shared_lock lock(ks::audio::g_outputLock);
  queue_frame(g.tvBlocks, ks::audio::g_tvDevice.get(), 6, buffer, bytes);
}

void AXOut_QueueDRCFrame(const betype<s16>* buffer, u32 bytes) {
  std::shared_lock lock(ks::audio::g_outputLock);
  queue_frame(g.drcBlocks, ks::audio::g_gamepadDevice.get(), 4, buffer, bytes);
}

// Gives up a partly gathered block: the next frame goes into slot 0 again.
void AXOut_ResetBlocks() {
  g.tvBlocks.frameIndex = 0;
  g.drcBlocks.frameIndex = 0;
}
}  // namespace snd_core
