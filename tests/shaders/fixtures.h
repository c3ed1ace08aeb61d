// Assembled shader programs with the register state they are translated with: each is
// translated, checked for the text it must contain and validated by glslang and SPIR-V
// Tools; the lavapipe tests draw several of them.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "latte_asm/latte_asm.h"
#include "shaders/shader_test_util.h"

namespace ks::test {
namespace la = latte_asm;

inline la::Dst dst(u32 gpr, u32 chan) { return {gpr, chan}; }
inline la::Dst nowrite(u32 chan) { return {0, chan, false}; }
inline la::Alu mov(u32 gpr, u32 chan, la::Src s) { return la::op2(0x19, dst(gpr, chan), s); }
inline la::AluGroup group(std::vector<la::Alu> ops, std::vector<u32> literals = {}) { return {std::move(ops), std::move(literals)}; }
inline u32 float_bits(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Four MOVs of one group: R<gpr>.xyzw from the sources.
la::AluGroup mov4(u32 gpr, la::Src x, la::Src y, la::Src z, la::Src w, std::vector<u32> literals = {});

inline la::CfWord export_color(u32 gpr, bool end = true) { return la::cf_export(la::EXPORT_DONE, 0, 0, gpr, {0, 1, 2, 3}, 0, end); }

struct Fixture {
  std::string name;
  std::string stage;  // "vert", "frag", "geom"
  std::function<std::unique_ptr<Translation>()> translate;
  std::vector<std::string> expected;  // substrings of the text
};

const std::vector<Fixture>& fixtures();
const Fixture& fixture(const std::string& name);

// Every row of the attribute decoder table: data format, endian swap, number format, signed.
struct DecoderRow {
  u32 format, swap, nfa, sign;
};
const std::vector<DecoderRow>& decoder_rows();

// Two fetches from the geometry ring: offset 0 into R1, offset 16 into R2.
std::vector<std::array<u32, 4>> ring_fetches();

// The copy shader of the geometry fixtures: ring offset 0 to the position (R1), 16 to parameter 0 (R2).
std::vector<u32> copy_shader_words(bool streamout = false);
}  // namespace ks::test
