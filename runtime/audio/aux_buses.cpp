// The aux buses A, B and C of the TV and both GamePads: double-buffered guest blocks that the
// mixer sends into while the game's aux callbacks process the previous frame's half in place.
#include <array>
#include <cstring>

#include "audio/ax.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

namespace snd_core {
namespace {
// A TV block is 6 channels of 144 samples of 4 bytes, 3456 in all, and a GamePad block has 4
// channels, 2304 bytes. A half holds three blocks, one per bus. At 96 samples per frame only the
// front of each block is used.
constexpr u32 kTvBlock = 3456, kTvHalf = 10368;
constexpr u32 kDrcBlock = 2304, kDrcHalf = 6912;
struct TvAuxBuffer {
  u8 bytes[2 * kTvHalf];
};
struct DrcAuxBuffer {
  u8 bytes[2 * kDrcHalf];
};
// Read by guest code, hence the big-endian fields. The six channel addresses take 24 bytes, which
// puts channelCount at offset 24.
struct CallbackArgs {
  betype<u32> channels[6];
  betype<u32> channelCount;
  betype<u32> sampleCount;
};
SysAllocator<TvAuxBuffer, 1, 32> s_tvAux;
SysAllocator<DrcAuxBuffer, 2, 32> s_drcAux;
SysAllocator<CallbackArgs, 1, 32> s_args;

// A callback of 0 means none. GamePad entries sit at index * 3 + bus, so bus 2 of the second pad
// is entry 5. half is the one being sent into; the other is being processed.
struct AuxState {
  std::array<u32, 3> tvCallback{}, tvUser{};
  std::array<u32, 6> drcCallback{}, drcUser{};
  u32 half = 0;
  std::array<u16, 3> tvReturnVolume{0x8000, 0x8000, 0x8000};
};
AuxState g;

// For example, TV bus 2 in half 1 starts at 10368 + 2 * 3456 = 17280 and ends with the buffer at
// 20736.
u8* block(u32 device, u32 index, u32 bus, u32 half) {
  if (device == 0) return s_tvAux->bytes + half * kTvHalf + bus * kTvBlock;
  return s_drcAux[index].bytes + half * kDrcHalf + bus * kDrcBlock;
}

void process_bus(u32 device, u32 index, u32 bus, u32 callback, u32 user, u32 half) {
  const u32 channels = device == 0 ? 6 : 4;
  const u32 spf = AX_GetSamplesPerFrame();
  u8* base = block(device, index, bus, half);
  if (!callback) {
    // Silences the unused block, so that old samples don't come back when a callback is registered
    // later.
    std::memset(base, 0, channels * spf * 4);
    return;
  }
  CallbackArgs* a = s_args.GetPtr();
  // All six entries are written because every bus shares s_args: a GamePad call would otherwise
  // still show the TV's addresses in channels 4 and 5.
  for (u32 c = 0; c < 6; ++c) a->channels[c] = c < channels ? ks::mem::guest_address_of(base + c * spf * 4) : 0;
  a->channelCount = channels;
  a->sampleCount = spf;
  AX_CallGuest(callback, s_args.GetMPTR(), user, s_args.GetMPTR() + 24);
}
}  // namespace

s32 AXCheckDevice(u32 device, u32 index) {
  if (device == 1) return index <= 1 ? 0 : -2;
  if (device == 0) return index == 0 ? 0 : -2;
  return -1;
}

s32 AXRegisterAuxCallback(u32 device, u32 index, u32 bus, u32 callback, u32 user) {
  if (const s32 r = AXCheckDevice(device, index)) return r;
  if (bus > 2) return -5;
  if (device == 0) {
    g.tvCallback[bus] = callback;
    g.tvUser[bus] = user;
  } else {
    g.drcCallback[index * 3 + bus] = callback;
    g.drcUser[index * 3 + bus] = user;
  }
  return 0;
}

s32 AXGetAuxCallback(u32 device, u32 index, u32 bus, u32* callback, u32* user) {
  if (const s32 r = AXCheckDevice(device, index)) return r;
  if (bus > 2) return -5;
  const u32 cb = device == 0 ? g.tvCallback[bus] : g.drcCallback[index * 3 + bus];
  const u32 us = device == 0 ? g.tvUser[bus] : g.drcUser[index * 3 + bus];
  if (callback) *callback = cb;
  if (user) *user = us;
  return 0;
}

s32 AXSetAuxReturnVolume(u32 device, u32 index, u32 bus, u16 volume) {
  if (const s32 r = AXCheckDevice(device, index)) return r;
  if (bus > 2) return -5;
  if (device == 0)
    g.tvReturnVolume[bus] = volume;
  else
    lib_bridge::log_formatted(0, "sndcore2.AXSetAuxReturnVolume() - unsupported device {}", device);
  return 0;
}

void AXAux_Init() {
  g = AuxState{};
  std::memset(s_tvAux.GetPtr(), 0, sizeof(TvAuxBuffer));
  std::memset(s_drcAux.GetPtr(), 0, 2 * sizeof(DrcAuxBuffer));
}

// Null for a bad device, index or bus, and also for a bus without a callback, so callers must test
// the result.
betype<s32>* AXAux_GetSendBuffer(u32 device, u32 index, u32 bus) {
  if (bus > 2 || device > 1 || index > 1 || (device == 0 && index != 0)) return nullptr;
  const u32 cb = device == 0 ? g.tvCallback[bus] : g.drcCallback[index * 3 + bus];
  if (!cb) return nullptr;
  return reinterpret_cast<betype<s32>*>(block(device, index, bus, g.half));
}

betype<s32>* AXAux_GetReturnBuffer(u32 device, u32 index, u32 bus) {
  if (bus > 2 || device > 1 || index > 1 || (device == 0 && index != 0)) return nullptr;
  const u32 cb = device == 0 ? g.tvCallback[bus] : g.drcCallback[index * 3 + bus];
  if (!cb) return nullptr;
  return reinterpret_cast<betype<s32>*>(block(device, index, bus, 1 - g.half));
}

// Works on the half that was filled before the last swap. With half at 0 the callbacks get half 1;
// after AXAux_SwapBuffers they get half 0, which was sent into meanwhile.
void AXAux_ProcessCallbacks() {
  const u32 h = 1 - g.half;
  for (u32 b = 0; b < 3; ++b) process_bus(0, 0, b, g.tvCallback[b], g.tvUser[b], h);
  for (u32 pad = 0; pad < 2; ++pad)
    for (u32 b = 0; b < 3; ++b) process_bus(1, pad, b, g.drcCallback[pad * 3 + b], g.drcUser[pad * 3 + b], h);
}

void AXAux_SwapBuffers() { g.half = 1 - g.half; }
u16 aux_tv_return_volume(u32 bus) { return g.tvReturnVolume[bus % 3]; }
}  // namespace snd_core
