/*
 * Handles the guest's clear calls by writing GPU commands. Depth and stencil clear values travel
 * as context register writes, and the clear itself as one HLE packet holding both buffer
 * descriptions, the colour and the values. The SetClear handlers also store the values in the
 * guest's depth buffer record, while the combined clears write the selected registers first and
 * then the packet. Each handler finishes by returning to the guest through lr.
 */
#include "gx2/clear.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bridge/trampolines.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/init.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace {
namespace op = LattePM4Opcodes;
// The two registers are adjacent, so one packet starting at the stencil register can set both,
// stencil first and depth second.
constexpr u32 DB_STENCIL_CLEAR = 0xA00A, DB_DEPTH_CLEAR = 0xA00B;

u32 be32(u32 address, u32 offset) { return ks::mem::load_be<u32>(ks::mem::host_ptr(address + offset)); }
u32 float_bits(float f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  return v;
}
float arg_float(BridgeCpuState* s, int index) { return static_cast<float>(s->fpr[1 + index].ps0); }

void set_context_reg(u32 reg, u32 value) {
  // One header word plus the two payload words, register offset and value.
  GX2::CmdReserve(3);
  GX2::CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, 2));
  GX2::CmdWriteU32BE(reg - op::CONTEXT_REG_BASE);
  GX2::CmdWriteU32BE(value);
}

// Flag 4 selects the depth register and flag 8 the stencil register; with neither set, nothing is
// written. These bits only update the clear values, while flags 1 and 2 select what the packet
// clears.
void write_clear_values(float depth, u32 stencil, u32 flags) {
  const bool writeDepth = flags & 4, writeStencil = flags & 8;
  if (writeDepth && writeStencil) {
    GX2::CmdReserve(4);
    GX2::CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, 3));
    GX2::CmdWriteU32BE(DB_STENCIL_CLEAR - op::CONTEXT_REG_BASE);
    GX2::CmdWriteU32BE(stencil);
    GX2::CmdWriteU32BE(float_bits(depth));
  } else if (writeDepth) {
    set_context_reg(DB_DEPTH_CLEAR, float_bits(depth));
  } else if (writeStencil) {
    set_context_reg(DB_STENCIL_CLEAR, stencil);
  }
}

// The eight buffer words of a record: image address, format, tile mode, width, height,
// pitch, first slice, slice count.
void write_buffer_words(u32 record) {
  static constexpr u32 kOffsets[8] = {36, 20, 48, 4, 8, 60, 120, 124};
  // A null record still produces eight zero words, so the packet keeps its fixed length and the
  // fields behind it stay in place.
  for (u32 off : kOffsets) GX2::CmdWriteU32BE(record ? be32(record, off) : 0);
}

void write_clear_packet(u32 mask, u32 colorBuffer, u32 depthBuffer, float r, float g, float b, float a, float depth,
                        u32 stencil) {
  GX2::CmdReserve(50);
  // The 23 payload words are the mask, two records of 8 words, 4 colour components, depth and
  // stencil: 1 + 16 + 4 + 1 + 1. A change to the fields must change this count too.
  GX2::CmdWriteU32BE(op::type3(op::HLE_CLEAR_COLOR_DEPTH_STENCIL, 23));
  GX2::CmdWriteU32BE(mask);
  write_buffer_words(colorBuffer);
  write_buffer_words(depthBuffer);
  // The cast keeps the signed bit pattern: -0.5 becomes -127 and is sent as 0xFFFFFF81.
  for (float c : {r, g, b, a}) GX2::CmdWriteU32BE(static_cast<u32>(GX2::ClearColorComponent(c)));
  GX2::CmdWriteU32BE(float_bits(depth));
  GX2::CmdWriteU32BE(stencil & 0xFF);
}

void store_be32(u32 address, u32 offset, u32 value) { ks::mem::store_be<u32>(ks::mem::host_ptr(address + offset), value); }

void handler_SetClearDepthStencil(BridgeCpuState* s) {
  const u32 buffer = s->gpr[3], stencil = s->gpr[4];
  const float depth = arg_float(s, 0);
  // Offsets 136 and 140 are clearDepth and clearStencil of GX2DepthBuffer. A null buffer skips
  // only the record; the registers are still set.
  if (buffer) {
    store_be32(buffer, 136, float_bits(depth));
    store_be32(buffer, 140, stencil & 0xFF);
  }
  GX2::CmdReserve(4);
  GX2::CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, 3));
  GX2::CmdWriteU32BE(DB_STENCIL_CLEAR - op::CONTEXT_REG_BASE);
  GX2::CmdWriteU32BE(stencil & 0xFF);
  GX2::CmdWriteU32BE(float_bits(depth));
  lib_bridge::return_to_lr(s);
}

