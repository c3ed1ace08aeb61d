// The statement text of ALU rows, texture lookups, exports, memory writes and control flow,
// as substring tables over small assembled programs; every program also compiles.
#include <gtest/gtest.h>

#include "latte/gpu_registers.h"
#include "shaders/fixtures.h"

using namespace ks::test;

namespace {
// One row of the table. The translation is held as a function and runs inside the test, not while
// the static table is built, so a failure belongs to its own case. The strings in present must
// each occur somewhere in the text and those in absent nowhere; stage is handed to the GLSL
// validator.
struct TextCase {
  const char* name;
  std::function<std::unique_ptr<Translation>()> translate;
  std::vector<std::string> present;
  std::vector<std::string> absent;
  const char* stage = "frag";
};

// googletest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// A pixel program of one ALU clause, exporting R1; `integer` adds an integer instruction so
// the registers are int.
std::function<std::unique_ptr<Translation>()> alu(std::vector<la::AluGroup> groups, bool integer = false, Registers regs = {}) {
  // The captures are copies because the lambda runs long after the arguments of the table row are
  // gone. The pixel inputs are set inside it, just before translating, since they reach the
  // translator by another way than its arguments and other cases set their own.
  return [=] {
    set_ps_inputs({0});
    la::Program p;
    // Captured values are const in this lambda, so the extra group goes into a local copy, which
    // also lets the function be called more than once.
    std::vector<la::AluGroup> g = groups;
    // The added instruction reads and writes only R9, which the expected strings do not mention;
    // its sole effect on them is that they name R1i and R0i instead of R1f and R0f.
    if (integer) g.push_back(group({la::op2(0x30, dst(9, 0), la::gpr(9, 0), la::gpr(9, 0))}));
    p.alu(la::ALU, g);
    p.add(export_color(1));
    return translate_ps(p.words(), regs);
  };
}
// A group of a single instruction that writes R1.x, by default from R0.x and R0.y. Rows that list
// several of these get one group each, so the repeated destination never clashes within a group
// and each statement appears separately.
la::AluGroup one(u32 opcode, la::Src a = la::gpr(0, 0), la::Src b = la::gpr(0, 1)) {
  return group({la::op2(opcode, dst(1, 0), a, b)});
}
// Puts all the lookups into one fetch clause. Stage 1 makes a pixel program that exports R1 as
// colour; another value makes a vertex program that exports R1 as its position, and such rows must
// also name "vert" for the validator.
std::function<std::unique_ptr<Translation>()> fetch(std::vector<la::Tex> tex, Registers regs, u32 stage = 1) {
  return [=] {
    set_ps_inputs({0});
    la::Program p;
    std::vector<std::array<u32, 4>> words;
    for (const auto& t : tex) words.push_back(la::encode(t));
    p.fetch(words);
    if (stage == 1) {
      p.add(export_color(1));
      return translate_ps(p.words(), regs);
    }
    p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
    return translate_vs(p.words(), regs, nullptr);
  };
}
// The result goes to R1. Each dstSel entry picks the source of one destination channel: 0 to 3 are
// the result's channels, 4 and 5 the constants 0 and 1, and 7 leaves the channel unwritten. So {0,
// 1, 2, 7} writes R1.xyz, and {4, 5, 7, 3} writes 0 to x, 1 to y and the fourth result channel to
// w.
la::Tex tex(u32 opcode, u32 unit = 0, std::array<u32, 4> dstSel = {0, 1, 2, 3}) {
  la::Tex t;
  t.opcode = opcode;
  t.resource = unit;
  t.dstGpr = 1;
  t.dstSel = dstSel;
  return t;
}
// Wraps control-flow words into a vertex program. The inputs are the semantics the pixel side
// reads; the default 5 matches the rows that give a parameter semantic 5 through the registers,
// and an export to a semantic outside the list is expected to be skipped.
std::function<std::unique_ptr<Translation>()> vertex(std::vector<la::CfWord> cf, Registers regs = {},
                                                     LatteTranslatorOptions options = default_options(), std::vector<u32> inputs = {5}) {
  return [=] {
    set_ps_inputs(inputs);
    la::Program p;
    for (auto w : cf) p.add(w);
    // The closing NOP carries the end-of-program flag, so the rows can list their words without
    // marking the last one.
    p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
    return translate_vs(p.words(), regs, nullptr, options);
  };
}

// A row that leaves out the last field is validated as a fragment shader; vertex rows spell out
// "vert" and need an empty absent list to reach that field. Strings with \r\n inside also fix
// which statements follow each other, which separate strings would not.
const TextCase kCases[] = {
    // ALU rows (float registers unless integer).
    {"MulByZeroConstant", alu({one(0x01, la::gpr(0, 0), la::zero())}), {"R1f.x = 0.0;"}},
    {"MulWithLiteralIsPlain", alu({group({la::op2(0x01, dst(1, 0), la::literal(0), la::gpr(0, 1))}, {0x40000000})}), {"R1f.x = 2.0 * R0f.y;"}},
    {"MulIeeeNeverHelps", alu({one(0x02)}), {"R1f.x = R0f.x * R0f.y;"}},
    {"Sete", alu({one(0x08)}), {"R1f.x = (R0f.x == R0f.y)?1.0:0.0;"}},
    {"SetgtDx10", alu({one(0x0D)}, true), {"R1i.x = ((intBitsToFloat(R0i.x) > intBitsToFloat(R0i.y))?-1:0);"}},
    {"FractTruncRndneFloor", alu({group({la::op2(0x10, dst(1, 0), la::gpr(0, 0)), la::op2(0x11, dst(1, 1), la::gpr(0, 0)),
                                         la::op2(0x13, dst(1, 2), la::gpr(0, 0)), la::op2(0x14, dst(1, 3), la::gpr(0, 0))})}),
     {"R1f.x = fract(R0f.x);", "R1f.y = trunc(R0f.x);", "R1f.z = roundEven(R0f.x);", "R1f.w = floor(R0f.x);"}},
    {"MovaFloorChannelZ", alu({group({la::op2(0x16, dst(1, 2), la::gpr(0, 0))})}, true),
     {"ARi.z = int(tempResultf);", "R1i.z = floatBitsToInt(tempResultf);",
      "tempResultf = (tempResultf >= -256.0 && tempResultf <= 255.0) ? tempResultf : -256.0;"}},
    {"MovIntNegatedReadsFloat", alu({group({mov(1, 0, la::neg(la::gpr(0, 0))), mov(1, 1, la::gpr(0, 1))})}, true),
     {"R1i.x = floatBitsToInt(-(intBitsToFloat(R0i.x)));", "R1i.y = R0i.y;"}},
    {"IntegerRows", alu({one(0x31), one(0x32), one(0x33), one(0x35)}, true),
     {"R1i.x = R0i.x | R0i.y;", "R1i.x = R0i.x ^ R0i.y;", "R1i.x = ~(R0i.x);", "R1i.x = R0i.x - R0i.y;"}},
    {"UintRows", alu({one(0x38), one(0x3F), one(0x71), one(0x75)}, true),
     {"R1i.x = int(max(uint(R0i.x), uint(R0i.y)));", "R1i.x = (uint(R0i.x) >= uint(R0i.y))?int(0xFFFFFFFF):int(0x0);",
      "R1i.x = int(uint(R0i.x) >> (uint(R0i.y) & 0x1Fu));", "R1i.x = int(uint(R0i.x) * uint(R0i.y));"}},
    {"ConversionsAndShifts", alu({one(0x6B), one(0x6C), one(0x70), one(0x72), one(0x79)}, true),
     {"R1i.x = int(intBitsToFloat(R0i.x));", "R1i.x = floatBitsToInt(float(R0i.x));", "R1i.x = R0i.x >> (R0i.y & 0x1F);",
      "R1i.x = R0i.x << (R0i.y & 0x1F);", "R1i.x = int(uint(intBitsToFloat(R0i.x)));"}},
    {"Transcendentals", alu({one(0x61), one(0x63), one(0x66), one(0x68), one(0x69), one(0x6A), one(0x6F)}),
     {"R1f.x = exp2(R0f.x);", "tempResultf = log2(tempResultf);", "R1f.x = 1.0 / R0f.x;", "tempResultf = -0.0;",
      "tempResultf = 1.0 / sqrt(R0f.x);", "R1f.x = sqrt(R0f.x);", "R1f.x = cos((R0f.x)/0.1591549367);"}},
    {"KillRows", alu({one(0x2C), one(0x2E), one(0x46, la::gpr(0, 0), la::gpr(0, 1)), one(0x47), one(0x49)}, true),
     {"if(  (intBitsToFloat(R0i.x) == intBitsToFloat(R0i.y))) discard;", "if(  (R0i.x != R0i.y)) discard;"}},
    {"MuladdForms", alu({group({la::op3(0x11, dst(1, 0), la::gpr(0, 0), la::gpr(0, 1), la::gpr(0, 2)),
                                la::op3(0x13, dst(1, 1), la::zero(), la::gpr(0, 1), la::gpr(0, 2)),
                                la::op3(0x14, dst(1, 2), la::gpr(0, 0), la::gpr(0, 1), la::gpr(0, 2))})}),
     {"R1f.x = (mul_nonIEEE(R0f.x,R0f.y) + R0f.z)*2.0;", "R1f.y = (0.0 * R0f.y + R0f.z)/2.0;", "R1f.z = (R0f.x * R0f.y + R0f.z);"}},
    {"CndShortcutAndModifiers", alu({group({la::op3(0x1C, dst(1, 0), la::gpr(0, 0), la::gpr(3, 1), la::gpr(3, 1)),
                                            la::op3(0x1D, dst(1, 1), la::gpr(0, 0), la::neg(la::gpr(3, 1)), la::neg(la::gpr(3, 1))),
                                            la::op3(0x1E, dst(1, 2), la::gpr(0, 0), la::gpr(3, 1), la::gpr(3, 2))})},
                                    true),
     {"R1i.x = R3i.y;", "R1i.y = floatBitsToInt(((R0i.x > 0)?(-(intBitsToFloat(R3i.y))):(-(intBitsToFloat(R3i.y)))));",
      "R1i.z = ((R0i.x >= 0)?(R3i.y):(R3i.z));"}},
    {"OutputModifierAndClampInt", alu({[] {
       // The output modifier must come before the clamp: halving after it would give a different
       // value for a result above 1. In an integer register the halving has to go through the
       // float view of the bits, as the expected text shows.
       la::Alu a = la::op2(0x00, dst(1, 0), la::gpr(0, 0), la::gpr(0, 1));
       a.omod = 3;
       a.dst.clamp = true;
       return group({a});
     }()}, true),
     {"R1i.x = floatBitsToInt(intBitsToFloat(R1i.x) / 2.0);\r\nR1i.x = clampFI32(R1i.x);"}},
    {"CubeCopiesOnlyUnwrittenSlots", alu({[] {
       la::AluGroup g;
       // Slots 0 and 3 write R2, slots 1 and 2 write no register. The next group reads slots 1 and
       // 2 through the previous vector, so only those two need a PV copy; the absent strings check
       // that x and w do not get one.
       for (u32 k = 0; k < 4; k++) g.ops.push_back(la::op2(0x52, k == 0 || k == 3 ? dst(2, k) : nowrite(k), la::gpr(0, k), la::gpr(0, 3 - k)));
       return g;
     }(), group({mov(1, 0, la::pv(1)), mov(1, 1, la::pv(2))})}),
     {"R2f.x = cubeMapSTM.x;", "PV0fy = cubeMapSTM.y;", "PV0fz = cubeMapSTM.z;", "R2f.w = float(cubeMapFaceId);", "R1f.x = PV0fy;"},
     {"PV0fx = cubeMapSTM", "PV0fw = float("}},
    {"Dot4IntoTemp", alu({[] {
       la::AluGroup g;
       // The mirror of the cube row: slots 1 and 2 write R3 while 0 and 3 only feed the previous
       // vector. The dot product is computed once into the temporary and then copied to all four
       // places.
       for (u32 k = 0; k < 4; k++) g.ops.push_back(la::op2(0x50, k == 1 || k == 2 ? dst(3, k) : nowrite(k), la::gpr(0, k), la::gpr(0, k)));
       return g;
     }(), group({mov(1, 0, la::pv(0)), mov(1, 1, la::pv(3))})}),
     {"tempResultf = dot(", "PV0fx = tempResultf;", "R3f.y = tempResultf;", "R3f.z = tempResultf;", "PV0fw = tempResultf;"}},
    {"NopLeavesPreviousUnresolved", alu({group({la::op2(0x1A, dst(0, 0)), mov(1, 1, la::gpr(0, 1))})}), {"// 0"}, {"R0f.x = "}},
    // Texture lookups.
    {"CompareLevelZeroInVertexShader", fetch({tex(27, 0, {0, 7, 7, 7})}, Registers().texture(0, 0, 1), 0),
     {"R1f.x = (texture(textureUnitVS0, vec3(R0f.xy, R0f.w)));"}, {"textureLod("}, "vert"},
    {"GatherOn1DWritesZero", fetch({tex(15)}, Registers().texture(1, 0, 0)), {"R1f.xyzw = (vec4(0.0));"}, {"textureGather("}},
    {"OddOffsetsMoveTheCoordinateByHalfTexels", fetch({[] {
       // Offsets count half texels, so -3 and 1 mean -1.5 and 0.5 texels. textureOffset takes
       // integers only, so the shift has to be added to the coordinate, divided by the texture
       // size.
       la::Tex t = tex(16);
       t.offset = {-3, 1, 0};
       return t;
     }()}, Registers().texture(1, 0, 1)),
     {"texture(textureUnitPS0, vec2((R0f.x - 1.5 / float(textureSize(textureUnitPS0, 0).x)),(R0f.y + 0.5 / "
      "float(textureSize(textureUnitPS0, 0).y)))).xyzw);"},
     {"textureOffset("}},
    // A compare lookup's one value goes to every written channel, with or without a level.
    {"CompareWithLevelFillsEveryChannel", fetch({tex(25)}, Registers().texture(1, 0, 1)),
     {"R1f.xyzw = (textureLod(textureUnitPS0, vec3(R0f.xy, R0f.z),R0f.w).xxxx);"}},
    {"GatherInTexelsDeclaresItsScale", fetch({[] {
       // With x and y not normalised the coordinate is in texels, so it is multiplied by the scale
       // uniform and divided by the texture size. The uniform must be declared as well, or the
       // text would not compile.
       la::Tex t = tex(15);
       t.normalized = {false, false, true, true};
       return t;
     }()}, Registers().texture(1, 0, 1)),
     {"uniform vec2 uf_tex0Scale;", "textureGather(textureUnitPS0, vec2(0.0001) + vec2(((R0f.x * uf_tex0Scale.x) / "
                                    "float(textureSize(textureUnitPS0, 0).x)),"}},
    {"EvenOffsetsAreWholeTexels", fetch({[] {
       // Both offsets are even, -2 / 2 = -1 and 4 / 2 = 2, so they fit the integer vector of
       // textureOffset.
       la::Tex t = tex(16);
       t.offset = {-2, 4, 0};
       return t;
     }()}, Registers().texture(1, 0, 1)),
     {"textureOffset(textureUnitPS0, vec2(R0f.x,R0f.y),ivec2(-1,2)).xyzw);"}},
    {"ThreeUnnormalisedStaysTexture", fetch({[] {
       // One flag of the four is still set, which is enough to keep the lookup a texture() call
       // and not a texelFetch().
       la::Tex t = tex(16);
       t.normalized = {false, false, false, true};
       return t;
     }()}, Registers().texture(1, 0, 1)),
     {"texture(textureUnitPS0"}, {"texelFetch("}},
    {"IntegerTextureWrappers", fetch({tex(16, 0, {0, 1, 2, 7})}, Registers().texture(1, 0, 1, true)),
     {"R1f.xyz = uintBitsToFloat(texture(textureUnitPS0", "uniform usampler2D textureUnitPS0;"}},
    {"ConstantSelectsInQueries", fetch({tex(4, 0, {4, 5, 7, 3}), tex(8, 0, {4, 5, 6, 0})}, Registers().texture(1, 0, 1)),
     {"R1f.x = intBitsToFloat(0);", "R1f.y = intBitsToFloat(1);", "R1f.w = intBitsToFloat(info.w);", "R1f.y = 1.0;",
      "vec4 gradient = dFdy("}},
    {"SampleLevelAndBias", fetch({tex(17), tex(18)}, Registers().texture(1, 0, 1)),
     {"textureLod(textureUnitPS0, vec2(R0f.x,R0f.y),R0f.w).xyzw);", "texture(textureUnitPS0, vec2(R0f.x,R0f.y),R0f.w).xyzw);"}},
    // Exports.
    {"AlphaNeverDiscards", alu({group({mov(1, 0, la::one())})}, false, Registers().set(0xA104, 8)), {"discard;\r\npassPixelColor0"}},
    {"AlphaAlwaysHasNoTest", alu({group({mov(1, 0, la::one())})}, false, Registers().set(0xA104, 8 | 7)), {"passPixelColor0"},
     {"discard", "uf_alphaTestRef)"}},
    // Each window-space position export transforms in a block of its own.
    {"TwoWindowSpacePositionExports",
     vertex({la::cf_export(la::EXPORT, 1, 60, 1), la::cf_export(la::EXPORT, 1, 60, 2)}, Registers().set(0xA206, 0)),
     {"{\r\nvec4 finalPos = vec4(R1f.x, R1f.y, R1f.z, R1f.w);", "{\r\nvec4 finalPos = vec4(R2f.x, R2f.y, R2f.z, R2f.w);"}, {},
     "vert"},
    {"PointSizeExportWithoutPoints", vertex({la::cf_export(la::EXPORT, 1, 61, 1)}), {"// export"}, {"gl_PointSize"}, "vert"},
    {"SkippedParameterAndBurstEnd",
     vertex({la::cf_export(la::EXPORT, 2, 30, 1, {0, 1, 2, 3}, 3), la::cf_export(la::EXPORT, 1, 60, 1)}, Registers().set(0xA18C, 5u << 24)),
     {"// skipped export to semanticId 255", "passParameterSem5 = vec4(R2f.x, R2f.y, R2f.z, R2f.w);"}, {"R3f.x, R3f.y"}, "vert"},
    {"PartialParameterMask", vertex({la::cf_export(la::EXPORT, 2, 0, 1, {0, 1, 7, 7}), la::cf_export(la::EXPORT, 1, 60, 1)}, Registers().set(0xA185, 5)),
     {"passParameterSem5.xy = vec4(R1f.x, R1f.y, 0, 0).xy;"}, {}, "vert"},
    {"OpenGLDepthMapping", vertex({la::cf_export(la::EXPORT, 1, 60, 1)}, Registers().set(0xA204, 0)),
     {"#define SET_POSITION(_v) gl_Position = _v; gl_Position.z = (gl_Position.z + gl_Position.w) / 2.0"}, {}, "vert"},
    // Memory writes.
    {"StreamoutMaskAndArraySize",
     vertex({la::cf_mem(la::MEM_STREAM0, 4, 1, 3, 0x5), la::cf_mem(la::MEM_STREAM1, 0, 2, 1, 0xF), la::cf_export(la::EXPORT, 1, 60, 1)},
            Registers().set(0xA2AC, 1).set(0xA2B5, 8).set(0xA2B9, 2)),
     {"sb0[4] = floatBitsToInt(R1f.x);", "sb0[6] = floatBitsToInt(R1f.z);", "sb1[0] = floatBitsToInt(R2f.x);",
      "sb1[1] = floatBitsToInt(R2f.y);", "XFB_BLOCK_LAYOUT(1, 8, 8) out XfbBlock1 "},
     {"sb0[5]", "sb1[2] ="}, "vert"},
    {"StreamoutOff", vertex({la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF), la::cf_export(la::EXPORT, 1, 60, 1)}), {"// export"}, {"sb0["}, "vert"},
    {"RingParameterFromArrayBase", vertex({la::cf_mem(la::MEM_RING, 6, 1, 0, 0x3)}, {}, default_options(true)),
     {"v2g.passV2GParameter1.xy = ivec2(floatBitsToInt(R1f.x), floatBitsToInt(R1f.y));"}, {}, "vert"},
    // Control flow.
    {"NoFlowControlNoGuards", fetch({tex(16)}, Registers().texture(1, 0, 1)), {"R1f.xyzw = (texture("}, {"if( activeMaskStackC", "activeMaskStack["}},
    {"PopTwoAndPop2After", [] {
       set_ps_inputs({0});
       la::Program p;
       // The predicate writes no register, so its outcome shows only in the mask stack.
       la::AluGroup pred = group({la::op2(0x20, nowrite(0), la::gpr(0, 0), la::gpr(0, 1))});
       p.alu(la::ALU_PUSH_BEFORE, {pred});
       p.alu(la::ALU_PUSH_BEFORE, {pred});
       // Returns to the starting depth in one step. The second pair of pushes then reaches depth 2
       // again rather than 4, which is why three entries, 0 to 2, are enough for the stack arrays.
       p.add(la::cf(la::POP, 0, 1, 2));
       p.alu(la::ALU_PUSH_BEFORE, {pred});
       p.alu(la::ALU_PUSH_BEFORE, {pred});
       // The clause runs at depth 2 and pops both levels after it, so the colour export that
       // follows is back at the outer depth.
       p.alu(la::ALU_POP2_AFTER, {group({mov(1, 0, la::one())})});
       p.add(export_color(1));
       return translate_ps(p.words(), {});
     },
     {"activeMaskStackC[1] = activeMaskStack[0] == true && activeMaskStackC[0] == true;",
      "if( activeMaskStackC[1] == true ) {\r\nactiveMaskStack[1] = activeMaskStack[0];\r\nactiveMaskStackC[2] = activeMaskStackC[1];",
      "else {\r\nactiveMaskStack[1] = false;\r\nactiveMaskStackC[2] = false;\r\n}", "bool activeMaskStack[3];",
      "activeMaskStackC[2] = false;"}},
    {"CallAtAddress0x40", [] {
       set_ps_inputs({0});
       // The words are laid out by hand because the subroutine must sit at a chosen address, with
       // a gap after the main program.
       std::vector<la::CfWord> cf = {la::cf_call(0x40), export_color(1)};
       std::vector<u32> words;
       for (auto w : cf) words.insert(words.end(), {w.w0, w.w1});
       // Addresses count control-flow words of two u32 each, so address 0x40 is element 128; the
       // main program's four elements are padded with zeros up to there.
       words.resize(0x40 * 2, 0);
       // The subroutine is a lone return. It never pushes, so its own mask array has one entry,
       // filled from the caller's current mask; the address becomes part of the variable names as
       // Sub0040.
       la::CfWord ret = la::cf(la::RETURN);
       words.insert(words.end(), {ret.w0, ret.w1});
       return translate_ps(words, {});
     },
     {"activeMaskStackSub0040[0] = activeMaskStackC[1];", "activeMaskStackCSub0040[0] = activeMaskStackSub0040[0];",
      "bool activeMaskStackSub0040[1];"}},
    {"LoopStartNoAlIsAWhile", [] {
       set_ps_inputs({0});
       la::Program p;
       // This loop start sets up no loop index, so it becomes a while on the active mask. The
       // round counter bounds it at 4095, so a mask that never clears cannot hang the shader.
       p.add(la::cf(la::LOOP_START_NO_AL));
       p.add(la::cf(la::LOOP_BREAK));
       p.add(la::cf(la::LOOP_END));
       // Nothing in the loop writes a register, so the program exports R0, its input.
       p.add(export_color(0));
       return translate_ps(p.words(), {});
     },
     {"while( activeMaskStackC[1] == true && loopRounds < 4095 )", "if( activeMaskStackC[1] == true ) {\r\nbreak;\r\n}"}},
};

