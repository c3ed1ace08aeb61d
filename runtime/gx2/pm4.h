// The PM4 packet vocabulary shared by the GX2 writers and the GPU's command processor:
// header layout, the standard opcodes the system uses and the emulator-private ones.
#pragma once
#include "base/types.h"

namespace LattePM4Opcodes {
enum : u32 {
  SET_PREDICATION = 0x20,
  DRAW_INDEX_2 = 0x27,
  CONTEXT_CONTROL = 0x28,
  INDEX_TYPE = 0x2A,
  DRAW_INDEX_AUTO = 0x2D,
  DRAW_INDEX_IMMD = 0x2E,
  NUM_INSTANCES = 0x2F,
  INDIRECT_BUFFER = 0x32,
  STRMOUT_BUFFER_UPDATE = 0x34,
  MEM_SEMAPHORE = 0x39,
  WAIT_REG_MEM = 0x3C,
  MEM_WRITE = 0x3D,
  SURFACE_SYNC = 0x43,
  EVENT_WRITE_EOP = 0x47,
  LOAD_CONFIG_REG = 0x60,
  LOAD_CONTEXT_REG = 0x61,
  LOAD_ALU_CONST = 0x62,
  LOAD_LOOP_CONST = 0x64,
  LOAD_RESOURCE = 0x65,
  LOAD_SAMPLER = 0x66,
  SET_CONFIG_REG = 0x68,
  SET_CONTEXT_REG = 0x69,
  SET_ALU_CONST = 0x6A,
  SET_RESOURCE = 0x6D,
  SET_SAMPLER = 0x6E,
  SET_CTL_CONST = 0x6F,
  SET_CONTEXT_REG_ALT = 0x74,
  HLE_COPY_SURFACE = 0xEE,
  HLE_FLUSH_READBACKS = 0xEF,
  HLE_REQUEST_SWAP = 0xF0,
  HLE_WAIT_COUNTER = 0xF1,
  HLE_BOTTOM_TIMESTAMP = 0xF2,
  HLE_COPY_COLORBUFFER_TO_SCANBUFFER = 0xF3,
  HLE_CLEAR_COLOR_DEPTH_STENCIL = 0xF5,
  HLE_WRITE_GPU_TICKS = 0xF7,
  HLE_PRESENT = 0xF8,
  HLE_SPECIAL_STATE = 0xF9,
  HLE_BEGIN_OCCLUSION_QUERY = 0xFA,
  HLE_END_OCCLUSION_QUERY = 0xFB,
};

// Register-file bases of the set and load packets.
inline constexpr u32 CONFIG_REG_BASE = 0x2000, CONTEXT_REG_BASE = 0xA000, ALU_CONST_BASE = 0xC000,
                     RESOURCE_BASE = 0xE000, SAMPLER_BASE = 0xF000, CTL_CONST_BASE = 0xF3FC,
                     LOOP_CONST_BASE = 0xF880;

inline constexpr u32 FILLER = 0x80000000;  // type-2 packet
// A type-3 header carrying `payload_words` words (1 or more).
constexpr u32 type3(u32 opcode, u32 payload_words, u32 flags = 0) {
  return 0xC0000000u | (((payload_words - 1) & 0x3FFF) << 16) | ((opcode & 0xFF) << 8) | (flags & 0xFF);
}
constexpr u32 type0(u32 reg, u32 payload_words) { return (((payload_words - 1) & 0x3FFF) << 16) | (reg & 0xFFFF); }
constexpr u32 packet_type(u32 header) { return header >> 30; }
constexpr u32 packet_count(u32 header) { return ((header >> 16) & 0x3FFF) + 1; }  // payload words
constexpr u32 packet_opcode(u32 header) { return (header >> 8) & 0xFF; }
constexpr u32 packet_reg(u32 header) { return header & 0xFFFF; }

// Type-0 registers the stream may name; every other one is refused.
inline constexpr u32 REG_TIMESTAMP_EVENT = 0x304A, REG_SKIPPED = 0x304B;
// WAIT_REG_MEM function word.
inline constexpr u32 WAIT_MEM_SPACE = 0x10;
// MEM_WRITE control words.
inline constexpr u32 MEM_WRITE_32 = 0x00040000, MEM_WRITE_64 = 0, MEM_WRITE_64_LE = 0x00020000;
// EVENT_WRITE_EOP words as the ring writes them.
inline constexpr u32 EOP_EVENT_CONTROL = 0x00000504, EOP_DATA_INTERRUPT = 0x42000000, EOP_DATA = 0x40000000;
}  // namespace LattePM4Opcodes
