/*
 * Runs occlusion queries through the game's record. Begin resets the record, directly on the CPU
 * for type 0 or by queued memory writes for type 2, then queues a begin packet; end queues its
 * partner. The result call checks the record's markers before it trusts the two counters and
 * answers false until they are complete. Conditional rendering queues a predication packet that
 * names such a record.
 */
#include "gx2/query.h"

#include <atomic>
#include <cstring>

#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/tcl.h"
#include "host/lib_support.h"

namespace {
constexpr u32 kRecordSize = 64;
constexpr u8 kCpuTag[4] = {'O', 'C', 'P', 'U'};

void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}

bool record_ok(u32 record, const char* what) {
  if (record && ks::mem::is_guest_range(record, kRecordSize)) return true;
  // One flag serves all callers, so a single message is logged per run whichever export hits it
  // first.
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) lib_bridge::log_formatted(0, "{}: query record 0x{:08x} is not guest memory", what, record);
  return false;
}

u64 load_le64(u32 address) {
  // The acquire load keeps the later counter reads from moving ahead of the marker check. No byte
  // swap is made, unlike for big-endian game data.
  u64 v = __atomic_load_n(reinterpret_cast<const u64*>(ks::mem::host_ptr(address)), __ATOMIC_ACQUIRE);
  return v;
}

void h_QueryBegin(BridgeCpuState* s) {
  const u32 type = s->gpr[3], record = s->gpr[4];
  if (type != 0 && type != 2) return lib_bridge::return_to_lr(s);
  if (type == 0) {
    if (record_ok(record, "GX2QueryBegin")) {
      u8* p = ks::mem::host_ptr(record);
      // Clears both counters and the marker at +32. The tag at +36 together with a zero marker is
      // what QueryGetOcclusionResult takes as pending.
      std::memset(p, 0, 16);
      std::memset(p + 32, 0, 4);
      std::memcpy(p + 36, kCpuTag, 4);
    }
  } else {
    // Eight MEM_WRITE packets of 5 words, each writing 8 bytes. The first four zero the record up
    // to +31, the last four set bit 63 from +32 on.
    GX2::CmdReserve(40);
    for (u32 i = 0; i < 8; ++i) {
      GX2::CmdWriteU32BE(0xC0033D00);
      GX2::CmdWriteU32BE(record ? (record + 8 * i) | 2 : 2);
      GX2::CmdWriteU32BE(0x20000);
      GX2::CmdWriteU32BE(0);
      GX2::CmdWriteU32BE(i < 4 ? 0 : 0x80000000);
    }
  }
  GX2::CmdReserve(2);
  GX2::CmdWriteU32BE(0xC000FA00);
  GX2::CmdWriteU32BE(record);
  lib_bridge::return_to_lr(s);
}

void h_QueryEnd(BridgeCpuState* s) {
  const u32 type = s->gpr[3], record = s->gpr[4];
  GX2::CmdReserve(2);
  if (type == 0 || type == 2) {
    GX2::CmdWriteU32BE(0xC000FB00);
    GX2::CmdWriteU32BE(record);
  }
  lib_bridge::return_to_lr(s);
}

void h_QueryGetOcclusionResult(BridgeCpuState* s) {
  const u32 record = s->gpr[3], result = s->gpr[4];
  u64 count = 0;
  if (!GX2::QueryGetOcclusionResult(record, count)) return ret(s, 0);
  // A null or bad result pointer drops the count, yet the guest still gets 1.
  if (result && ks::mem::is_guest_range(result, 8)) ks::mem::store_be<u64>(ks::mem::host_ptr(result), count);
  ret(s, 1);
}

void h_QueryBeginConditionalRender(BridgeCpuState* s) {
  const u32 type = s->gpr[3], record = s->gpr[4], hint = s->gpr[5], predicate = s->gpr[6];
  u32 control = 0x2000 * (type == 2 ? 1 : 2);
  if (hint) control += 0x80000;
  if (predicate) control += 0x80000000;
  GX2::CmdReserve(3);
  GX2::CmdWriteU32BE(0xC0012000);
  GX2::CmdWriteU32BE(record);
  GX2::CmdWriteU32BE(control);
  lib_bridge::return_to_lr(s);
}

void h_QueryEndConditionalRender(BridgeCpuState* s) {
  GX2::CmdReserve(3);
  GX2::CmdWriteU32BE(0xC0012000);
  GX2::CmdWriteU32BE(0);
  GX2::CmdWriteU32BE(0);
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
bool QueryGetOcclusionResult(u32 record, u64& count) {
  TCL::ReleaseGpuLag(1);
  if (!record_ok(record, "GX2QueryGetOcclusionResult")) return false;
  const u8* p = ks::mem::host_ptr(record);
  if (std::memcmp(p + 36, kCpuTag, 4) == 0 && ks::mem::load_be<u32>(p + 32) == 0) return false;
  // A GPU query's reset leaves bit 63 set in the markers at +32; the result clears them.
  const u64 marker = load_le64(record + 32);
  if (marker >> 63) return false;
  const u64 begin = load_le64(record), end = load_le64(record + 8);
  if ((begin >> 63) || (end >> 63)) return false;
  // With begin at 100 and end at 350 the count is 250.
  count = end - begin;
  return true;
}

void RegisterQueryExports() {
  osLib_addHandler("gx2", "GX2QueryBegin", h_QueryBegin);
  osLib_addHandler("gx2", "GX2QueryEnd", h_QueryEnd);
  osLib_addHandler("gx2", "GX2QueryGetOcclusionResult", h_QueryGetOcclusionResult);
  osLib_addHandler("gx2", "GX2QueryBeginConditionalRender", h_QueryBeginConditionalRender);
  osLib_addHandler("gx2", "GX2QueryEndConditionalRender", h_QueryEndConditionalRender);
}
}  // namespace GX2
