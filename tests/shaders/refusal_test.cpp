// Programs the translator refuses: forms it does not support and forms whose text could not
// compile. Each is refused with its reason in the log, once per program.
#include <gtest/gtest.h>

#include "shaders/fixtures.h"

using namespace ks::test;

namespace {
// What a row translates: a pixel program by default.
enum class Stage { Pixel, Vertex, VertexWithGeometry };

// Rows fill this by position, so the order of the fields matters and a row can stop after reason
// and keep the defaults. To reach a late field it spells out the earlier ones, as
// SemanticDeclaredTwice does with Stage::Pixel and {} before its inputs. The program is a
// function, so it is built when its test runs and not while the table is initialised.
struct RefusalCase {
  const char* name;
  std::function<la::Program()> program;
  // Searched for directly behind the prefix, so a row may stop short of the full text.
  // FetchClauseAfterTheProgram ends in a newline to rule out further words after the instruction's
  // name.
  std::string reason;  // after "is refused: "
  Stage stage = Stage::Pixel;
  std::function<void(Registers&)> registers = {};
  std::vector<u32> psInputs = {0};
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The clause is added first, so its instructions are reported at CF slot 0, with groups counted
// from 0 in list order.
la::Program alu_then_export(std::vector<la::AluGroup> groups) {
  la::Program p;
  p.alu(la::ALU, groups);
  p.add(export_color(1));
  return p;
}

// Word i of the list lands at CF slot i and the export follows. EvergreenLoopStart relies on this:
// its words take slots 0 and 1 and the export slot 2, so the clause address 2 in its first word
// points into the program. An empty list gives the bare export, enough for SemanticDeclaredTwice,
// whose refusal comes from the inputs.
la::Program cf_then_export(std::vector<la::CfWord> words) {
  la::Program p;
  for (const auto& w : words) p.add(w);
  p.add(export_color(0));
  return p;
}

// The default dstSel keeps the four channels in order; 7 in all four leaves nothing to write. The
// texture unit stays at the default of la::Tex, which the reasons report as unit 0.
la::Tex lookup(u32 opcode, std::array<u32, 4> dstSel = {0, 1, 2, 3}) {
  la::Tex t;
  t.opcode = opcode;
  t.dstGpr = 1;
  t.dstSel = dstSel;
  return t;
}

la::Program fetch_then_export(std::vector<la::Tex> lookups) {
  la::Program p;
  std::vector<std::array<u32, 4>> words;
  for (const auto& t : lookups) words.push_back(la::encode(t));
  p.fetch(words);
  p.add(export_color(1));
  return p;
}

// Both stride rows share this write and differ in register 0xA2B5, which counts 32-bit words: 100
// is reported as 400 bytes.
la::Program stream_out_vertex() {
  la::Program p;
  p.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF));
  p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  return p;
}

// Four reduction parts, written to the channels named.
la::AluGroup reduction(u32 opcode, std::array<u32, 4> channels) {
  la::AluGroup g;
  // Part k reads channel k of GPR 0 for both operands and writes channels[k] of GPR 2. With {1, 2,
  // 3, 0} the first part goes to y, which is why that row expects slot y in its reason.
  for (u32 k = 0; k < 4; k++) g.ops.push_back(la::op2(opcode, dst(2, channels[k]), la::gpr(0, k), la::gpr(0, k)));
  return g;
}

