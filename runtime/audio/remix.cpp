// Remix matrices: twelve guest sets of per-device (input count, output count, matrix)
// registrations; each frame the matrix matching a device's channel counts remixes its 48 kHz
// output in place.
#include <bit>

#include "audio/ax.h"
#include "audio/decode.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

namespace snd_core {
namespace {
// Keeps a table of remix matrices that the game registers by device, input count and output count,
// and applies the fitting ones to the mixed output. AXSetDeviceRemixMatrix fills the table and
// AXGetDeviceRemixMatrix reads it, both through find. AXRemix_ApplyAll looks up the current
// channel counts and hands a match to AXRemix_Apply, which overwrites the output buffer. Without a
// matching entry the output stays as it is.
struct RemixEntry {
  betype<u32> inputChannelCount;
  betype<u32> outputChannelCount;
  betype<u32> matrix;
};
struct AXRemixMatrices_t {
  RemixEntry device[3];  // TV, DRC, controller
};
static_assert(sizeof(AXRemixMatrices_t) == 36);
constexpr u32 kSets = 12;
SysAllocator<AXRemixMatrices_t, kSets, 32> s_sets;

// Scans the sets in order and returns the device's first entry with this exact channel pair. The
// pair 0, 0 finds an unused slot, and needMatrix skips entries whose matrix address is 0.
RemixEntry* find(u32 device, u32 inputs, u32 outputs, bool needMatrix) {
  for (u32 i = 0; i < kSets; ++i) {
    RemixEntry& e = s_sets[i].device[device];
    if (e.inputChannelCount == inputs && e.outputChannelCount == outputs && (!needMatrix || e.matrix != 0u)) return &e;
  }
  return nullptr;
}
}  // namespace

s32 AXSetDeviceRemixMatrix(u32 device, u32 inputs, u32 outputs, u32 matrix) {
  auto refuse = [](const char* message, s32 code) {
    lib_bridge::log_typed(2, message);
    return code;
  };
  if (device == 0) {
    if (inputs > 6)
      return refuse("AXSetDeviceRemixMatrix: Input channel count must be smaller or equal to 6 for TV device", -7);
    if (outputs != 1 && outputs != 2 && outputs != 6)
      return refuse("AXSetDeviceRemixMatrix: Output channel count must be 1, 2 or 6 for TV device", -8);
  } else if (device == 1) {
    if (inputs > 4)
      return refuse("AXSetDeviceRemixMatrix: Input channel count must be smaller or equal to 4 for DRC device", -7);
    if (outputs != 1 && outputs != 2 && outputs != 4)
      return refuse("AXSetDeviceRemixMatrix: Output channel count must be 1, 2 or 4 for DRC device", -8);
  } else {
    return refuse("AXSetDeviceRemixMatrix: Only TV (0) and DRC (1) device are supported", -1);
  }
  if (RemixEntry* e = find(device, inputs, outputs, false)) {
    // A known pair is updated in place, so it takes no second slot. A matrix of 0 keeps the entry
    // but stops the remix, as AXRemix_ApplyAll asks for a non-zero one.
    e->matrix = matrix;
    return 0;
  }
  if (RemixEntry* e = find(device, 0, 0, false)) {
    e->inputChannelCount = inputs;
    e->outputChannelCount = outputs;
    e->matrix = matrix;
    return 0;
  }
  return -9;
}

s32 AXGetDeviceRemixMatrix(u32 device, u32 inputs, u32 outputs, u32* matrix) {
  if (device > 1) return -1;  // the controller has no entries
  const bool accepted = device == 0 ? inputs <= 6 && (outputs == 2 || outputs == 6)
                                    : inputs <= 4 && (outputs == 1 || outputs == 2);
  if (!accepted) return -10;
  const RemixEntry* e = find(device, inputs, outputs, false);
  if (!e) return -10;
  if (matrix) *matrix = e->matrix;
  return 0;
}

void AXRemix_Apply(betype<s32>* buffer, u32 matrix, u32 inputs, u32 outputs, u32 samples) {
  // The matrix is game memory: weights that are not readable read as 0.
  f32 m[6][6] = {};
  GuestReader rd;
  for (u32 j = 0; j < outputs; ++j)
    for (u32 k = 0; k < inputs; ++k) {
      // Weights lie row by row, one row per output: with 6 inputs, output 1 takes input 2 at byte
      // 4 * (1 * 6 + 2) = 32.
      const u32 at = matrix + 4 * (j * inputs + k);
      const u32 bits = u32(u16(rd.be16(at))) << 16 | u16(rd.be16(at + 2));
      m[j][k] = std::bit_cast<f32>(bits);
    }
  for (u32 s = 0; s < samples; ++s) {
    // Channels are stored one after another, `samples` values each. All inputs of a sample are
    // read before an output is written, since both share the buffer.
    f32 x[6];
    for (u32 k = 0; k < inputs; ++k) x[k] = f32(buffer[k * samples + s].value());
    s32 y[6];
    for (u32 j = 0; j < outputs; ++j) {
      // Unsigned, so a sum past 32 bits wraps instead of being signed overflow.
      u32 sum = 0;
      for (u32 k = 0; k < inputs; ++k) sum += u32(float_to_s32(x[k] * m[j][k]));
      y[j] = s32(sum);
    }
    for (u32 j = 0; j < outputs; ++j) buffer[j * samples + s] = y[j];
  }
}

void AXRemix_ApplyAll() {
  if (const RemixEntry* e = find(0, tv_final_mix_input_channels(), tv_channels(), true); e && e->inputChannelCount <= 6)
    AXRemix_Apply(tv_output(), e->matrix, e->inputChannelCount, e->outputChannelCount, 144);
  if (const RemixEntry* e = find(1, drc_final_mix_input_channels(), drc_channels(), true); e && e->inputChannelCount <= 4)
    AXRemix_Apply(drc_output(), e->matrix, e->inputChannelCount, e->outputChannelCount, 144);
}
}  // namespace snd_core
