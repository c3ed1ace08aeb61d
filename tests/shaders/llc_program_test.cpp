// Programs of an independent compiler: the LLVM IR in llc/, compiled at build time by LLVM's
// R700 back end, taken from the object's text section, translated, validated by glslang and
// spirv-val, drawn on lavapipe with the validation layer on, and compared with the CPU's evaluation of the IR's own arithmetic
// (within one unit of an 8-bit channel). A program with instructions the translator does not
// support is refused, with its reason in the log, and not drawn. A few rows patch llc's words
// or assemble their own, for forms llc does not write (per-slot DOT4 modifiers, a loop that
// only its loop constant ends, lookups with a level or a bias in texels).
//
// llc-14 cannot select the R600 intrinsics for a lookup with a level (txl, txlc) or a bias
// (txb, txbc), a texel fetch (txf, ldptr), a size query (txq) or gradients (ddx, ddy), and has
// none for gathers or SAMPLE_G: the project's own fixtures stay the evidence for those
// (ps_texel_fetch, ps_gather, ps_compare, ps_queries_and_gradients, SampleLevelAndBias).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "shaders/fixtures.h"
#include "shaders/support/lavapipe_harness.h"

using namespace ks::test;

namespace {
using Rgba = std::array<float, 4>;
constexpr float kChannelUnit = 1.0f / 255.0f;

// The words of an llc-compiled program; empty when the build had no llc.
std::vector<u32> llc_program(const std::string& name) {
  std::string dir = KS_LLC_PROGRAM_DIR;
  if (dir.empty()) return {};
  std::ifstream in(dir + "/" + name + ".bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<u32> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

enum class Kind { Pixel, Vertex, StreamOut, Refused };

// What a pixel row binds: texture units and the constant buffers its kcache reads.
struct Bindings {
  std::map<u32, HarnessTexture> textures;
  std::map<u32, std::vector<Rgba>> constants;  // by buffer index
  Registers regs;
};

struct Vertex {
  Rgba attribute;
};

struct Row {
  const char* name;  // the IR file in llc/
  Kind kind;
  // Pixel rows: R1 (R0 is the fragment position); the expected colour of the pixel whose
  // centre is (x, y); the bindings; text the translation must hold.
  Rgba input{};
  std::function<Rgba(float x, float y)> pixel;
  std::function<Bindings()> bindings;
  std::vector<std::string> text;
  // Vertex rows: attribute 0 of each vertex; the expected colour of pixel (column, row) or
  // the stream-out record of vertex v.
  std::vector<Vertex> vertices;
  std::function<Rgba(u32 column, u32 row)> drawn;
  std::function<Rgba(u32 v)> record;
  // A change to the compiled words (a form llc does not write), or words assembled in place of
  // llc's; refused rows: the reason the log must give.
  std::function<void(std::vector<u32>&)> patch;
  std::function<std::vector<u32>()> assemble;
  std::string reason;
};


// A 4 x 4 texture whose texel (i, j) is (i / 4 + 1/16, j / 8, 0.5, 1).
Rgba texel(u32 i, u32 j) { return {i * 0.25f + 0.0625f, j * 0.125f, 0.5f, 1.0f}; }
HarnessTexture four_by_four() {
  HarnessTexture t;
  t.width = t.height = 4;
  for (u32 j = 0; j < 4; j++)
    for (u32 i = 0; i < 4; i++) {
      Rgba v = texel(i, j);
      t.texels.insert(t.texels.end(), v.begin(), v.end());
    }
  return t;
}
float depth_texel(u32 i, u32 j) { return (i + 4 * j) / 16.0f + 1.0f / 32; }

namespace la = latte_asm;

// The four DOT4 slots of the program write their own channels: x plain, y clamped, z times 2,
// w halved and clamped; the export reads all four.
void per_slot_dot4(std::vector<u32>& words) {
  u32 found = 0;
  for (size_t i = 0; i + 1 < words.size() && found < 4; i += 2) {
    u32 w1 = words[i + 1];
    bool op2 = ((w1 >> 13) & 0x1F) < 8;
    if (!op2 || ((w1 >> 7) & 0x7FF) != 0x50 || ((w1 >> 29) & 3) != found) continue;
    static constexpr u32 kOmod[4] = {0, 0, 1, 3};
    static constexpr bool kClamp[4] = {false, true, false, true};
    w1 |= 1u << 4;
    w1 = (w1 & ~(3u << 5)) | (kOmod[found] << 5);
    w1 = (w1 & ~(1u << 31)) | (u32(kClamp[found]) << 31);
    words[i + 1] = w1;
    found++;
  }
  ASSERT_EQ(found, 4u) << "no DOT4 in the program";
  // The export is in the control-flow program, before its end.
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    u32 w1 = words[i + 1], op = (w1 >> 23) & 0x7F;
    if (w1 & (1u << 29)) continue;
    if (op == 0x27 || op == 0x28) {
      words[i + 1] = (w1 & ~0xFFFu) | (0 | 1 << 3 | 2 << 6 | 3 << 9);
      return;
    }
    if (w1 & (1u << 21)) break;
  }
  FAIL() << "no export in the program";
}

// A loop that adds 0.125 to R1.x and never breaks: the loop constant's count ends it.
std::vector<u32> counted_loop() {
  la::Program p;
  p.add(la::cf(la::LOOP_START_NO_AL));
  p.alu(la::ALU, {{{la::op2(0x00, {1, 0}, la::gpr(1, 0), la::literal(0))}, {0x3E000000}}});
  p.add(la::cf(la::LOOP_END));
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  return p.words();
}

// An 8 x 8 texture with three levels whose texel (i, j) of level l has red l / 4 + i / 32 + j / 128.
float level_red(u32 level, u32 i, u32 j) { return level * 0.25f + i * 0.03125f + j * 0.0078125f; }
Bindings three_levels_at_unit_0() {
  Bindings b;
  HarnessTexture t;
  t.width = t.height = 8;
  t.levels = 3;
  for (u32 level = 0; level < 3; level++)
    for (u32 j = 0; j < (8u >> level); j++)
      for (u32 i = 0; i < (8u >> level); i++) t.texels.insert(t.texels.end(), {level_red(level, i, j), 0.0f, 0.5f, 1.0f});
  b.textures[0] = t;
  b.regs.texture(1, 0, 1);
  return b;
}

// The fragment position in texels read three ways: SAMPLE_L at level 1, SAMPLE_LB with bias 1
// (one texel of level 0 per pixel, so level 1 too) and SAMPLE_L at level 1.7 (level 2).
std::vector<u32> levels_in_texels() {
  la::Program p;
  p.alu(la::ALU, {mov4(2, la::gpr(0, 0), la::gpr(0, 1), la::zero(), la::one()),
                  mov4(3, la::gpr(0, 0), la::gpr(0, 1), la::zero(), la::literal(0), {float_bits(1.7f)})});
  auto lookup = [](u32 opcode, u32 src, u32 dst) {
    la::Tex t;
    t.opcode = opcode;
    t.srcGpr = src;
    t.dstGpr = dst;
    t.normalized = {false, false, true, true};
    return la::encode(t);
  };
  p.fetch({lookup(17, 2, 4), lookup(18, 2, 5), lookup(17, 3, 6)});
  p.alu(la::ALU, {mov4(1, la::gpr(4, 0), la::gpr(5, 0), la::gpr(6, 0), la::one())});
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  return p.words();
}

Bindings four_by_four_at_unit_0(bool linear = false) {
  Bindings b;
  b.textures[0] = four_by_four();
  b.textures[0].linear = linear;
  b.regs.texture(1, 0, 1);
  return b;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Constant k of buffer b when nothing else is asked: distinct, so a wrong index shows.
Rgba constant_of(u32 b, u32 k) { return {0.01f * k + 0.3f * b, 0.02f * k, 0.5f - 0.01f * k, 0.25f + b}; }

const Row kRows[] = {
    {"ps_float_alu", Kind::Pixel, {0.25f, 0.75f, 0, 0},
     [](float x, float y) {
       float u = x * 0.25f, v = y * 0.25f, a = 0.25f, b = 0.75f;
       return Rgba{u * a + v, std::max(u, v) - std::min(u, b), u < v ? std::fabs(u - v) : 1.0f - u,
                   std::floor(x) * 0.125f + std::trunc(v * 3.0f) * 0.0625f};
     }},
    {"ps_int_alu", Kind::Pixel, {},
     [](float x, float y) {
       s32 i = static_cast<s32>(x), j = static_cast<s32>(y);
       s32 k = (((i * 7) | (j << 3)) ^ 5) & 63;
       s32 sh = (i + 3 * j - 5) >> 1;
       u32 w = static_cast<u32>(i + (j << 4)) >> 2;
       s32 sel = i > j ? 4 : i == j ? 2 : 1;
       return Rgba{k * 0.015625f, sh * 0.125f, w * 0.0625f, sel * 0.25f};
     }},
    {"ps_transcendental", Kind::Pixel, {},
     [](float x, float y) {
       float u = x * 0.25f, v = y * 0.25f;
       return Rgba{std::exp2(u) - 1.0f, std::log2(v + 1.0f), std::sqrt(u) * std::sin(v * 3.0f) + std::cos(u * 2.0f) * 0.25f,
                   1.0f / (u + 1.0f) + 0.5f / std::sqrt(v + 1.0f)};
     }},
    {"ps_if_else", Kind::Pixel, {},
     [](float x, float y) {
       float u = x * 0.25f, v = y * 0.25f;
       return Rgba{u > v ? v - 1.0f : u * 2.0f, u, v, 1.0f};
     },
     {}, {"if( aluPredicate == true ) {", "if( aluPredicate == false ) {"}},
    {"ps_nested_branches", Kind::Pixel, {},
     [](float x, float y) {
       float u = x * 0.25f, v = y * 0.25f;
       if (!(u > 0.5f)) return Rgba{0.125f, 0.0f, 0.0f, 1.0f};
       float o = v > 0.5f ? (u * v + 0.25f) * u : 0.75f;
       return Rgba{o + v, u, 0.0f, 1.0f};
     },
     {}, {"if( aluPredicate == false ) {", "activeMaskStack[1] = predResult;"}},
    {"ps_predicated_bodies", Kind::Pixel, {},
     [](float x, float y) {
       float u = x * 0.25f, v = y * 0.25f;
       if (u < v) {
         float t3 = std::sqrt(std::exp2(u) * v), t5 = std::log2(t3 + u);
         return Rgba{t5 * t5 + 0.125f, t3, 0.0f, 1.0f};
       }
       float e3 = std::sqrt(u * u + v);
       return Rgba{(std::exp2(e3 * 0.5f) - 1.0f) * v, e3, 0.0f, 1.0f};
     },
     {}, {"if( aluPredicate == true ) {", "if( aluPredicate == false ) {"}},
    {"ps_loop_break", Kind::Pixel, {},
     [](float x, float) {
       float u = x * 0.25f, s = 0.0f;
       s32 i = 0, n = 0;
       for (;;) {
         s += 0.125f;
         if (s >= u) {
           n = i;
           break;
         }
         i++;
         if (!(i < 6)) {
           n = i;
           break;
         }
       }
       return Rgba{s, n * 0.125f, 0.0f, 1.0f};
     },
     {}, {"while( activeMaskStackC[1] == true && loopRounds < 4095 )", "break;"}},
    // Loop trip counts come from the input, the same in every pixel.
    {"ps_loop_alternating", Kind::Pixel, {2.0f, 3.0f, 0, 0},
     [](float x, float) {
       float u = x * 0.25f, s = 0.0f;
       for (s32 i = 0;; i++) {
         s = (i & 1) ? s + 0.125f : s * 0.5f + u;
         if (!(i + 1 <= 5)) break;
       }
       return Rgba{s, 0.0f, 0.0f, 1.0f};
     },
     {}, {"while( activeMaskStackC[1] == true && loopRounds < 4095 )", "if( aluPredicate == "}},
    {"ps_nested_loops", Kind::Pixel, {2.0f, 2.0f, 0, 0},
     [](float x, float) {
       float u = x * 0.25f, acc = 0.0f;
       for (s32 i = 0;; i++) {
         float s = acc;
         for (s32 j = 0;; j++) {
           s += u * static_cast<float>(j);
           if (j >= 2 || !(j + 1 < 5)) break;
         }
         acc = s + 0.125f;
         if (!(i + 1 <= 2)) break;
       }
       return Rgba{acc * 0.125f, 0.0f, 0.0f, 1.0f};
     },
     {}, {"bool loopActive = activeMaskStackC[1];\r\nint loopRounds = 0;\r\nwhile( activeMaskStackC[1] == true && loopRounds < 4095 )\r\n{\r\nif( activeMaskStackC[1] == true ) {"}},
    // A loop whose trip count differs between neighbouring pixels.
    {"ps_loop_divergent", Kind::Pixel, {},
     [](float x, float y) {
       s32 limit = static_cast<s32>(x) + static_cast<s32>(y);
       float s = 0.0f;
       for (s32 i = 0;; i++) {
         s = (i & 1) ? s + 0.125f : s * 0.5f + 0.25f;
         if (!(i + 1 <= limit)) break;
       }
       return Rgba{s, 0.0f, 0.0f, 1.0f};
     }},
    {"ps_kill", Kind::Pixel, {0.5f, 0.25f, 0.75f, 1.0f},
     [](float x, float y) {
       if (x - 2.0f < 0.0f) return Rgba{0, 0, 0, 0};  // discarded: the clear colour
       return Rgba{0.5f * (y * 0.25f), 0.25f, 0.75f, 1.0f};
     },
     {}, {"discard;"}},
    {"ps_constant_cache", Kind::Pixel, {},
     [](float x, float) {
       Rgba k0 = constant_of(0, 3), k1 = constant_of(1, 20);
       return Rgba{x * 0.25f * k0[2] + k1[1], k0[1] + k1[1], k0[2] + k1[2], k0[3] + k1[3]};
     },
     [] {
       Bindings b;
       for (u32 buffer = 0; buffer < 2; buffer++)
         for (u32 k = 0; k < 64; k++) b.constants[buffer].push_back(constant_of(buffer, k));
       return b;
     }},
    {"ps_sample", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x), j = static_cast<u32>(y);
       return Rgba{texel(i, j)[0], texel(i, j)[1], texel(i == 0 ? 0 : i - 1, j)[0], 1.0f};
     },
     [] {
       Bindings b;
       b.textures[0] = four_by_four();
       b.regs.texture(1, 0, 1);
       return b;
     }},
    {"ps_sample_in_branch", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x), j = static_cast<u32>(y);
       float u = x * 0.25f, v = y * 0.25f;
       return Rgba{u < v ? texel(i, j)[0] + texel(i, j)[1] : u * v, 0.0f, 0.0f, 1.0f};
     },
     [] {
       Bindings b;
       b.textures[0] = four_by_four();
       b.regs.texture(1, 0, 1);
       return b;
     }},
    {"ps_sample_both_sides", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x), j = static_cast<u32>(y);
       float u = x * 0.25f, v = y * 0.25f;
       return Rgba{u < v ? texel(i, j)[0] + v : texel(std::min(i + 1, 3u), j)[1] * u, 0.0f, 0.0f, 1.0f};
     },
     [] {
       Bindings b;
       b.textures[0] = four_by_four();
       b.regs.texture(1, 0, 1);
       return b;
     }},
    {"ps_sample_compare", Kind::Pixel, {},
     [](float x, float y) {
       // The sampler compares with LESS: 1 where the reference (0.5) is below the stored depth.
       return Rgba{0.5f < depth_texel(static_cast<u32>(x), static_cast<u32>(y)) ? 1.0f : 0.0f, 0.25f, 0.0f, 1.0f};
     },
     [] {
       Bindings b;
       HarnessTexture t;
       t.width = t.height = 4;
       t.compareOp = 1;  // VK_COMPARE_OP_LESS
       for (u32 j = 0; j < 4; j++)
         for (u32 i = 0; i < 4; i++) t.texels.push_back(depth_texel(i, j));
       b.textures[1] = t;
       b.regs.texture(1, 1, 1);
       return b;
     },
     {"Shadow textureUnitPS1"}},
    {"vs_exports", Kind::Vertex, {}, {}, {}, {},
     {{{0, 0, 0.5f, 0.25f}}, {{3, 1, 1.0f, 0.5f}}, {{1, 2, 0.25f, 0.0f}}, {{2, 3, 0.75f, 0.75f}}},
     [](u32 column, u32 row) {
       const float placed[4][4] = {{0, 0, 0.5f, 0.25f}, {3, 1, 1.0f, 0.5f}, {1, 2, 0.25f, 0.0f}, {2, 3, 0.75f, 0.75f}};
       for (u32 v = 0; v < 4; v++)
         if (placed[v][0] == column && placed[v][1] == row) return Rgba{placed[v][2] * 0.5f, placed[v][3] + 0.25f, v * 0.125f, 1.0f};
       return Rgba{0, 0, 0, 0};
     }},
    {"vs_predicated", Kind::Vertex, {}, {}, {}, {"if( aluPredicate == true ) {"},
     {{{0, 0, 0.5f, 0.25f}}, {{3, 1, 1.0f, 0.5f}}, {{1, 2, 0.25f, 0.0f}}, {{2, 3, 0.75f, 0.75f}}},
     [](u32 column, u32 row) {
       const float placed[4][4] = {{0, 0, 0.5f, 0.25f}, {3, 1, 1.0f, 0.5f}, {1, 2, 0.25f, 0.0f}, {2, 3, 0.75f, 0.75f}};
       for (const auto& p : placed)
         if (p[0] == column && p[1] == row) return p[0] > p[1] ? Rgba{p[2], p[3], 0.25f, 1.0f} : Rgba{p[3], p[2] * 0.5f, 0.75f, 1.0f};
       return Rgba{0, 0, 0, 0};
     }},
    {"vs_stream_out", Kind::StreamOut, {}, {}, {}, {},
     {{{1.5f, 0.25f, 0.5f, 3.0f}}, {{-2.0f, 1.0f, -0.75f, 0.0f}}, {{0.125f, 8.0f, 4.0f, -1.0f}}},
     {},
     [](u32 v) {
       const float a[3][4] = {{1.5f, 0.25f, 0.5f, 3.0f}, {-2.0f, 1.0f, -0.75f, 0.0f}, {0.125f, 8.0f, 4.0f, -1.0f}};
       return Rgba{a[v][0] * 2.0f, a[v][1] + a[v][2], static_cast<float>(v), a[v][3] - 1.0f};
     }},
    // Each slot of a DOT4 applies its own clamp and output modifier to the one dot product.
    {"ps_dot4_slots", Kind::Pixel, {},
     [](float x, float y) {
       float d = x * 0.25f - 2.0f * (y * 0.25f);
       return Rgba{d, std::clamp(d, 0.0f, 1.0f), d * 2.0f, std::clamp(d * 0.5f, 0.0f, 1.0f)};
     },
     {}, {"tempResultf = dot(", "R0f.y = clamp(tempResultf, 0.0, 1.0);", "R0f.z = tempResultf * 2.0;"}, {}, {}, {},
     per_slot_dot4},
    // A 2D lookup in texels: coordinate types U, U, N, N.
    {"ps_sample_unnormalized_2d", Kind::Pixel, {},
     [](float x, float y) {
       Rgba t = texel(static_cast<u32>(x), static_cast<u32>(y));
       return Rgba{t[0], t[1], 0.0f, 1.0f};
     },
     [] { return four_by_four_at_unit_0(); }, {"uf_tex0Scale.x", "textureSize(textureUnitPS0, 0)"}},
    // Unnormalised coordinates keep the sampler's filter: a quarter texel right blends a
    // quarter of the next column in (the last column clamps to itself).
    {"ps_sample_unnormalized_linear", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x), j = static_cast<u32>(y);
       return Rgba{lerp(texel(i, j)[0], texel(std::min(i + 1, 3u), j)[0], 0.25f), texel(i, j)[1], 0.0f, 1.0f};
     },
     [] { return four_by_four_at_unit_0(true); }},
    // ... and its addressing: four texels past the right edge read the last column.
    {"ps_sample_unnormalized_edge", Kind::Pixel, {},
     [](float, float y) {
       Rgba t = texel(3, static_cast<u32>(y));
       return Rgba{t[0], t[1], 0.0f, 1.0f};
     },
     [] { return four_by_four_at_unit_0(); }},
    // An odd offset field is half a texel: with a linear sampler, the mean of two columns.
    {"ps_sample_half_offset", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x), j = static_cast<u32>(y);
       return Rgba{lerp(texel(i, j)[0], texel(std::min(i + 1, 3u), j)[0], 0.5f), texel(i, j)[1], 0.0f, 1.0f};
     },
     [] { return four_by_four_at_unit_0(true); }, {"+ 0.5 / float(textureSize(textureUnitPS0, 0).x)"}},
    // Texels become coordinates by the size of level 0 whatever level is read: SAMPLE_L and
    // SAMPLE_LB reading one level give one texel, and level 1.7 reads level 2 at that scale.
    {"ps_sample_levels_in_texels", Kind::Pixel, {},
     [](float x, float y) {
       u32 i = static_cast<u32>(x / 2), j = static_cast<u32>(y / 2);
       return Rgba{level_red(1, i, j), level_red(1, i, j), level_red(2, 0, 0), 1.0f};
     },
     three_levels_at_unit_0, {"textureLod(textureUnitPS0, vec2(((R2f.x * uf_tex0Scale.x) / float(textureSize(textureUnitPS0, 0).x))"},
     {}, {}, {}, {}, levels_in_texels},
    // Shifts by 33, 40 and 36 shift by 1, 8 and 4.
    {"ps_shifts", Kind::Pixel, {33.0f, 40.0f, 36.0f, 0.0f},
     [](float x, float y) {
       s32 i = static_cast<s32>(x) + 1, j = static_cast<s32>(y) + 1;
       return Rgba{(i << 1) * 0.0625f, ((i << 12) >> 8) * 0.0078125f, ((-256 * j) >> 4) * -0.0078125f, 1.0f};
     },
     {}, {"& 0x1F)", "& 0x1Fu)"}},
    // A loop without a break ends after its loop constant's count: five rounds.
    {"ps_counted_loop", Kind::Pixel, {0.0f, 0.25f, 0.5f, 1.0f},
     [](float, float) { return Rgba{5 * 0.125f, 0.25f, 0.5f, 1.0f}; },
     [] {
       Bindings b;
       b.regs.set(0xF880, 5);  // pixel loop constant 0: count 5
       return b;
     },
     {"loopRounds < 5 )"}, {}, {}, {}, {}, counted_loop},
    {"ps_unsupported", Kind::Refused, {}, {}, {}, {"Unsupported instruction;"}},
    // llc divides with RECIP_UINT, which the translator does not support: refused, and said why.
    {"ps_udiv", Kind::Refused, {}, {}, {}, {}, {}, {}, {}, {}, {}, "the unsupported ALU instruction RECIP_UINT (OP2 0x78)"},
    {"ps_sdiv", Kind::Refused, {}, {}, {}, {}, {}, {}, {}, {}, {}, "the unsupported ALU instruction RECIP_UINT (OP2 0x78)"},
    {"ps_indexed_constant", Kind::Refused},
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