// A row's name is its test name and the source of its hash, so it must be unique and made of
// letters, digits and underscores. In the raw Evergreen words the opcode is placed from bit 22 but
// read from bit 23, so 0x54 is reported as 0x2a and 0x06 as 0x03.
const RefusalCase kCases[] = {
    {"UnsupportedAluInstruction", [] { return alu_then_export({group({la::op2(0x12, dst(1, 0), la::gpr(0, 0))})}); },
     "the unsupported ALU instruction CEIL (OP2 0x12) in the ALU clause at CF slot 0, group 0, slot x"},
    {"UnsupportedThreeSourceInstruction",
     [] { return alu_then_export({group({la::op3(0x15, dst(1, 2), la::gpr(0, 0), la::gpr(0, 1), la::gpr(0, 2))})}); },
     "the unsupported ALU instruction MULADD_IEEE_M2 (OP3 0x15) in the ALU clause at CF slot 0, group 0, slot z"},
    // The integer reciprocals and high multiplies run in the transcendental slot: a PS read of
    // them is no "PV/PS without writing to it".
    {"IntegerReciprocalIsTranscendentalOnly",
     [] {
       // The PS read sits in group 1, yet the reason names group 0: the refusal must come from the
       // reciprocal itself.
       return alu_then_export({group({la::op2(0x78, dst(1, 0), la::gpr(0, 0))}), group({mov(1, 1, la::ps())})});
     },
     "the unsupported ALU instruction RECIP_UINT (OP2 0x78) in the ALU clause at CF slot 0, group 0, slot t"},
    {"HighMultiplyIsTranscendentalOnly",
     [] { return alu_then_export({group({la::op2(0x74, dst(1, 0), la::gpr(0, 0), la::gpr(0, 1))})}); },
     "the unsupported ALU instruction MULHI_INT (OP2 0x74) in the ALU clause at CF slot 0, group 0, slot t"},
    {"KillOutsideAPixelProgram",
     [] {
       la::Program p;
       p.alu(la::ALU, {group({la::op2(0x2D, nowrite(0), la::gpr(0, 0), la::gpr(0, 1))})});
       p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
       return p;
     },
     "KILLGT (OP2 0x2d) outside a pixel program", Stage::Vertex},
    {"LoopWithTheLoopIndex", [] { return cf_then_export({la::cf(la::LOOP_START), la::cf(la::LOOP_END)}); },
     "the control-flow instruction 0x04 LOOP_START (a loop with the loop index, which is not supported) at CF slot 0"},
    {"UnknownControlFlowWord", [] { return cf_then_export({la::cf(static_cast<la::CfOp>(0x1F))}); },
     "the control-flow instruction 0x1f (unknown) at CF slot 0"},
    // Evergreen words read as R700: an export's opcode R700 does not have, and a loop start
    // that reads as a fetch clause starting inside the control-flow program.
    {"EvergreenExport", [] { return cf_then_export({la::CfWord{0, 0x54u << 22 | 1u << 31}}); },
     "the control-flow instruction 0x2a (unknown) at CF slot 0: the program is not in the R700 form (no R700 control-flow "
     "instruction has that opcode)"},
    {"EvergreenLoopStart",
     [] { return cf_then_export({la::CfWord{2, 0x06u << 22 | 1u << 31}, la::CfWord{1, 0x05u << 22 | 1u << 31}}); },
     "the control-flow instruction 0x03 VTX_TC at CF slot 0: the program is not in the R700 form (its clause would start at "
     "slot 2, inside the control-flow program)"},
    // A fetch clause past the end of the control-flow program is one R700 has: its name alone.
    {"FetchClauseAfterTheProgram", [] { return cf_then_export({la::cf(la::VTX_TC, 4)}); },
     "the control-flow instruction 0x03 VTX_TC at CF slot 0\n"},
    {"LoopEndWithoutStart", [] { return cf_then_export({la::cf(la::LOOP_END)}); }, "a LOOP_END without its loop start at CF slot 0"},
    {"LoopStartWithoutEnd", [] { return cf_then_export({la::cf(la::LOOP_START_DX10)}); }, "1 loop start(s) without a LOOP_END"},
    {"BreakOutsideALoop", [] { return cf_then_export({la::cf(la::LOOP_BREAK)}); }, "a loop break outside a loop at CF slot 0"},
    {"AluBreakOutsideALoop",
     [] {
       // Here the break belongs to the ALU clause, so alu_then_export, which passes la::ALU,
       // cannot build this program.
       la::Program p;
       p.alu(la::ALU_BREAK, {group({mov(1, 0, la::gpr(0, 0))})});
       p.add(export_color(1));
       return p;
     },
     "a loop break outside a loop at CF slot 0"},
    {"EmitVertexInAPixelProgram", [] { return cf_then_export({la::cf(la::EMIT_VERTEX)}); },
     "an EMIT_VERTEX outside a geometry program at CF slot 0"},
    {"RingWriteWithoutAGeometryProgram",
     [] {
       la::Program p;
       p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF));
       p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
       return p;
     },
     "a ring write without a geometry program at CF slot 0", Stage::Vertex},
    {"ParameterExportBeforeAGeometryProgram",
     [] {
       la::Program p;
       p.add(la::cf_export(la::EXPORT, 2, 0, 1));
       p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
       return p;
     },
     "a parameter export in a vertex program followed by a geometry program at CF slot 0", Stage::VertexWithGeometry},
    {"ReductionNotInXToW", [] { return alu_then_export({reduction(0x50, {1, 2, 3, 0})}); },
     "the reduction DOT4 (OP2 0x50) in the ALU clause at CF slot 0, group 0, slot y has slots that are not x to w of one group"},
    {"LookupWritingNoChannel", [] { return fetch_then_export({lookup(16, {7, 7, 7, 7})}); },
     "a lookup that writes no channel on texture unit 0"},
    {"GradientLookupWithoutGradients", [] { return fetch_then_export({lookup(20)}); },
     "a gradient lookup without SET_GRADIENTS_H/V on texture unit 0"},
    {"UnnormalisedCubeLookup",
     [] {
       // The lookup does not say that it is a cube: dimension 3 comes from the register setup at
       // the end of the row, and the reason needs both.
       la::Tex t = lookup(16);
       t.normalized = {false, false, false, false};
       return fetch_then_export({t});
     },
     "an unnormalised cube lookup on texture unit 0 (dimension 3)", Stage::Pixel, [](Registers& r) { r.texture(1, 0, 3); }},
    {"SemanticDeclaredTwice", [] { return cf_then_export({}); }, "the semantic 5 is declared twice", Stage::Pixel, {}, {5, 5}},
    {"StreamOutStrideAboveTheLimit", stream_out_vertex, "a stream-out stride of 400 bytes for buffer 0", Stage::Vertex,
     [](Registers& r) { r.set(0xA2AC, 1).set(0xA2B5, 100); }},
    {"StreamOutStrideOfZero", stream_out_vertex, "a stream-out stride of 0 bytes for buffer 0", Stage::Vertex,
     [](Registers& r) { r.set(0xA2AC, 1).set(0xA2B5, 0); }},
    {"StreamOutWritePastItsStride",
     [] {
       // The stride is 4 words here, so words 0 to 3 fit and a write at word 8 does not.
       la::Program p;
       p.add(la::cf_mem(la::MEM_STREAM0, 8, 1, 3, 0xF));
       p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
       return p;
     },
     "a stream-out write of word 8 past the stride of buffer 0", Stage::Vertex, [](Registers& r) { r.set(0xA2AC, 1).set(0xA2B5, 4); }},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyOncePerProgram) {
  const RefusalCase& c = GetParam();
  Registers regs;
  if (c.registers) c.registers(regs);
  // Set for each row, vertex rows included, so the {5, 5} of one row does not carry over to the
  // next.
  set_ps_inputs(c.psInputs);
  std::vector<u32> words = c.program().words();
  // A hash of the row's own: the refusal of a program is logged once per process.
  const u64 hash = std::hash<std::string>{}(c.name);
  FetchShader fetch;
  auto translate = [&] {
    if (c.stage == Stage::Pixel) return translate_ps(words, regs, default_options(), hash);
    return translate_vs(words, regs, &fetch, default_options(c.stage == Stage::VertexWithGeometry), hash);
  };
  // One capture spans both translations, so a refusal logged twice shows up in the count below.
  testing::internal::CaptureStderr();
  auto first = translate();
  auto second = translate();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first->has_error());
  // The second refusal is silent but must still be an error.
  EXPECT_TRUE(second->has_error());
  // Counted by the prefix alone, so a second refusal with a different reason would be caught too.
  EXPECT_EQ(count_of(log, fmt::format("Shader {:016x} is refused: ", hash)), 1u) << log;
  EXPECT_NE(log.find(fmt::format("Shader {:016x} is refused: {}", hash, c.reason)), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Shaders, Refusal, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// A program that compiles is not refused, and logs no refusal.
TEST(Refusal, AnAcceptedProgramLogsNoRefusal) {
  // The rows leave their own inputs behind, so this test sets the ones it needs.
  set_ps_inputs({0});
  testing::internal::CaptureStderr();
  auto t = translate_ps(alu_then_export({group({mov(1, 0, la::gpr(0, 0))})}).words(), {}, default_options(), 0x5151);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(t->has_error());
  EXPECT_EQ(log.find("is refused"), std::string::npos) << log;
  EXPECT_EQ(validate_glsl(t->text, "frag"), "");
}
}  // namespace
