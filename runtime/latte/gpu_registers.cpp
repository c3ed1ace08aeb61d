/*
 * Holds the process-wide register block and brings it to its starting state.
 * LatteGpuRegisters_Clear zeroes registers, shadow addresses and counters alike, so it has to run
 * before LatteGpuRegisters_SetInitialValues, whose non-zero start values it would otherwise wipe
 * out.
 */
#include "latte/gpu_registers.h"

#include <cstring>

LatteGpuRegisters g_latte_registers{};

void LatteGpuRegisters_Clear() {
  g_latte_registers.registers.fill(0);
  g_latte_registers.shadowAddress.fill(0);
  g_latte_registers.contextControl[0] = g_latte_registers.contextControl[1] = 0;
  g_latte_registers.LattePendingFlipCount.store(0);
  g_latte_registers.LatteLastDrawTick = 0;
  g_latte_registers.drawCount = 0;
  g_latte_registers.LatteGpuVendor = 0;
}

void LatteGpuRegisters_SetInitialValues() {
  auto& r = g_latte_registers.registers;
  r[0xA08E] = 0xFFFFFFFF;  // CB_TARGET_MASK
  r[0xA103] = 0xFFFFFFFF;  // VGT_MULTI_PRIM_IB_RESET_INDX
  r[0xA2A2] = 1;           // VGT_DMA_NUM_INSTANCES
  r[0xA204] = 0;           // PA_CL_CLIP_CNTL
  r[0xA00B] = 0x3F800000;  // DB_DEPTH_CLEAR = 1.0
}
