// What the GX2 state exports share: writers of PM4 packets into the calling core's command
// buffer, the argument reader of their handlers, and the check of every record pointer the
// game passes (null or outside committed guest memory: nothing is written, logged once).
#pragma once
#include <bit>
#include <initializer_list>

#include "base/types.h"
#include "bridge/cpu_state.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"

namespace GX2 {
// Payload words a type-3 packet inside guest memory can carry (14-bit count field).
inline constexpr u32 MAX_PACKET_PAYLOAD = 0x4000;

void WritePacket(u32 opcode, std::initializer_list<u32> payload);
// A packet whose payload starts with `head` and continues with n big-endian words copied
// unchanged from guest memory.
void WritePacketWithGuestWords(u32 opcode, std::initializer_list<u32> head, const void* be_words, u32 n);
// SET_CONTEXT_REG of the values at register 0xA000 + reg.
void WriteContextRegs(u32 reg, std::initializer_list<u32> values);
void WriteContextRegs(u32 reg, const u32* values, u32 n);
inline void WriteContextReg(u32 reg, u32 value) { WriteContextRegs(reg, {value}); }
void WriteConfigRegs(u32 reg, std::initializer_list<u32> values);  // at 0x2000 + reg

// Host pointer to `size` bytes at a guest address from the game, or null when the address is
// 0 or the bytes are not committed guest memory; the first refusal per export is logged.
void* CheckedRecord(u32 address, u32 size, const char* export_name);

inline u32 Word(const void* record, u32 index) {
  return ks::mem::load_be<u32>(static_cast<const u8*>(record) + 4 * index);
}
inline void SetWord(void* record, u32 index, u32 value) {
  ks::mem::store_be<u32>(static_cast<u8*>(record) + 4 * index, value);
}
inline u32 FloatBits(f32 v) { return std::bit_cast<u32>(v); }

// Arguments of one handler call in declaration order: integers from r3, floats from f1.
struct Args {
  BridgeCpuState* s;
  int n = 0, f = 0;
  u32 u() { return lib_bridge::read_arg_u32(s, n); }
  u32 b() { return lib_bridge::read_arg_bool(s, n) ? 1 : 0; }
  f32 fl() { return lib_bridge::read_arg_f32(s, f); }
  void* record(u32 size, const char* export_name) { return CheckedRecord(u(), size, export_name); }
};
inline void Return(BridgeCpuState* s) { lib_bridge::return_to_lr(s); }
void ReturnValue(BridgeCpuState* s, u32 value);
}  // namespace GX2