void expect_near(const float* got, const Rgba& want, const std::string& where) {
  for (int c = 0; c < 4; c++) EXPECT_NEAR(got[c], want[c], kChannelUnit) << where << " channel " << c;
}

void draw_pixel_row(const Row& row, const std::vector<u32>& words) {
  Bindings b = row.bindings ? row.bindings() : Bindings{};
  set_ps_inputs({0x40000000, 0});
  auto t = translate_ps(words, b.regs);
  ASSERT_FALSE(t->has_error()) << t->text;
  for (const std::string& s : row.text) EXPECT_NE(t->text.find(s), std::string::npos) << "missing: " << s << "\n" << t->text;
  EXPECT_EQ(validate_glsl(t->text, "frag"), "");
  HarnessDraw d;
  d.vs.glsl = fullscreen_vertex_shader(*LatteShader_GetPSInputTable(), {{0, 0, 0, 0}, row.input});
  d.fs.output = &t->output;
  d.fs.glsl = t->text;
  d.fs.ufBlock = uf_block(t->output);
  const auto& u = t->output.uniformOffsetsVk;
  put_float(d.fs.ufBlock, u.fragCoordScale, {1, 1, 1, 1});
  for (u32 k = 0; k < 18; k++) put_float(d.fs.ufBlock, u.textureScaleOffset[k], {1, 1});
  // The constants the kcache reads, at the places the translation remapped them to.
  for (const auto& e : t->shader->remappedUniforms) {
    ASSERT_EQ(e.kind, 0) << "the row reads constant registers";
    ASSERT_GE(u.remapped, 0);
    auto it = b.constants.find(e.bufferIndex);
    ASSERT_TRUE(it != b.constants.end() && e.index < it->second.size()) << "buffer " << int(e.bufferIndex) << " constant " << e.index;
    const Rgba& v = it->second[e.index];
    put_float(d.fs.ufBlock, u.remapped + 16 * static_cast<s32>(e.remappedIndex), {v[0], v[1], v[2], v[3]});
  }
  d.fs.textures = b.textures;
  d.colorTargetMask = t->shader->pixelColorOutputMask;
  ASSERT_EQ(d.colorTargetMask, 1u);
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++)
      expect_near(r.pixel(0, x, y), row.pixel(x + 0.5f, y + 0.5f), "pixel " + std::to_string(x) + "," + std::to_string(y));
}

