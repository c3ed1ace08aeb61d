// The geometry copy shader is not translated: it is read once to learn where each GS-VS
// ring slot ends up (position, parameter or stream-out).
#include "host/lib_support.h"
#include "shaders/context.h"

namespace {
// Walks the copy program's control words once and builds a table of ring loads, each tying a ring
// offset to the register it was loaded into. Later exports and stream-out writes name only a
// register, so they are matched back to the load that filled it; fetch clauses must therefore be
// parsed before the instructions that use their registers. LatteCopyShader_FindRingOffset then
// answers lookups by ring offset.
void add_ring_load(LatteCopyShader* copy, u16 ringOffset, u16 gpr) {
  if (copy->ringLoadCount >= 32) return;
  copy->ringLoads[copy->ringLoadCount++] = {ringOffset, gpr, 0, 255};
}

void set_export(LatteCopyShader* copy, u32 gpr, u8 type, u8 index) {
  // The search runs backwards because a register may be loaded more than once, and the latest load
  // holds the value being exported.
  for (u32 i = copy->ringLoadCount; i-- > 0;)
    if (copy->ringLoads[i].gpr == gpr) {
      copy->ringLoads[i].exportType = type;
      copy->ringLoads[i].exportIndex = index;
      return;
    }
}

void add_streamout_write(LatteCopyShader* copy, u8 buffer, u32 gpr, u32 arrayBase, u32 arraySize, u32 mask) {
  for (u32 i = copy->ringLoadCount; i-- > 0;)
    if (copy->ringLoads[i].gpr == gpr) {
      copy->streamoutWrites.push_back({buffer, copy->ringLoads[i].ringOffset, arrayBase, arraySize, mask});
      return;
    }
}

bool parse_fetch_clause(LatteCopyShader* copy, const u32* program, u32 programSize, u32 addr, u32 count) {
  for (u32 k = 0; k < count; k++) {
    // addr counts 8-byte slots and a fetch takes four dwords, so addr 4 with k = 1 starts at dword
    // 12. The 64-bit sum cannot wrap before the bounds check.
    u64 word = static_cast<u64>(addr) * 2 + 4ull * k;
    if (word + 3 > programSize / 4) return false;  // past the program
    const u32* w = program + word;
    if ((w[0] & 0xFF1F) != 0x9F00) return false;
    add_ring_load(copy, static_cast<u16>(w[2] & 0xFFFF), static_cast<u16>(w[1] & 0x7F));
  }
  return true;
}
}  // namespace

LatteCopyShader* LatteCopyShader_Parse(const u32* program, u32 programSize) {
  auto* copy = new LatteCopyShader();
  u32 slots = programSize / 8;
  for (u32 i = 0; i < slots; i++) {
    u32 w0 = program[2 * i], w1 = program[2 * i + 1];
    if (w1 & (1u << 29)) {
      delete copy;
      return nullptr;
    }
    u32 c = (w1 >> 23) & 0x7F;
    if (c == 0 || c == 19) {
    } else if (c == 2) {
      // The count is stored less one, with its fourth bit apart at bit 19, giving 1 to 16 fetches.
      parse_fetch_clause(copy, program, programSize, w0, ((w1 >> 10) & 7) + 8 * ((w1 >> 19) & 1) + 1);
    } else if (c == 39 || c == 40) {
      // Only exports with the components in their plain order 0, 1, 2, 3 are recorded.
      if ((w1 & 0xFFF) == (0 | (1 << 3) | (2 << 6) | (3 << 9))) {
        u32 g = (w0 >> 15) & 0x7F, t = (w0 >> 13) & 3, a = w0 & 0x1FFF;
        for (u32 j = 0; j <= ((w1 >> 17) & 0xF); j++) set_export(copy, g + j, static_cast<u8>(t), static_cast<u8>((a + j) & 0xFF));
      }
    } else if (c == 32 || c == 33) {
      add_streamout_write(copy, static_cast<u8>(c - 32), (w0 >> 15) & 0x7F, w0 & 0x1FFF, w1 & 0xFFF, (w1 >> 12) & 0xF);
    } else {
      lib_bridge::log_formatted(0, "Copyshader: Unknown 23_7 clause 0x{:x} found", c);
    }
    if (w1 & (1u << 21)) break;
  }
  return copy;
}

// A load that was never exported is still found and yields type 0 and index 255. On false the
// outputs are left untouched.
bool LatteCopyShader_FindRingOffset(const LatteCopyShader* copy, u32 ringOffset, u8* exportType, u8* exportIndex) {
  for (u32 i = 0; i < copy->ringLoadCount; i++)
    if (copy->ringLoads[i].ringOffset == ringOffset) {
      *exportType = copy->ringLoads[i].exportType;
      *exportIndex = copy->ringLoads[i].exportIndex;
      return true;
    }
  return false;
}
