/*
 * Decodes the SPI input registers into one static table, overwritten in place, and hashes the
 * words in input order along the way.
 */
#include "shaders/ps_input_table.h"

namespace {
LatteShaderPSInputTable g_ps_inputs{};

u64 rotl(u64 v, u32 n) { return (v << n) | (v >> (64 - n)); }
}  // namespace

LatteShaderPSInputTable* LatteShader_GetPSInputTable() { return &g_ps_inputs; }

void LatteShader_UpdatePSInputs(const u32* r) {
  LatteShaderPSInputTable& t = g_ps_inputs;
  const u32 control = r[0xA1B3];
  const bool position = (control >> 8) & 1;
  // All ones matches no loop index, so with position off no entry gets the 0x40000000 marker.
  const u32 positionIndex = position ? (control >> 10) & 0x1F : 0xFFFFFFFFu;
  // Plus one, so position at index 0 hashes differently from no position.
  u64 h = position ? positionIndex + 1 : 0;
  const u32 pointCoord = (control >> 15) & 0xF;
  if (pointCoord) {
    const u32 reg = (control >> 19) & 0x7F;
    h += (static_cast<u64>(pointCoord) << 57) | rotl(reg, 61);
    t.pointCoordRegister = static_cast<u8>(reg);
  }
  t.pointCoordEnable = static_cast<u8>(pointCoord);
  u32 count = control & 0x3F;
  if (count > 32) count = 32;
  for (u32 i = 0; i < count; ++i) {
    const u32 w = r[0xA191 + i];
    h = rotl(h + w, 7);
    if (i == positionIndex) {
      t.import[i] = {0x40000000, 0, 0};
      h += 0x33;
    } else {
      t.import[i] = {w & 0xFF, static_cast<u8>((w >> 10) & 1), static_cast<u8>((w >> 12) & 1)};
    }
  }
  t.hash = h;
  // Entries at or past count keep values from earlier updates, as does pointCoordRegister while
  // pointCoordEnable is 0.
  t.count = count;
}
