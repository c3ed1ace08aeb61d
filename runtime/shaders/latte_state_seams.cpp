// Stand-ins (see latte_state_seams.h): removed when the render-target code lands.
#include "shaders/latte_state_seams.h"

#include "latte/gpu_registers.h"
#include "latte/shader_records.h"

// Reads colour-target and texture state out of raw register words: which colour buffers a draw
// really writes, and the format code of a colour buffer or texture. The mask starts from the pixel
// shader's outputs and loses each buffer that is masked off, has a zero base register or is
// smaller than the scissor.
u8 LatteTargets_GetActiveColorBufferMask(const LatteTranslatedShader* pixelShader, const u32* registers) {
  if (!pixelShader || (registers[0xA202] & 0x70) == 0x10) return 0;  // CB_COLOR_CONTROL
  u32 mask = pixelShader->pixelColorOutputMask & 0xFF;
  u32 targetMask = registers[0xA08E];  // CB_TARGET_MASK
  u32 scissor = registers[0xA091];     // PA_SC_GENERIC_SCISSOR_BR
  u32 scissorX = scissor & 0x7FFF, scissorY = (scissor >> 16) & 0x7FFF;
  for (u32 n = 0; n < 8; n++) {
    if (!(mask & (1u << n))) continue;
    if (((targetMask >> (4 * n)) & 0xF) == 0 || registers[0xA010 + n] == 0) {
      mask &= ~(1u << n);
      continue;
    }
    u32 size = registers[0xA018 + n];  // CB_COLORn_SIZE
    u32 pitch = ((size & 0x3FF) + 1) * 8;
    // The second field counts 64-pixel tiles: fields 159 and 14399 give pitch 1280 and height
    // 14400 * 64 / 1280 = 720.
    u32 height = ((((size >> 10) & 0xFFFFF) + 1) * 64) / pitch;
    if (pitch < scissorX || height < scissorY) mask &= ~(1u << n);
  }
  return static_cast<u8>(mask);
}

u32 LatteTargets_GetColorBufferFormat(u32 n) {
  static constexpr u32 kNumberTypeAdd[8] = {0, 0x200, 0, 0, 0x100, 0x300, 0x400, 0x800};
  u32 info = g_latte_registers.registers[0xA028 + n];
  return ((info >> 2) & 0x3F) | kNumberTypeAdd[(info >> 12) & 7];
}

// The flags are or-ed onto the 6-bit format, so several can combine.
u32 LatteTexture_GetFormatFromResource(u32 word1, u32 word4) {
  u32 format = (word1 >> 26) & 0x3F;
  u32 numberFormat = (word4 >> 8) & 3;
  if (numberFormat == 1) format |= 0x100;
  if (numberFormat == 2) format |= 0x800;
  if (word4 & (1u << 11)) format |= 0x400;
  if ((word4 & 3) == 1) format |= 0x200;
  return format;
}
