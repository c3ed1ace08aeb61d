// Writes the seed corpus of the translator fuzz target: a few assembled programs per stage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "latte_asm/latte_asm.h"

namespace la = latte_asm;

namespace {
// The layout is the one translator_fuzz.cpp reads: mode at byte 0, sixteen register values from 1,
// pixel inputs at 65, two 8-byte attributes from 66, program words from 82. Change both together,
// or the seeds decode as something else.
void write(const std::filesystem::path& dir, const std::string& name, uint8_t mode, const std::vector<uint32_t>& program) {
  std::vector<uint8_t> bytes(1 + 64 + 1 + 16, 0);
  bytes[0] = mode;
  uint32_t regs[16] = {4, 2, 24, 8, 0xF, 0, 0x3F, 0, 4, 0, 5, 0, 1u << 19, 1, 1, 1};
  for (int i = 0; i < 16; i++)
    for (int b = 0; b < 4; b++) bytes[1 + 4 * i + b] = static_cast<uint8_t>(regs[i] >> (8 * b));
  // One pixel input. The first attribute gets data format 48, number format 2, unsigned, endian
  // swap 2 and component selects 0, 1, 2, 3; the second stays zero.
  bytes[65] = 1;
  bytes[66 + 2] = 48;
  bytes[66 + 3] = 2 | (2 << 3);
  bytes[66 + 4] = 0x10;
  bytes[66 + 5] = 0x32;
  for (uint32_t w : program)
    for (int b = 0; b < 4; b++) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  la::Program alu;
  la::AluGroup g{{la::op2(0x00, {1, 0}, la::gpr(0, 0), la::literal(0)), la::op2(0x66, {1, 1}, la::pv(0))}, {0x3F800000}};
  // The clause pushes before it runs, so the ELSE and POP below have a level to act on.
  alu.alu(la::ALU_PUSH_BEFORE, {g, {{la::op2(0x21, {0, 0, false}, la::gpr(1, 0), la::gpr(0, 1))}, {}}});
  alu.add(la::cf(la::ELSE, 0, 1, 1));
  la::Tex sample;
  alu.fetch({la::encode(sample)});
  alu.add(la::cf(la::POP, 0, 1, 1));
  alu.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  write(dir, "pixel", 1, alu.words());
  la::Program vs;
  vs.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF));
  vs.add(la::cf_export(la::EXPORT, 1, 60, 1));
  vs.add(la::cf_export(la::EXPORT_DONE, 2, 0, 1, {0, 1, 2, 3}, 0, true));
  // The low two bits pick the stage, here 0 for vertex; bit 3 turns on one translator option.
  write(dir, "vertex", 0 | 8, vs.words());
  la::Program gs;
  la::Vtx ring;
  ring.buffer = 159;
  ring.dstGpr = 1;
  gs.fetch({la::encode(ring)});
  gs.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 0, 3));
  gs.add(la::cf(la::EMIT_VERTEX));
  gs.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  la::Program copy;
  copy.fetch({la::encode(ring)}, la::VTX);
  copy.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  std::vector<uint32_t> both = gs.words();
  std::vector<uint32_t> c = copy.words();
  both.insert(both.end(), c.begin(), c.end());
  // Stage 2 is geometry, and the target hands the translator mode >> 5, here 2.
  write(dir, "geometry", 2 | (2 << 5), both);
  return 0;
}