class EdgeText : public ::testing::TestWithParam<TextCase> {};
TEST_P(EdgeText, Writes) {
  const TextCase& c = GetParam();
  auto t = c.translate();
  // A failed translation ends the case here, since its text would only add misleading
  // missing-string failures.
  ASSERT_FALSE(t->has_error());
  for (const std::string& s : c.present) EXPECT_NE(t->text.find(s), std::string::npos) << "missing: " << s << "\n" << t->text;
  for (const std::string& s : c.absent) EXPECT_EQ(t->text.find(s), std::string::npos) << "present: " << s;
  // An empty result means the GLSL compiled. This catches text that contains every expected string
  // but is not valid as a whole, such as an undeclared uniform.
  EXPECT_EQ(validate_glsl(t->text, c.stage), "") << t->text;
}
// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Shaders, EdgeText, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderSkeleton, NvidiaGetsTheMixMultiply) {
  // The vendor is global state that the translator reads while writing the text. It is set before
  // the call and restored before the check, so a failure here cannot alter later tests.
  u32 saved = g_latte_registers.LatteGpuVendor;
  g_latte_registers.LatteGpuVendor = 2;
  auto t = alu({one(0x01)})();
  g_latte_registers.LatteGpuVendor = saved;
  // The boolean mix picks 0.0 whenever either factor is zero, so 0 times infinity gives 0 and not
  // NaN.
  EXPECT_NE(t->text.find("float mul_nonIEEE(float a, float b){return mix(0.0, a*b, (a != 0.0) && (b != 0.0));}"), std::string::npos);
}
}  // namespace