void handler_SetClearDepth(BridgeCpuState* s) {
  const float depth = arg_float(s, 0);
  if (s->gpr[3]) store_be32(s->gpr[3], 136, float_bits(depth));
  set_context_reg(DB_DEPTH_CLEAR, float_bits(depth));
  lib_bridge::return_to_lr(s);
}

void handler_SetClearStencil(BridgeCpuState* s) {
  // Only the low eight bits count, so 0x1FF is stored and sent as 0xFF.
  const u32 stencil = s->gpr[4] & 0xFF;
  if (s->gpr[3]) store_be32(s->gpr[3], 140, stencil);
  set_context_reg(DB_STENCIL_CLEAR, stencil);
  lib_bridge::return_to_lr(s);
}

// KS_LOG_CLEARS: one line per colour clear, to find which game code clears what.
void log_clear(const char* tag, u32 buffer, BridgeCpuState* s) {
  static const bool on = std::getenv("KS_LOG_CLEARS") != nullptr;
  // The 40 bytes reach just past the image address at offset 36, the last field read below.
  if (!on || !buffer || !ks::mem::is_guest_range(buffer, 40)) return;
  const auto frames = GX2::GpuHooks().frame_number;
  lib_bridge::log_formatted(0, "{} frame {} surface {:08X} {}x{} color ({:.2f},{:.2f},{:.2f},{:.2f}) lr {:08X}", tag,
                            frames ? frames() : 0u, be32(buffer, 36), be32(buffer, 4), be32(buffer, 8), arg_float(s, 0),
                            arg_float(s, 1), arg_float(s, 2), arg_float(s, 3), s->lr);
}

void handler_ClearColor(BridgeCpuState* s) {
  const u32 buffer = s->gpr[3];
  lib_bridge::log_formatted(3, "clear color");
  // Logged before the use flag test, so a line can appear for a call that sends no packet.
  log_clear("clear color", buffer, s);
  // A null record has no use flags to read: nothing to clear.
  if (buffer && (be32(buffer, 28) & 2))
    write_clear_packet(1, buffer, 0, arg_float(s, 0), arg_float(s, 1), arg_float(s, 2), arg_float(s, 3), 0.0f, 0);
  lib_bridge::return_to_lr(s);
}

void handler_ClearBuffersEx(BridgeCpuState* s) {
  const u32 color = s->gpr[3], depthBuffer = s->gpr[4], stencil = s->gpr[5] & 0xFF, flags = s->gpr[6];
  // The colour takes the first four float arguments, so depth is the fifth.
  const float depth = arg_float(s, 4);
  lib_bridge::log_formatted(3, "clear buffers");
  log_clear("clear buffers", color, s);
  write_clear_values(depth, stencil, flags);
  // Colour is bit 1 and always set here; flag 1 becomes mask bit 2 for depth and flag 2 becomes
  // mask bit 4 for stencil. Flags 3 give mask 7, whereas flags 12 give mask 1 and only update the
  // clear registers.
  const u32 mask = 1 | ((flags & 1) ? 2 : 0) | ((flags & 2) ? 4 : 0);
  write_clear_packet(mask, color, depthBuffer, arg_float(s, 0), arg_float(s, 1), arg_float(s, 2), arg_float(s, 3),
                     depth, stencil);
  lib_bridge::return_to_lr(s);
}

void handler_ClearDepthStencilEx(BridgeCpuState* s) {
  const u32 buffer = s->gpr[3], stencil = s->gpr[4] & 0xFF, flags = s->gpr[5];
  const float depth = arg_float(s, 0);
  // A null record or one with zero width or height leaves the clear registers untouched as well.
  if (buffer && be32(buffer, 4) != 0 && be32(buffer, 8) != 0) {
    write_clear_values(depth, stencil, flags);
    const u32 mask = ((flags & 1) ? 2 : 0) | ((flags & 2) ? 4 : 0);
    write_clear_packet(mask, 0, buffer, 0.0f, 0.0f, 0.0f, 0.0f, depth, stencil);
  }
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
s32 ClearColorComponent(float value) {
  const float v = value * 255.0f;
  // NaN fails both comparisons below, so it must be caught before the cast. The limits are tested
  // first because converting an out-of-range float to an integer is undefined; values in range are
  // truncated, so 0.5 gives 127.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(v);
}

void RegisterClearExports() {
  osLib_addHandler("gx2", "GX2SetClearDepthStencil", handler_SetClearDepthStencil);
  osLib_addHandler("gx2", "GX2SetClearDepth", handler_SetClearDepth);
  osLib_addHandler("gx2", "GX2SetClearStencil", handler_SetClearStencil);
  osLib_addHandler("gx2", "GX2ClearColor", handler_ClearColor);
  osLib_addHandler("gx2", "GX2ClearBuffersEx", handler_ClearBuffersEx);
  osLib_addHandler("gx2", "GX2ClearDepthStencilEx", handler_ClearDepthStencilEx);
}
}  // namespace GX2
