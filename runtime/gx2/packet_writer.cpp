/*
 * Builds PM4 packets word by word in the command buffer and vets record pointers that come from
 * the guest. A header's count must match the words that follow, or the reader would take payload
 * for the next header. The writers reserve no space themselves, so a caller reserves the whole
 * packet, header included, first.
 */
#include "gx2/packet_writer.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

#include "bridge/services.h"
#include "gx2/command_buffer.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace op = LattePM4Opcodes;

namespace GX2 {
// Needs at least one payload word: with none, type3 would encode a count of 0x4000.
void WritePacket(u32 opcode, std::initializer_list<u32> payload) {
  CmdWriteU32BE(op::type3(opcode, static_cast<u32>(payload.size())));
  for (u32 w : payload) CmdWriteU32BE(w);
}

void WritePacketWithGuestWords(u32 opcode, std::initializer_list<u32> head, const void* be_words, u32 n) {
  CmdWriteU32BE(op::type3(opcode, static_cast<u32>(head.size()) + n));
  for (u32 w : head) CmdWriteU32BE(w);
  CmdWriteWords(be_words, n);
}

void WriteContextRegs(u32 reg, std::initializer_list<u32> values) {
  WriteContextRegs(reg, values.begin(), static_cast<u32>(values.size()));
}

void WriteContextRegs(u32 reg, const u32* values, u32 n) {
  if (n == 0) return;
  // The count includes the register offset: two values give 3 payload words, 4 with the header.
  CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, n + 1));
  CmdWriteU32BE(reg);
  for (u32 i = 0; i < n; ++i) CmdWriteU32BE(values[i]);
}

void WriteConfigRegs(u32 reg, std::initializer_list<u32> values) {
  CmdWriteU32BE(op::type3(op::SET_CONFIG_REG, static_cast<u32>(values.size()) + 1));
  CmdWriteU32BE(reg);
  for (u32 w : values) CmdWriteU32BE(w);
}

void* CheckedRecord(u32 address, u32 size, const char* export_name) {
  if (address != 0 && ks::mem::is_guest_range(address, size)) return ks::mem::host_ptr(address);
  static std::mutex mutex;
  // Holds views and not copies, so export_name must stay alive for the whole run, as a literal
  // does.
  static std::unordered_set<std::string_view> logged;
  bool first;
  {
    std::lock_guard lock(mutex);
    first = logged.insert(export_name).second;
  }
  if (first) lib_bridge::log_formatted(0, "{}: invalid record pointer 0x{:08x} ignored", export_name, address);
  return nullptr;
}

void ReturnValue(BridgeCpuState* s, u32 value) {
  lib_bridge::set_return(s, value);
  lib_bridge::return_to_lr(s);
}
}  // namespace GX2
