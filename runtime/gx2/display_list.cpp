/*
 * Redirects a core's packet writes into guest memory while a display list is recorded, and runs,
 * copies or patches finished lists. Beginning a list sets the core's command buffer aside and puts
 * the list in its place; ending it restores that buffer and reports the size. A finished list can
 * be called by a packet in the command buffer, submitted straight to the ring, or copied in word
 * by word.
 */
#include "gx2/display_list.h"

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/init.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace {
using GX2::Args;

u32 core_index() { return std::min<u32>(lib_bridge::current_core_id(), 2); }

void h_BeginDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 address = a.u(), size = a.u();
  GX2::BeginDisplayList(address, size);
  GX2::Return(s);
}

void h_EndDisplayList(BridgeCpuState* s) { GX2::ReturnValue(s, GX2::EndDisplayList()); }

void h_GetCurrentDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 address_out = a.u(), size_out = a.u();
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(core_index());
  if (!b.isDisplayList) return GX2::ReturnValue(s, 0);
  if (address_out)
    if (void* p = GX2::CheckedRecord(address_out, 4, "GX2GetCurrentDisplayList"))
      GX2::SetWord(p, 0, lib_bridge::guest_address(b.start));
  if (size_out)
    if (void* p = GX2::CheckedRecord(size_out, 4, "GX2GetCurrentDisplayList")) GX2::SetWord(p, 0, b.sizeWords * 4);
  GX2::ReturnValue(s, 1);
}

void h_GetDisplayListWriteStatus(BridgeCpuState* s) {
  GX2::ReturnValue(s, GX2::CoreBuffer(core_index()).isDisplayList ? 1 : 0);
}

void h_CallDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 address = a.u(), size = a.u();
  GX2::CallDisplayList(address, size);
  GX2::Return(s);
}

void h_DirectCallDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 address = a.u(), size = a.u();
  if (lib_bridge::current_core_id() != GX2::MainCoreId)
    lib_bridge::log_typed(0, "GX2DirectCallDisplayList() called on non-main GX2 core");
  const void* list = GX2::CheckedRecord(address, std::max<u32>(size & ~3u, 4), "GX2DirectCallDisplayList");
  if (!list) return GX2::Return(s);
  // Words already buffered are submitted first, so the GPU runs them before the list. While
  // recording, the flush is skipped, yet the list is still submitted at once and does not become
  // part of the recording.
  if (!GX2::CoreBuffer(core_index()).isDisplayList) GX2::CmdFlush(256, 0);
  GX2::CmdSubmitBuffer(static_cast<const betype<u32>*>(list), size / 4, 0, 0);
  GX2::Return(s);
}

void h_CopyDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 address = a.u(), size = a.u();
  // Only whole words are copied: a size of 10 checks 8 bytes and copies 2 words, and a size below
  // 4 copies nothing.
  if (size > 3) {
    const void* list = GX2::CheckedRecord(address, size & ~3u, "GX2CopyDisplayList");
    if (list) {
      GX2::CmdReserve(size / 4);
      GX2::CmdWriteWords(list, size / 4);
    }
  }
  GX2::Return(s);
}

void h_PatchDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 list = a.u(), type = a.u(), offset = a.u(), object = a.u();
  // Byte offsets in the object of the word to patch in, by type; the second is read when the first
  // word is zero. It is never smaller than the first, so checking the object up to it covers both.
  // Row 0 only keeps the types as indices.
  static const u32 offsets[6][2] = {{0, 0}, {12, 12}, {212, 304}, {88, 188}, {80, 172}, {168, 228}};
  if (type < 1 || type > 5) {
    lib_bridge::log_formatted(0, "GX2PatchDisplayList(): unsupported patchType {}", type);
    return GX2::Return(s);
  }
  const void* obj = GX2::CheckedRecord(object, offsets[type][1] + 4, "GX2PatchDisplayList");
  void* dl = GX2::CheckedRecord(list, (offset & ~3u) + 12, "GX2PatchDisplayList");
  if (!obj || !dl) return GX2::Return(s);
  u32 word = GX2::Word(obj, offsets[type][0] / 4);
  if (word == 0) word = GX2::Word(obj, offsets[type][1] / 4);
  // Replaces the third word from the offset, dropping the low 8 bits of the value: with offset 32
  // and 0x10002300, word 10 becomes 0x100023.
  GX2::SetWord(dl, offset / 4 + 2, word >> 8);
  GX2::Return(s);
}
}  // namespace

namespace GX2 {
void BeginDisplayList(u32 address, u32 size_bytes) {
  // Every core keeps its own record aside, so no core's unsent words are lost. A list begun
  // inside another keeps the command buffer saved first.
  if (!CoreBuffer(core_index()).isDisplayList) {
    // Padding must come before the save, while the writes still go to the command buffer.
    CmdPad();
    CmdSaveCoreBuffer();
  }
  betype<u32>* start = static_cast<betype<u32>*>(CheckedRecord(address, size_bytes & ~3u, "GX2BeginDisplayList"));
  // A rejected address still enters recording with no write pointer: writes are dropped, no pool
  // buffer is allocated, and the list ends with size 0.
  CmdSetCoreBuffer(start, start ? size_bytes / 4 : 0, true);
  if (!start) CoreBuffer(core_index()).writePtr = nullptr;
}

u32 EndDisplayList() {
  CoreCommandBuffer& b = CoreBuffer(core_index());
  if (!b.isDisplayList) return 0;
  CmdPad();
  // Taken before the restore, which overwrites the record b refers to. Padding counts: 10 words
  // written become 16, so 64 bytes are returned.
  const u32 bytes = b.writePtr ? static_cast<u32>(b.writePtr - b.start) * 4 : 0;
  if (!CmdRestoreCoreBuffer()) CmdSetCoreBuffer(nullptr, 0, false);
  return bytes;
}

// Writes only a reference of four words, so the list must stay unchanged in guest memory until the
// GPU has run it.
void CallDisplayList(u32 address, u32 size_bytes) {
  if (!CheckedRecord(address, std::max<u32>(size_bytes & ~3u, 4), "GX2CallDisplayList")) return;
  CmdReserve(4);
  WritePacket(LattePM4Opcodes::INDIRECT_BUFFER, {address, 0, size_bytes / 4});
}

void DirectCallDisplayListHandler(BridgeCpuState* s) { h_DirectCallDisplayList(s); }

void RegisterDisplayListExports() {
  osLib_addHandler("gx2", "GX2BeginDisplayList", h_BeginDisplayList);
  // Shares the plain handler, which reads only the address and the size.
  osLib_addHandler("gx2", "GX2BeginDisplayListEx", h_BeginDisplayList);
  osLib_addHandler("gx2", "GX2EndDisplayList", h_EndDisplayList);
  osLib_addHandler("gx2", "GX2GetCurrentDisplayList", h_GetCurrentDisplayList);
  osLib_addHandler("gx2", "GX2GetDisplayListWriteStatus", h_GetDisplayListWriteStatus);
  osLib_addHandler("gx2", "GX2CallDisplayList", h_CallDisplayList);
  osLib_addHandler("gx2", "GX2DirectCallDisplayList", h_DirectCallDisplayList);
  osLib_addHandler("gx2", "GX2CopyDisplayList", h_CopyDisplayList);
  osLib_addHandler("gx2", "GX2PatchDisplayList", h_PatchDisplayList);
}
}  // namespace GX2
