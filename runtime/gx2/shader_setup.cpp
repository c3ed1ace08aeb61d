/*
 * Builds fetch shaders in guest memory and turns guest shader records, uniform values and shader
 * modes into register packets. Initialising a fetch shader checks the guest ranges, then writes
 * the GPU program and a record with its address, size and divisors; setting it later reads those
 * words back, so the record layout ties the two together. Uniform writes share one path that can
 * swap in filtered values for small vertex writes. Each setter reserves command space before
 * writing, so a change to its packets must change the reserved count too.
 */
#include "gx2/shader_setup.h"

#include <cstring>

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/fps60_filter.h"
#include "gx2/init.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace GX2 {
// Both tables are indexed by the low six bits of an attribute's format and must keep the same
// length, since FetchShader_Build tests the index against 20 for both. The second supplies the
// swap when the attribute asks for the default.
const u8 LatteAttribFormatTable[20] = {1, 2, 5, 6, 7, 13, 14, 15, 16, 22, 26, 25, 29, 30, 31, 32, 47, 48, 34, 35};
const u8 LatteAttribDefaultSwap[20] = {0, 0, 1, 1, 0, 2, 2, 1, 1, 2, 0, 2, 2, 2, 1, 1, 2, 2, 2, 2};
}  // namespace GX2