std::vector<u8> vertex_bytes(const Row& row) {
  std::vector<u8> data(row.vertices.size() * 16);
  for (size_t v = 0; v < row.vertices.size(); v++) std::memcpy(data.data() + 16 * v, row.vertices[v].attribute.data(), 16);
  return data;
}

// Attribute 0 (semantic 0, four host-order floats) lands in R1; points are drawn.
FetchShader float4_attribute() {
  FetchShader fetch;
  fetch.attribute(attrib(0, 35, 2, 0, 0));
  return fetch;
}

void draw_vertex_row(const Row& row, const std::vector<u32>& words) {
  std::vector<u32> psWords = llc_program("ps_parameter");
  ASSERT_FALSE(psWords.empty());
  FetchShader fetch = float4_attribute();
  Registers regs;
  regs.set(0xA0E0, 0).set(0x2256, 1).set(0xA185, 7);  // parameter 0 is semantic 7
  set_ps_inputs({7});
  auto vs = translate_vs(words, regs, &fetch);
  ASSERT_FALSE(vs->has_error()) << vs->text;
  for (const std::string& s : row.text) EXPECT_NE(vs->text.find(s), std::string::npos) << "missing: " << s << "\n" << vs->text;
  auto ps = translate_ps(psWords, regs);
  ASSERT_FALSE(ps->has_error()) << ps->text;
  EXPECT_EQ(validate_glsl(vs->text, "vert"), "");
  EXPECT_EQ(validate_glsl(ps->text, "frag"), "");
  HarnessDraw d;
  d.topology = 0;
  d.vertexCount = static_cast<u32>(row.vertices.size());
  d.vs.output = &vs->output;
  d.vs.glsl = vs->text;
  d.vs.ufBlock = uf_block(vs->output);
  put_float(d.vs.ufBlock, vs->output.uniformOffsetsVk.pointSize, {1.0f});
  d.fs.output = &ps->output;
  d.fs.glsl = ps->text;
  d.fs.ufBlock = uf_block(ps->output);
  d.vertexData = vertex_bytes(row);
  d.vertexStride = 16;
  d.attributes = {{vs->output.resourceMapping[1].attributeLocation[0], vertex_format(35), 0}};
  d.colorTargetMask = 1;
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) expect_near(r.pixel(0, x, y), row.drawn(x, y), "pixel " + std::to_string(x) + "," + std::to_string(y));
}

