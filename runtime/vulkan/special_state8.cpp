// The special-state-8 clear: every cached texture at the depth buffer's address is cleared,
// depth ones to 0 and colour ones to ALU constant 0.
#include "vulkan/special_state8.h"

#include <cmath>
#include <cstring>

#include "host/lib_support.h"
#include "latte/gpu_registers.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_view.h"

// The constant's components are quantised to 8 bits as the GPU does, then handed on in 0..1.
// NaN and values out of range saturate instead of overflowing the integer step.
float SpecialState8_ColorComponent(u32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  const float scaled = f * 255.0f;
  s64 whole = 0;
  if (std::isnan(scaled)) whole = 0;
  else if (scaled >= 9.2e18f) whole = INT64_MAX;
  else if (scaled <= -9.2e18f) whole = INT64_MIN;
  else whole = static_cast<s64>(scaled);
  return static_cast<float>(static_cast<u64>(whole) & 0xFF) / 255.0f;
}

void LatteDraw_ClearForSpecialState8() {
  const u32* regs = g_latte_registers.registers.data();
  if (regs[LATTE_SPECIAL_STATE_BASE + 0] == 0)
    lib_bridge::log_typed(0, "Special state 8 requires special state 0 but it is not set?");
  const u32 address = regs[0xA005] * 256u;
  const u32 pitch = ((regs[0xA000] & 0x3FF) + 1) * 8;
  s32 cursor = 0;
  while (LatteTextureView* view = LatteTexCache_FindBaseViewAt(address, -1, -1, pitch, 0, 1, 0, 1, &cursor)) {
    LatteTexture* texture = view->baseTexture;
    if (texture->isDepth) {
      g_renderer->ClearTextureSliceDepth(texture, view->firstSlice, view->firstMip, true, texture->hasStencil != 0,
                                         0.0f, 0);
    } else {
      g_renderer->ClearTextureSliceColor(texture, view->firstSlice, view->firstMip,
                                         SpecialState8_ColorComponent(regs[0xC000]),
                                         SpecialState8_ColorComponent(regs[0xC001]),
                                         SpecialState8_ColorComponent(regs[0xC002]),
                                         SpecialState8_ColorComponent(regs[0xC003]));
    }
  }
}
