/*
 * Turns guest draw, dispatch and stream-out calls into PM4 packets. A handler reads its arguments
 * in order through Args, gives CmdReserve a word count that covers its packets, writes them, and
 * goes back to the guest through Return or ReturnValue. The draws share helpers: base vertex
 * first, then mode, index type and instance count, then the packet that starts the draw. Handlers
 * that read a guest record send nothing when it can't be resolved.
 */
#include "gx2/draws.h"

#include <cstdlib>
#include <mutex>

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/guest_backtrace.h"
#include "core/log.h"
#include "gx2/command_buffer.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace {
namespace op = LattePM4Opcodes;
using GX2::Args;
using GX2::Word;

// Exclusive limit: a type-3 header has 14 count bits, which hold the body length minus one. The
// largest n let through, 0x3FFE, plus the two words ahead of the indices makes 0x4000, stored as
// 0x3FFF.
constexpr u32 kMaxImmediateWords = 0x3FFF;

// Primitive mode, index type and instance count: the packets every draw sends after its bases.
void draw_modes(u32 mode, u32 index_type, u32 instances) {
  GX2::WriteConfigRegs(0x256, {mode});
  GX2::WritePacket(op::INDEX_TYPE, {index_type});
  GX2::WritePacket(op::NUM_INSTANCES, {instances});
}
void draw_setup(u32 mode, u32 index_type, u32 base_vertex, u32 instances) {
  GX2::WritePacket(op::SET_CTL_CONST, {0, base_vertex});
  draw_modes(mode, index_type, instances);
}
// Six words: the header, then the highest index allowed (no limit), index address low and high,
// count and initiator. With draw_setup's ten words this fills exactly the 16 that h_DrawIndexedEx
// reserves.
void draw_index_2(u32 indices, u32 count) {
  GX2::CmdWriteU32BE(op::type3(op::DRAW_INDEX_2, 5, 1));
  for (u32 w : {0xFFFFFFFFu, indices, 0u, count, 0u}) GX2::CmdWriteU32BE(w);
}

void h_SetAttribBuffer(BridgeCpuState* s) {
  Args a{s};
  const u32 index = a.u(), size = a.u(), stride = a.u(), buffer = a.u();
  GX2::TraceAttribBuffer(buffer ? ks::mem::host_ptr(buffer) : nullptr);
  GX2::CmdReserve(9);
  // A resource takes seven words, so index 2 lands at 0x8C0 + 14 = 0x8CE. The buffer's end is
  // given as the offset of its last byte, and the stride starts at bit 11: 32 becomes 0x10000.
  GX2::WritePacket(op::SET_RESOURCE, {index * 7 + 0x8C0, buffer, size - 1, (stride & 0xFFFF) << 11, 0, 0, 0, 0xC0000000u});
  GX2::Return(s);
}

void h_DrawIndexedEx(BridgeCpuState* s) {
  Args a{s};
  const u32 mode = a.u(), count = a.u(), type = a.u(), indices = a.u(), base_vertex = a.u(), instances = a.u();
  GX2::CmdReserve(16);
  draw_setup(mode, type, base_vertex, instances);
  draw_index_2(indices, count);
  GX2::ReturnValue(s, 0);
}

void h_DrawIndexedEx2(BridgeCpuState* s) {
  Args a{s};
  const u32 mode = a.u(), count = a.u(), type = a.u(), indices = a.u(), base_vertex = a.u(), instances = a.u(),
            base_instance = a.u();
  GX2::CmdReserve(22);
  GX2::WritePacket(op::SET_CTL_CONST, {0, base_vertex});
  GX2::WritePacket(op::SET_CTL_CONST, {1, base_instance});
  draw_modes(mode, type, instances);
  draw_index_2(indices, count);
  // The base instance must not outlive the draw.
  GX2::WritePacket(op::SET_CTL_CONST, {1, 0});
  GX2::ReturnValue(s, 0);
}

void h_DrawEx(BridgeCpuState* s) {
  Args a{s};
  const u32 mode = a.u(), count = a.u(), base_vertex = a.u(), instances = a.u();
  GX2::CmdReserve(16);
  draw_setup(mode, 9, base_vertex, instances);
  GX2::CmdWriteU32BE(op::type3(op::DRAW_INDEX_AUTO, 2, 1));
  GX2::CmdWriteU32BE(count);
  GX2::CmdWriteU32BE(0);
  GX2::ReturnValue(s, 0);
}

