// The GPU thread's state block: the Latte register file (registers 0 to 0xFFFF and the GX2
// special states after them), a shadow guest address per register, the CONTEXT_CONTROL
// words and the counters the command processor keeps. Owned by the GPU thread.
#pragma once
#include <array>
#include <atomic>

#include "base/types.h"

inline constexpr u32 LATTE_REGISTER_COUNT = 0x10000;
inline constexpr u32 LATTE_SPECIAL_STATE_BASE = 0x10000;
inline constexpr u32 LATTE_SPECIAL_STATE_COUNT = 10;

struct LatteGpuRegisters {
  std::array<u32, LATTE_REGISTER_COUNT + LATTE_SPECIAL_STATE_COUNT> registers;
  std::array<u32, LATTE_REGISTER_COUNT> shadowAddress;  // 0: none
  u32 contextControl[2];
  std::atomic<u64> LattePendingFlipCount;
  u64 LatteLastDrawTick;
  u64 drawCount;  // draw packets decoded (a draw that draws nothing is not counted)
  u32 LatteGpuVendor;

  bool shadowing() const { return contextControl[0] == 0x80000077; }
};

// One block for the process; large, so it lives in static storage.
extern LatteGpuRegisters g_latte_registers;

// Clears the block to zero.
void LatteGpuRegisters_Clear();
// The values the GPU thread sets before it runs the first command.
void LatteGpuRegisters_SetInitialValues();