void draw_stream_out_row(const Row& row, const std::vector<u32>& words) {
  FetchShader fetch = float4_attribute();
  Registers regs;
  regs.set(0xA0E0, 0).set(0xA2AC, 1).set(0xA2B5, 4).set(0x2256, 1);  // stream-out on, buffer 0 stride 4 words
  LatteTranslatorOptions options = default_options();
  options.streamoutUsesStorageBuffer = 1;
  set_ps_inputs({});
  auto t = translate_vs(words, regs, &fetch, options);
  ASSERT_FALSE(t->has_error()) << t->text;
  EXPECT_EQ(validate_glsl(t->text, "vert"), "");
  u32 n = static_cast<u32>(row.vertices.size());
  HarnessDraw d;
  d.hasFragment = false;
  d.topology = 0;
  d.vertexCount = n;
  d.vs.output = &t->output;
  d.vs.glsl = t->text;
  d.vs.ufBlock = uf_block(t->output);
  put_int(d.vs.ufBlock, t->output.uniformOffsetsVk.verticesPerInstance, {static_cast<s32>(n)});
  put_int(d.vs.ufBlock, t->output.uniformOffsetsVk.streamoutBufferBase[0], {0});
  put_float(d.vs.ufBlock, t->output.uniformOffsetsVk.pointSize, {1.0f});
  d.vertexData = vertex_bytes(row);
  d.vertexStride = 16;
  d.attributes = {{t->output.resourceMapping[1].attributeLocation[0], vertex_format(35), 0}};
  d.storageBufferBytes = n * 16;
  d.colorTargetMask = 0;
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  ASSERT_EQ(r.storage.size(), n * 16u);
  for (u32 v = 0; v < n; v++) {
    float got[4];
    std::memcpy(got, r.storage.data() + 16 * v, 16);
    expect_near(got, row.record(v), "vertex " + std::to_string(v));
  }
}