namespace {
using GX2::Args;
using GX2::Word;

// Fetch shaders are GPU code: little-endian words.
void store_le(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// Attribute counts beyond this would make a program larger than any guest region.
constexpr u32 kMaxAttributes = 0x100000;

void h_CalcFetchShaderSizeEx(BridgeCpuState* s) {
  Args a{s};
  GX2::ReturnValue(s, GX2::CalcFetchShaderSize(a.u()));
}

void h_InitFetchShaderEx(BridgeCpuState* s) {
  Args a{s};
  void* record = a.record(GX2::FETCH_SHADER_RECORD_BYTES, "GX2InitFetchShaderEx");
  const u32 program = a.u(), count = a.u(), attributes = a.u();
  if (!record) return GX2::Return(s);
  // The cap comes before the multiplications below: at most 32 * 0x100000 bytes, which cannot
  // overflow 32 bits.
  if (count > kMaxAttributes) {
    lib_bridge::log_formatted(0, "GX2InitFetchShaderEx: {} attributes refused", count);
    return GX2::Return(s);
  }
  void* attribs = count ? GX2::CheckedRecord(attributes, 32 * count, "GX2InitFetchShaderEx") : nullptr;
  void* code = program ? GX2::CheckedRecord(program, GX2::CalcFetchShaderSize(count), "GX2InitFetchShaderEx") : nullptr;
  // No attributes and no program are both valid: a null program still gets its record filled, size
  // included. A failed range check leaves the record untouched.
  if ((count && !attribs) || (program && !code)) return GX2::Return(s);
  GX2::FetchShader_Build(record, code, count, static_cast<const GX2::GX2AttribStream*>(attribs));
  GX2::Return(s);
}

// Picks one byte out of the record's first word: 0x00000304 gives 4 for shift 0 and 3 for shift 8.
// A bad record yields 0.
void h_GetShaderWord0Bits(BridgeCpuState* s, u32 shift, const char* name) {
  Args a{s};
  const void* record = a.record(4, name);
  GX2::ReturnValue(s, record ? (Word(record, 0) >> shift) & 0xFF : 0);
}
void h_GetVertexShaderGPRs(BridgeCpuState* s) { h_GetShaderWord0Bits(s, 0, "GX2GetVertexShaderGPRs"); }
void h_GetVertexShaderStackEntries(BridgeCpuState* s) { h_GetShaderWord0Bits(s, 8, "GX2GetVertexShaderStackEntries"); }
void h_GetPixelShaderGPRs(BridgeCpuState* s) { h_GetShaderWord0Bits(s, 0, "GX2GetPixelShaderGPRs"); }
void h_GetPixelShaderStackEntries(BridgeCpuState* s) { GX2::ReturnValue(s, 0); }

void h_SetFetchShader(BridgeCpuState* s) {
  Args a{s};
  const void* r = a.record(GX2::FETCH_SHADER_RECORD_BYTES, "GX2SetFetchShader");
  if (!r) return GX2::Return(s);
  // Each register packet has a header and a register word before its values, so five and two
  // values take 7 + 4 words.
  GX2::CmdReserve(11);
  // The address goes out in 256-byte units and the size in 8-byte units. The shift drops the low
  // eight address bits, so the program must start on a 256-byte boundary.
  GX2::WriteContextRegs(0x225, {Word(r, 3) >> 8, Word(r, 2) >> 3, 0x10000, 0x10000, Word(r, 1)});
  GX2::WriteContextRegs(0x2A8, {Word(r, 6), Word(r, 7)});
  GX2::Return(s);
}

void h_SetVertexShader(BridgeCpuState* s) {
  Args a{s};
  const void* r = a.record(GX2::VERTEX_SHADER_RECORD_BYTES, "GX2SetVertexShader");
  if (!r) return GX2::Return(s);
  // The cap matches the ids array below, whatever count the guest record holds.
  const u32 n = std::min<u32>(Word(r, 3), 10), semantics = Word(r, 16);
  const u32 mode = Word(r, 54), stream_out = Word(r, 68);
  GX2::CmdReserve((mode == 2 ? 38 : (stream_out ? n + 63 : n + 49)) + (semantics ? std::min<u32>(semantics, 32) + 5 : 0));
  u32 address = Word(r, 53), size = Word(r, 52);
  // With no address in word 53, the program is found through words 74 to 76, its size being the
  // product of two of them.
  if (address == 0) {
    address = Word(r, 76);
    size = Word(r, 74) * Word(r, 75);
  }
  // Mode 2 loads the program through another register block and skips the registers set in the
  // other branch; the semantics below are written in either case.
  if (mode == 2) {
    GX2::WriteContextRegs(0x220, {address >> 8, size >> 3, 0x100000, 0x100000, Word(r, 0)});
  } else {
    GX2::WriteContextRegs(0x216, {address >> 8, size >> 3, 0x100000, 0x100000, Word(r, 0)});
    GX2::WriteContextReg(0x2A1, Word(r, 1));
    GX2::WriteContextReg(0x1B1, Word(r, 2));
    GX2::WriteContextReg(0x207, Word(r, 14));
    u32 ids[10];
    for (u32 i = 0; i < n; ++i) ids[i] = Word(r, 4 + i);
    GX2::WriteContextRegs(0x185, ids, n);
    if (stream_out)
      for (u32 i = 0; i < 4; ++i) GX2::WriteContextReg(0x2B5 + 4 * i, Word(r, 69 + i) / 4);
  }
  if (semantics) {
    const u32 m = std::min<u32>(semantics, 32);
    u32 v[32];
    for (u32 i = 0; i < m; ++i) v[i] = Word(r, 17 + i);
    GX2::WriteContextReg(0x238, 0xFFFFFFFF);
    GX2::WriteContextRegs(0x0E0, v, m);
  }
  GX2::Return(s);
}

void uniform_reg(BridgeCpuState* s, u32 base, bool vertex) {
  Args a{s};
  const u32 first = a.u(), count = a.u(), values = a.u();
  const char* name = vertex ? "GX2SetVertexUniformReg" : "GX2SetPixelUniformReg";
  const u32 words = count & ~3u;
  if (first & 0x8000) {
    lib_bridge::log_typed(0, "_GX2SubmitUniformReg(): Unhandled loop const special case or invalid offset");
    return GX2::Return(s);
  }
  const void* v = words ? GX2::CheckedRecord(values, 4 * words, name) : nullptr;
  if (words && !v) return GX2::Return(s);
  u32 replaced[16];
  // The filter gets the caller's return address to go by. The limit of 16 matches the replaced
  // array, and when the filter accepts the write its values are sent in place of the guest's.
  if (vertex && count <= 16 && v &&
      ks::fps60::filter_ui_uniform_write(s->lr, first, count, v, replaced)) {
    GX2::SubmitUniformReg(base, first, count, replaced);
    return GX2::Return(s);
  }
  GX2::SubmitUniformReg(base, first, count, v);
  GX2::Return(s);
}
void h_SetVertexUniformReg(BridgeCpuState* s) { uniform_reg(s, 1024, true); }
void h_SetPixelUniformReg(BridgeCpuState* s) { uniform_reg(s, 0, false); }

void h_SetShaderModeEx(BridgeCpuState* s) {
  Args a{s};
  u32 v[7];
  for (u32& x : v) x = a.u();
  GX2::SetShaderModeEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  GX2::Return(s);
}
}  // namespace

namespace GX2 {
// Eight bytes for each clause of up to 16 attributes and eight for the closing entry, rounded up
// to 16. One attribute gives 31, cut to 16; seventeen give 39, cut to 32.
u32 FetchShaderControlFlowSize(u32 attribute_count) { return (((attribute_count + 15) / 16) * 8 + 23) & ~15u; }
u32 CalcFetchShaderSize(u32 attribute_count) { return FetchShaderControlFlowSize(attribute_count) + 16 * attribute_count; }

void FetchShader_Build(void* record, void* program, u32 n, const GX2AttribStream* attributes) {
  std::memset(record, 0, FETCH_SHADER_RECORD_BYTES);
  const u32 cf_size = FetchShaderControlFlowSize(n);
  u32 divisors[2] = {}, used = 0;
  u8* code = static_cast<u8*>(program);
  for (u32 i = 0; i < n; ++i) {
    const GX2AttribStream& at = attributes[i];
    u32 select = 0;
    // Type 0 keeps select 0 and divisor 1 has the fixed select 3. Other divisors share two slots,
    // reused when a value repeats: 4, 1, 6, 4 select 1, 3, 2, 1. A third distinct value finds no
    // slot and keeps 0.
    if (at.type.value() != 0) {
      const u32 d = at.divisor.value();
      if (d == 1) {
        select = 3;
      } else {
        for (u32 k = 0; k < used; ++k)
          if (divisors[k] == d) select = k + 1;
        if (select == 0 && used < 2) {
          divisors[used++] = d;
          select = used;
        }
      }
    }
    // This test follows the divisor search so that the record gets its divisors even without a
    // program.
    if (!code) continue;
    const u32 format = at.format.value(), index = format & 0x3F;
    // Format indices past the table have no GPU format: they fetch as format 0 (nothing) and
    // keep their bytes unswapped.
    const u32 data_format = index < 20 ? LatteAttribFormatTable[index] : 0;
    const u32 default_swap = index < 20 ? LatteAttribDefaultSwap[index] : 0;
    const u32 number_format = (format & 0x800) ? 2 : (format >> 8) & 1;
    const u32 sign = (format >> 9) & 1;
    const u32 sel = at.destSel.value();
    const u32 swap = (at.endianSwap.value() == 3 ? default_swap : at.endianSwap.value()) & 3;
    // The mask clears the bits that type and select are then placed in. Buffer 2, type 1 and
    // select 3 give 0xA201, then 0x0300A221.
    const u32 w0 = ((at.buffer.value() * 256 + 0xA001) & 0xFCFFFF01u) | (at.type.value() & 3) << 5 | select << 24;
    // The destSel bytes go in from highest to lowest at bits 9, 12, 15 and 18, reversing their
    // order: 0x00010203 puts 0 at bit 9 and 3 at bit 18.
    const u32 w1 = (at.location.value() & 0xFF) | ((sel >> 24) & 7) << 9 | ((sel >> 16) & 7) << 12 |
                   ((sel >> 8) & 7) << 15 | (sel & 7) << 18 | data_format << 22 | number_format << 28 | sign << 30;
    const u32 w2 = (at.offset.value() & ~0x30000u) | swap << 16;
    u8* p = code + cf_size + 16 * i;
    store_le(p, w0);
    store_le(p + 4, w1);
    store_le(p + 8, w2);
    store_le(p + 12, 0);
  }
  if (code) {
    const u32 clauses = (n + 15) / 16;
    for (u32 k = 0; k < clauses; ++k) {
      const u32 c = std::min<u32>(16, n - 16 * k);
      // A full clause covers 16 fetches of 16 bytes, hence the step of 256, and its start is
      // stored in 8-byte units. Twenty attributes have cf_size 32, so the clauses start at 4 and
      // 36.
      store_le(code + 8 * k, (cf_size + 256 * k) >> 3);
      // The count less one is split: its low three bits go to bit 10 and its fourth to bit 19.
      // Twenty attributes make clauses of 16 and 4, stored as 15 and 3.
      store_le(code + 8 * k + 4, 0x01800000u | ((c - 1) & 7) << 10 | ((c - 1) & 8) << 16);
    }
    // The closing entry follows the last clause entry; with no attributes it is the whole control
    // flow.
    store_le(code + 8 * clauses, 0);
    store_le(code + 8 * clauses + 4, 0x8A000000u);
  }
  SetWord(record, 1, 2);
  SetWord(record, 2, CalcFetchShaderSize(n));
  SetWord(record, 3, code ? ks::mem::guest_address_of(code) : 0);
  SetWord(record, 4, n);
  SetWord(record, 5, used);
  SetWord(record, 6, divisors[0]);
  SetWord(record, 7, divisors[1]);
}

void SubmitUniformReg(u32 base, u32 first, u32 count, const void* values) {
  // The sum is taken in 64 bits so that a huge offset cannot wrap round and look in range.
  if (first + static_cast<u64>(count) > 1024)
    lib_bridge::log_formatted(
        3, "GX2SetVertexUniformReg values are out of range (offset {} + size {} must be equal or smaller than 1024)",
        first, count);
  if (count & 3) {
    lib_bridge::log_formatted(3, "GX2Set*UniformReg must be called with a size that is a multiple of 4 (size: {:})",
                              count);
    count &= ~3u;
  }
  // The packet's count field holds at most 0x3FFF values besides the register word.
  if (count > MAX_PACKET_PAYLOAD - 4) {
    lib_bridge::log_formatted(0, "GX2Set*UniformReg: {} values do not fit one packet, refused", count);
    return;
  }
  CmdReserve(count + 2);
  // The base separates the two constant ranges: offset 8 becomes 1032 for a vertex write and stays
  // 8 for a pixel write.
  WritePacketWithGuestWords(LattePM4Opcodes::SET_ALU_CONST, {base + first}, values, count);
}

void SetShaderModeEx(u32 m, u32 vs_gpr, u32 vs_stack, u32 gs_gpr, u32 gs_stack, u32 ps_gpr, u32 ps_stack) {
  if (m > 3) return;
  // These counts match the register packets below: one single-register write and six values take 3
  // + 8 words, mode 2 drops the single write, and mode 3 adds 6 + 9.
  CmdReserve(m == 3 ? 26 : (m == 2 ? 8 : 11));
  if (m != 2) WriteContextReg(0x290, m == 3 ? 0x2C003u : 0u);
  u32 v[6];
  switch (m) {
    case 0:
    case 1:
      v[0] = m == 0 ? 0x1B00000Cu : 0x1B000008u;
      // The mask empties the second byte for the vertex count: ps_gpr 0x10 and vs_gpr 0x20 give
      // 0x40002010. Vertex counts above 255 would spill into the bits above.
      v[1] = (ps_gpr & 0xFFFF00FFu) | vs_gpr << 8 | 0x40000000u;
      v[2] = 0;
      v[3] = 0x4043088;
      v[4] = (ps_stack & 0xF000FFFFu) | vs_stack << 16;
      v[5] = 0;
      break;
    case 2:
      v[0] = 0x1B000008;
      // Here that byte holds a fixed 0x40, and the vertex count moves to the next word beside
      // gs_gpr.
      v[1] = (ps_gpr & 0xFFFF00FFu) | 0x4000 | 0x40000000u;
      v[2] = (gs_gpr & 0xFFFF00FFu) | vs_gpr << 8;
      v[3] = 0x1C08207C;
      v[4] = ps_stack;
      v[5] = (gs_stack & 0xF000FFFFu) | vs_stack << 16;
      break;
    default:
      v[0] = 0xE4000008u, v[1] = 0x40000000u, v[2] = 0xF800, v[3] = 0xBD010101u, v[4] = 0, v[5] = 0x1000000;
      break;
  }
  WriteConfigRegs(0x300, {v[0], v[1], v[2], v[3], v[4], v[5]});
  if (m == 3) {
    WriteConfigRegs(0x310, {0, 0xFFFFFF, 0, 0xFFFFFF});
    WriteContextReg(0x22A, 0);
    WriteContextReg(0x22B, 1);
    WriteContextReg(0x2AC, 0);
  }
  if (m != 0) Invalidate(8, 0, 0xFFFFFFFF);
}

void RegisterShaderExports() {
  osLib_addHandler("gx2", "GX2CalcFetchShaderSizeEx", h_CalcFetchShaderSizeEx);
  osLib_addHandler("gx2", "GX2InitFetchShaderEx", h_InitFetchShaderEx);
  osLib_addHandler("gx2", "GX2GetVertexShaderGPRs", h_GetVertexShaderGPRs);
  osLib_addHandler("gx2", "GX2GetVertexShaderStackEntries", h_GetVertexShaderStackEntries);
  osLib_addHandler("gx2", "GX2GetPixelShaderGPRs", h_GetPixelShaderGPRs);
  osLib_addHandler("gx2", "GX2GetPixelShaderStackEntries", h_GetPixelShaderStackEntries);
  osLib_addHandler("gx2", "GX2SetFetchShader", h_SetFetchShader);
  osLib_addHandler("gx2", "GX2SetVertexShader", h_SetVertexShader);
  osLib_addHandler("gx2", "GX2SetVertexUniformReg", h_SetVertexUniformReg);
  osLib_addHandler("gx2", "GX2SetPixelUniformReg", h_SetPixelUniformReg);
  osLib_addHandler("gx2", "GX2SetShaderModeEx", h_SetShaderModeEx);
}
}  // namespace GX2