void h_DrawIndexedImmediateEx(BridgeCpuState* s) {
  Args a{s};
  const u32 mode = a.u(), count = a.u(), type = a.u(), indices = a.u(), base_vertex = a.u(), instances = a.u();
  const bool halves = type == 0 || type == 4;
  // Types 0 and 4 pack two 16-bit indices into a word, and an odd count rounds up: 5 indices take
  // 3 words. The sum is made in 64 bits because count + 1 would wrap to 0 at 0xFFFFFFFF and pass
  // the limit below.
  const u32 n = halves ? static_cast<u32>((static_cast<u64>(count) + 1) / 2) : count;
  if (n >= kMaxImmediateWords) {
    lib_bridge::log_typed(0,
                          "GX2DrawIndexedImmediateEx(): Draw exceeds maximum PM4 command size. Keep index size below "
                          "16KiB minus 8 byte");
    return GX2::ReturnValue(s, 0);
  }
  const u8* data = n ? static_cast<const u8*>(GX2::CheckedRecord(indices, 4 * n, "GX2DrawIndexedImmediateEx")) : nullptr;
  if (n && !data) return GX2::ReturnValue(s, 0);
  GX2::CmdReserve(n + 22);
  draw_setup(mode, type, base_vertex, instances);
  GX2::CmdWriteU32BE(op::type3(op::DRAW_INDEX_IMMD, n + 2, 1));
  GX2::CmdWriteU32BE(count);
  GX2::CmdWriteU32BE(0);
  for (u32 i = 0; i < n; ++i) {
    const u32 v = ks::mem::load_be<u32>(data + 4 * i);
    // 16-bit indices travel with the halves of each word exchanged.
    GX2::CmdWriteU32BE(halves ? (v >> 16) | (v << 16) : v);
  }
  GX2::ReturnValue(s, 0);
}

void h_DispatchCompute(BridgeCpuState* s) {
  Args a{s};
  // Kept because `a.record` turns the same argument into a host pointer, while the packet needs
  // the guest address.
  const u32 address = s->gpr[3];
  const void* r = a.record(12, "GX2DispatchCompute");
  if (!r) return GX2::ReturnValue(s, 0);
  GX2::CmdReserve(19);
  GX2::WritePacket(op::SET_RESOURCE,
                   {0x865, address, 0xF, 0x00862000, 0x1, 0xABCD1234u, 0xABCD1234u, 0xC0000000u});
  GX2::WriteConfigRegs(0x256, {1});
  GX2::WritePacket(op::NUM_INSTANCES, {1});
  GX2::CmdWriteU32BE(op::type3(op::DRAW_INDEX_AUTO, 2, 1));
  GX2::CmdWriteU32BE(Word(r, 0) * Word(r, 1) * Word(r, 2));
  GX2::CmdWriteU32BE(0);
  GX2::ReturnValue(s, 0);
}

// GX2StreamOutBuffer: size, dataPtr, vertexStride, GX2RBuffer (flags, elemSize, elemCount,
// buffer), context pointer.
constexpr u32 kStreamOutBufferBytes = 32;

void h_SetStreamOutBuffer(BridgeCpuState* s) {
  Args a{s};
  const u32 index = a.u();
  const void* b = a.record(kStreamOutBufferBytes, "GX2SetStreamOutBuffer");
  if (!b || index >= 4) return GX2::ReturnValue(s, 0);
  u32 size = Word(b, 0), address = Word(b, 1);
  // A null dataPtr selects the embedded GX2RBuffer, whose size is elemSize * elemCount. That lets
  // one handler serve both the GX2 and the GX2R export.
  if (address == 0) {
    size = Word(b, 4) * Word(b, 5);
    address = Word(b, 6);
  }
  GX2::CmdReserve(6);
  // The size goes in as words and the address in 256-byte units, so its low eight bits are
  // dropped: 0x10001000 becomes 0x100010. The registers lie four apart per buffer; index 3 uses
  // 0x2C0 and 0x2C2.
  GX2::WriteContextReg(0x2B4 + 4 * index, size >> 2);
  GX2::WriteContextReg(0x2B6 + 4 * index, address >> 8);
  GX2::ReturnValue(s, 0);
}

void h_SetStreamOutEnable(BridgeCpuState* s) {
  Args a{s};
  GX2::CmdReserve(3);
  GX2::WriteContextReg(0x2AC, a.u() & 1);
  GX2::ReturnValue(s, 0);
}