class LlcProgram : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (std::string(KS_LLC_PROGRAM_DIR).empty()) GTEST_SKIP() << "built without llc-14 (package llvm-14): no llc-compiled programs";
  }
};

TEST_P(LlcProgram, DrawsTheIrArithmetic) {
  const Row& row = GetParam();
  std::vector<u32> words = row.assemble ? row.assemble() : llc_program(row.name);
  ASSERT_FALSE(words.empty()) << row.name << ".bin is missing";
  if (row.patch) {
    row.patch(words);
    if (HasFatalFailure()) return;
  }
  if (row.kind == Kind::Refused) {
    set_ps_inputs({0x40000000, 0});
    // A hash of the row's own: a program's refusal is logged once per process.
    testing::internal::CaptureStderr();
    auto t = translate_ps(words, {}, default_options(), std::hash<std::string>{}(row.name));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t->has_error());
    for (const std::string& s : row.text) EXPECT_NE(t->text.find(s), std::string::npos) << "missing: " << s;
    EXPECT_NE(log.find("is refused: " + row.reason), std::string::npos) << log;
    return;  // refused: nothing to draw
  }
  if (!Lavapipe::get().ok()) GTEST_SKIP() << "no lavapipe device";
  if (row.kind == Kind::Pixel) draw_pixel_row(row, words);
  if (row.kind == Kind::Vertex) draw_vertex_row(row, words);
  if (row.kind == Kind::StreamOut) draw_stream_out_row(row, words);
}

INSTANTIATE_TEST_SUITE_P(Shaders, LlcProgram, ::testing::ValuesIn(kRows), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
