// Guest shader programs for the stage selection: a program's words placed in guest memory with
// a stage's registers pointing at them, and the smallest vertex programs.
#pragma once
#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "latte_asm/latte_asm.h"
#include "shaders/selection.h"

namespace ks::test {
// Stores the program's little-endian words (padded to whole 8-byte units) and points the
// stage's address and size registers at it.
inline void place_program(u32 address_register, u32 address, std::vector<u32> words) {
  if (words.size() & 1) words.push_back(0);
  std::memcpy(ks::mem::host_ptr(address), words.data(), 4 * words.size());
  g_latte_registers.registers[address_register] = address / 256;
  g_latte_registers.registers[address_register + 1] = static_cast<u32>(words.size() * 4 / 8);
}

// The program one bit of `words[word]` apart (a bit from `firstBit` up to `endBit`) whose
// hash has the same sum p + q, the program's part of a base hash; empty when no bit gives one.
// A change 32 or 64 words before the end can leave the sum as it was.
inline std::vector<u32> program_whose_sum_meets(const std::vector<u32>& words, u32 word, u32 firstBit, u32 endBit) {
  const LatteProgramHash h = LatteShader_HashProgram(words.data(), static_cast<u32>(words.size() * 4));
  for (u32 bit = firstBit; bit < endBit; ++bit) {
    std::vector<u32> edited = words;
    edited[word] ^= 1u << bit;
    const LatteProgramHash e = LatteShader_HashProgram(edited.data(), static_cast<u32>(edited.size() * 4));
    if (e.p + e.q == h.p + h.q) return edited;
  }
  return {};
}

// Exports the position and one parameter.
inline std::vector<u32> export_vertex_program() {
  latte_asm::Program p;
  p.add(latte_asm::cf_export(latte_asm::EXPORT, 1, 60, 1));
  p.add(latte_asm::cf_export(latte_asm::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  return p.words();
}

// Writes its two outputs to the ring, as a vertex shader ahead of a geometry shader does.
inline std::vector<u32> ring_vertex_program() {
  latte_asm::Program p;
  p.add(latte_asm::cf_mem(latte_asm::MEM_RING, 0, 1, 0, 0xF, 0, 3));
  p.add(latte_asm::cf_mem(latte_asm::MEM_RING, 8, 2, 0, 0xF, 0, 3, 0, true));
  return p.words();
}

// The registers the stage tests draw with: the vertex stage's output semantic 5 read by the
// pixel stage's one input, the rest of the stage set-up as the tests' programs expect.
inline void set_one_input_registers() {
  u32* r = g_latte_registers.registers.data();
  r[0xA206] = 0x3F;
  r[0xA204] = 1u << 19;
  r[0x2256] = 4;
  r[0xA0E1] = 1;
  r[0xA185] = 5;
  r[0xA1B3] = 1;
  r[0xA191] = 5;
}

// A fetch shader of four zero words at `address`, pointed at by the fetch-shader registers.
inline void place_empty_fetch_shader(u32 address) {
  const u32 words[4] = {0, 0, 0, 0};
  std::memcpy(ks::mem::host_ptr(address), words, sizeof(words));
  g_latte_registers.registers[0xA225] = address / 256;
  g_latte_registers.registers[0xA226] = 2;
}
}  // namespace ks::test