void h_SetStreamOutContext(BridgeCpuState* s) {
  Args a{s};
  const u32 index = a.u();
  const void* b = a.record(kStreamOutBufferBytes, "GX2SetStreamOutContext");
  const u32 mode = a.u();
  if (!b || index > 3) return GX2::ReturnValue(s, 0);
  GX2::CmdReserve(6);
  // Other modes send nothing. The context pointer sits in the packet's source field here and in
  // its destination field in h_SaveStreamOutContext. For index 2 the control word is 0x204 in mode
  // 0, and 0x207 when saving.
  if (mode == 0 || mode == 1)
    GX2::WritePacket(op::STRMOUT_BUFFER_UPDATE, {(index << 8) + (mode == 0 ? 4u : 0u), 0, 0, Word(b, 7), 0});
  GX2::ReturnValue(s, 0);
}

void h_SaveStreamOutContext(BridgeCpuState* s) {
  Args a{s};
  const u32 index = a.u();
  const void* b = a.record(kStreamOutBufferBytes, "GX2SaveStreamOutContext");
  if (!b || index >= 4) return GX2::ReturnValue(s, 0);
  GX2::CmdReserve(6);
  GX2::WritePacket(op::STRMOUT_BUFFER_UPDATE, {(index << 8) + 7, Word(b, 7), 0, 0, 0});
  GX2::ReturnValue(s, 0);
}

struct AttribTrace {
  bool on = false;
  u32 lo = 0, hi = 0;
  u32 written = 0;
};
// Parsed once, on first use: hexadecimal `lo-hi` with hi excluded, or a single address.
// `10000000-10000100` covers 0x10000000 to 0x100000FF; `10000000` alone matches just that address.
AttribTrace& attrib_trace() {
  static AttribTrace t = [] {
    AttribTrace r;
    const char* v = std::getenv("KS_TRACE_ATTRIB");
    if (!v) return r;
    char* end = nullptr;
    r.lo = static_cast<u32>(std::strtoul(v, &end, 16));
    r.hi = (end && *end == '-') ? static_cast<u32>(std::strtoul(end + 1, nullptr, 16)) : r.lo + 1;
    r.on = true;
    return r;
  }();
  return t;
}
}  // namespace

namespace GX2 {
void TraceAttribBuffer(const void* buffer) {
  AttribTrace& t = attrib_trace();
  if (!t.on || t.written >= 6) return;
  const u32 address = lib_bridge::guest_address(buffer);
  if (address < t.lo || address >= t.hi) return;
  ++t.written;
  BridgeCpuState* cpu = lib_bridge::current_cpu();
  const std::string stack = cpu && cpu->guest_context ? ks::debug::guest_backtrace(*cpu->guest_context) : "";
  ks::log::info("attrib buffer {:08X}\n{}", address, stack);
}

// These let gx2r.cpp reach handlers in the unnamed namespace. They read the guest registers and
// return to the guest themselves, so a caller loads r3 onward first and adds no return of its own.
void SetAttribBufferHandler(BridgeCpuState* s) { h_SetAttribBuffer(s); }
void DrawIndexedExHandler(BridgeCpuState* s) { h_DrawIndexedEx(s); }
void SetStreamOutBufferHandler(BridgeCpuState* s) { h_SetStreamOutBuffer(s); }

void RegisterDrawExports() {
  osLib_addHandler("gx2", "GX2SetAttribBuffer", h_SetAttribBuffer);
  osLib_addHandler("gx2", "GX2DrawIndexedEx", h_DrawIndexedEx);
  osLib_addHandler("gx2", "GX2DrawIndexedEx2", h_DrawIndexedEx2);
  osLib_addHandler("gx2", "GX2DrawEx", h_DrawEx);
  osLib_addHandler("gx2", "GX2DrawIndexedImmediateEx", h_DrawIndexedImmediateEx);
  osLib_addHandler("gx2", "GX2DispatchCompute", h_DispatchCompute);
}

void RegisterStreamOutExports() {
  osLib_addHandler("gx2", "GX2SetStreamOutBuffer", h_SetStreamOutBuffer);
  osLib_addHandler("gx2", "GX2SetStreamOutEnable", h_SetStreamOutEnable);
  osLib_addHandler("gx2", "GX2SetStreamOutContext", h_SetStreamOutContext);
  osLib_addHandler("gx2", "GX2SaveStreamOutContext", h_SaveStreamOutContext);
}
}  // namespace GX2
