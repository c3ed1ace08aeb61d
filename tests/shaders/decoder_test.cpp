// Decoding of assembled programs into control-flow, ALU and fetch records; the assembler's
// words against hand-computed goldens and against LLVM's R700 back end.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "latte_asm/latte_asm.h"
#include "shaders/context.h"
#include "shaders/shader_test_util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace la = latte_asm;
using namespace ks::test;

namespace {
// Runs both decoding passes in the constructor and keeps all they work on alive beside the
// results. `ctx.shader` points at the member `shader`, so a copied Decoded would still refer to
// the object it was copied from.
struct Decoded {
  Registers regs;
  LatteTranslatorOptions options = default_options();
  LatteTranslatorOutput output{};
  LatteTranslatedShader shader{};
  LatteShaderContext ctx{};
  explicit Decoded(const std::vector<u32>& program, u32 type = 1) {
    output.Reset();
    LatteShaderContext_Init(&ctx, &options, &output, type, 0x1234, regs.data());
    // The shader must be attached before decoding starts, since errors are read from its
    // `hasError` afterwards.
    ctx.shader = &shader;
    // The size is passed in bytes, four per word. Callers often hand in a temporary vector that is
    // gone after construction, so checks must use the decoded records and not the program words.
    LatteShaderTranslator_DecodeCFProgram(&ctx, program.data(), static_cast<u32>(program.size() * 4));
    // Clause bodies are parsed only after the control-flow pass succeeded. After an error the
    // control-flow records found so far remain, but their clauses are left unparsed.
    if (!shader.hasError) LatteShaderTranslator_ParseClauses(&ctx, program.data());
  }
};

la::Dst d(u32 gpr, u32 chan) { return {gpr, chan}; }

// Golden words, computed by hand from the field tables.
TEST(ShaderDecoder, AssemblerMatchesHandComputedWords) {
  // ALU clause: ADDR 4, COUNT 1 (two slots), CF_INST 8, BARRIER.
  la::CfWord alu = la::cf_alu(la::ALU, 4, 2);
  EXPECT_EQ(alu.w0, 0x00000004u);
  // BARRIER is bit 31, CF_INST 8 starts at bit 26 (0x20000000) and COUNT 1 at bit 18 (0x40000).
  // The assembler takes the number of slots, 2, and stores it minus one.
  EXPECT_EQ(alu.w1, 0xA0040000u);
  // MULADD_IEEE (OP3 0x14) T0.X = T0.X * T1.Y + literal.x, LAST: SRC1_SEL 1, SRC1_CHAN 1, LAST;
  // SRC2_SEL 253, OP3_INST 0x14.
  auto [w0, w1] = la::encode(la::op3(0x14, d(0, 0), la::gpr(0, 0), la::gpr(1, 1), la::literal(0)), true);
  // LAST is bit 31, SRC1_CHAN 1 lands on bit 23 (0x800000) and SRC1_SEL 1 on bit 13 (0x2000). The
  // first source is R0.x and adds nothing.
  EXPECT_EQ(w0, 0x80802000u);
  // OP3_INST 0x14 shifted by 13 gives 0x28000, and SRC2_SEL 253 fills the low bits as 0xFD.
  EXPECT_EQ(w1, 0x000280FDu);
  // TEX: ADDR 4, COUNT 0, CF_INST 1, BARRIER.
  la::CfWord tex = la::cf(la::TEX, 4, 1);
  EXPECT_EQ(tex.w0, 4u);
  // A fetch clause has its CF_INST at bit 23, not bit 26 as an ALU clause does, so value 1 gives
  // 0x800000 next to the barrier bit.
  EXPECT_EQ(tex.w1, 0x80800000u);
  // SAMPLE R0.xyzw from R0.xyzw, resource 2, sampler 3, normalised coordinates.
  la::Tex sample;
  sample.resource = 2;
  sample.sampler = 3;
  auto t = la::encode(sample);
  // The low bits hold the sample opcode 0x10, and resource 2 at bit 8 adds 0x200.
  EXPECT_EQ(t[0], 0x00000210u);
  // The top four bits mark x, y, z and w as normalised. The destination selectors 0, 1, 2, 3 take
  // three bits each from bit 9 and add up to 0xD1000.
  EXPECT_EQ(t[1], 0xF00D1000u);
  // Sampler 3 at bit 15 gives 0x18000. The source selectors 0, 1, 2, 3 follow from bit 20 in steps
  // of three bits and give 0x68800000.
  EXPECT_EQ(t[2], 0x68818000u);
}

// The words LLVM's R700 back end prints for a small pixel shader, in program order.
std::vector<u32> llc_words(const std::string& ll) {
  TempDir dir;
  write_text(dir / "shader.ll", ll);
  ChildOptions o;
  o.args = {"-march=r600", "-mcpu=rv770", "-show-mc-encoding", (dir / "shader.ll").string(), "-o", "-"};
  o.cwd = dir.path();
  ChildResult r = run_child("/usr/bin/llc-14", o);
  // A failed run does not stop this function. It then returns few or no words, and the size
  // assertion in the calling test stops it before any word is indexed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<u32> words;
  // With -show-mc-encoding the assembly listing carries the bytes of an instruction in a bracketed
  // list. The capture takes the list without its brackets.
  std::regex encoding(R"(encoding: \[([^\]]+)\])");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), encoding), end; it != end; ++it) {
    std::string bytes = (*it)[1];
    std::vector<u32> b;
    static const std::regex hex("0x([0-9a-f]+)");
    for (std::sregex_iterator h(bytes.begin(), bytes.end(), hex), e; h != e; ++h)
      b.push_back(std::stoul((*h)[1], nullptr, 16));
    // Bytes are listed lowest first, so four of them join into one little-endian word. A list can
    // hold several words, and an incomplete group at its end is dropped.
    for (size_t i = 0; i + 3 < b.size(); i += 4) words.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24);
  }
  return words;
}

TEST(ShaderDecoder, LlvmAluClauseWordsMatchAssemblerAndDecoder) {
  // The shader computes a.x * b.y + 3.5, which the back end is expected to fuse into the same
  // MULADD_IEEE with a literal that was encoded by hand above.
  std::vector<u32> words = llc_words(R"(
define amdgpu_ps void @main(<4 x float> inreg %a, <4 x float> inreg %b) {
  %x = extractelement <4 x float> %a, i32 0
  %y = extractelement <4 x float> %b, i32 1
  %m = fmul float %x, %y
  %r = fadd float %m, 3.5
  %v = insertelement <4 x float> undef, float %r, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %v, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
)");
  // Clause addresses count 64-bit units, so address 4 is word 8. The instruction takes words 8 and
  // 9 and its literal pair words 10 and 11, hence at least 12 words.
  ASSERT_GE(words.size(), 12u);
  la::CfWord alu = la::cf_alu(la::ALU, 4, 2);
  EXPECT_EQ(words[0], alu.w0);
  EXPECT_EQ(words[1], alu.w1);
  auto [w0, w1] = la::encode(la::op3(0x14, d(0, 0), la::gpr(0, 0), la::gpr(1, 1), la::literal(0)), true);
  EXPECT_EQ(words[8], w0);
  EXPECT_EQ(words[9], w1);
  EXPECT_EQ(words[10], 0x40600000u);  // 3.5

  // The decoder is fed LLVM's words rather than the assembler's, so an error shared by assembler
  // and decoder cannot hide here.
  Decoded dec(words);
  ASSERT_FALSE(dec.shader.hasError);
  ASSERT_EQ(dec.ctx.cfInstructions.size(), 2u);
  const LatteCFInstruction& clause = dec.ctx.cfInstructions[0];
  // An ALU clause is recorded as its CF_INST 8 with 0x10000 added, which keeps it apart from
  // ordinary control-flow types such as 1 and 0x28.
  EXPECT_EQ(clause.type, 0x10008u);
  EXPECT_EQ(clause.addr, 4u);
  // The count is in slots again, one more than the stored field. The literal pair takes the second
  // slot but yields no instruction, so the list below has a single entry.
  EXPECT_EQ(clause.count, 2u);
  ASSERT_EQ(clause.aluInstructions.size(), 1u);
  const LatteALUInstruction& in = clause.aluInstructions[0];
  EXPECT_TRUE(in.isOP3);
  EXPECT_EQ(in.opcode, 0x14u);
  EXPECT_EQ(in.src[1].sel, 1u);
  EXPECT_EQ(in.src[1].chan, 1u);
  EXPECT_EQ(in.src[2].sel, 253u);
  EXPECT_EQ(in.literal[0], 0x40600000u);
  const LatteCFInstruction& exp = dec.ctx.cfInstructions[1];
  EXPECT_EQ(exp.type, 0x28u);
  EXPECT_EQ(exp.exportType, 0u);
  // Only x is defined in the exported vector; selector 7 masks the y channel.
  EXPECT_EQ(exp.exportSwizzle[1], 7u);
}

TEST(ShaderDecoder, LlvmFetchClauseWordsMatchAssemblerAndDecoder) {
  std::vector<u32> words = llc_words(R"(
define amdgpu_ps void @main(<4 x float> inreg %a) {
  %s = call <4 x float> @llvm.r600.tex(<4 x float> %a, i32 0, i32 0, i32 0, i32 2, i32 3, i32 1, i32 1, i32 1, i32 1)
  call void @llvm.r600.store.swizzle(<4 x float> %s, i32 0, i32 0)
  ret void
}
declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
)");
  ASSERT_GE(words.size(), 12u);
  la::CfWord tex = la::cf(la::TEX, 4, 1);
  EXPECT_EQ(words[0], tex.w0);
  EXPECT_EQ(words[1], tex.w1);
  la::Tex sample;
  sample.resource = 2;
  sample.sampler = 3;
  auto t = la::encode(sample);
  // A fetch takes four words, of which the fourth is padding and is not compared.
  for (int i = 0; i < 3; i++) EXPECT_EQ(words[8 + i], t[i]) << i;

  Decoded dec(words);
  ASSERT_FALSE(dec.shader.hasError);
  ASSERT_EQ(dec.ctx.cfInstructions[0].texInstructions.size(), 1u);
  const LatteTEXInstruction& in = dec.ctx.cfInstructions[0].texInstructions[0];
  EXPECT_EQ(in.opcode, 16u);
  EXPECT_EQ(in.resourceId, 2u);
  EXPECT_EQ(in.samplerId, 3u);
  EXPECT_EQ(in.srcSel[3], 3u);
  EXPECT_EQ(in.dstSel[2], 2u);
  // The record inverts the encoded bit: a set coordinate-type bit means normalised and is stored
  // as 0.
  EXPECT_EQ(in.unnormalized[0], 0u);
}

// One row of the decoding table. `program` is a function, so the words are built when the test
// runs and not while the global table is initialised.
struct DecodeCase {
  const char* name;
  std::function<std::vector<u32>()> program;
  std::function<void(Decoded&)> check;
  u32 shaderType = 1;
};

la::AluGroup group(la::Alu a, std::vector<u32> literals = {}) { return {{a}, literals}; }
la::Alu mov(u32 gpr, u32 chan, la::Src s) { return la::op2(0x19, d(gpr, chan), s); }

// Lays out control-flow words exactly as given, so tests can use addresses that la::Program would
// not produce. The tail follows directly: after two control-flow words it starts at address 2.
std::vector<u32> raw(std::vector<la::CfWord> cf, std::vector<u32> tail = {}) {
  std::vector<u32> w;
  for (auto c : cf) w.insert(w.end(), {c.w0, c.w1});
  w.insert(w.end(), tail.begin(), tail.end());
  return w;
}

const DecodeCase kDecodeCases[] = {
    {"TexThenExportDoneStops",
     [] {
       la::Program p;
       p.fetch({la::encode(la::Tex{})});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 0));
       p.end();
       p.add(la::cf(la::LOOP_START));  // after the end: never read
       return p.words();
     },
     [](Decoded& d) {
       ASSERT_FALSE(d.shader.hasError);
       // The loop start after the end flag would have made a third record, had it been read.
       ASSERT_EQ(d.ctx.cfInstructions.size(), 2u);
       EXPECT_EQ(d.ctx.cfInstructions[0].type, 1u);
       EXPECT_EQ(d.ctx.cfInstructions[1].type, 0x28u);
     }},
    {"JumpAndNopLeaveGaps",
     [] {
       la::Program p;
       p.add(la::cf(la::NOP));
       p.add(la::cf(la::JUMP, 3));
       // The final `true` sets the end flag on the export itself, so no separate p.end() is
       // needed.
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       ASSERT_EQ(d.ctx.cfInstructions.size(), 1u);
       // NOP and JUMP leave no records, but `cfIndex` still gives the place in the program. It is
       // therefore not an index into the record list.
       EXPECT_EQ(d.ctx.cfInstructions[0].cfIndex, 2u);
     }},
    {"LiteralGroupsTakeTheirSlots",
     [] {
       la::Program p;
       p.alu(la::ALU, {group(mov(1, 0, la::gpr(0, 0))), group(mov(1, 1, la::literal(2)), {1, 2, 3, 4}),
                       group(mov(1, 2, la::gpr(0, 1)))});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       const auto& c = d.ctx.cfInstructions[0];
       // The outer groups take one slot each. The middle one takes one for its instruction and two
       // for four literals, giving 1 + 3 + 1 = 5.
       EXPECT_EQ(c.count, 5u);
       ASSERT_EQ(c.aluInstructions.size(), 3u);
       EXPECT_EQ(c.aluInstructions[1].literal[2], 3u);
       EXPECT_EQ(c.aluInstructions[1].literal[3], 4u);
       // Literals belong to their own group; the neighbours on both sides must keep zeros.
       EXPECT_EQ(c.aluInstructions[0].literal[0], 0u);
       EXPECT_EQ(c.aluInstructions[2].literal[0], 0u);
       // The index counts groups and not slots, so the literal slots before this group do not
       // raise it.
       EXPECT_EQ(c.aluInstructions[2].groupIndex, 2u);
     }},
    {"PredicateSelectAndUpdateOfBothForms",
     [] {
       la::Alu set = la::op2(0x43, la::Dst{0, 3, false}, la::gpr(0, 0), la::zero());
       set.updatePred = true;
       la::Alu add = la::op2(0x00, d(1, 0), la::gpr(0, 0), la::gpr(0, 0));
       add.predSel = 3;
       la::Alu muladd = la::op3(0x14, d(1, 1), la::gpr(0, 1), la::gpr(0, 1), la::one());
       muladd.predSel = 2;
       muladd.dst.clamp = true;
       la::Program p;
       // The predicate is set in a group of its own. The next group then pairs an OP2 with an OP3
       // instruction, whose differing encodings must yield the same predicate and last-in-group
       // fields.
       p.alu(la::ALU, {group(set), {{add, muladd}, {}}});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       ASSERT_FALSE(d.shader.hasError);
       const auto& list = d.ctx.cfInstructions[0].aluInstructions;
       ASSERT_EQ(list.size(), 3u);
       EXPECT_EQ(list[0].predSel, 0u);
       EXPECT_EQ(list[0].updatePredicate, 1u);
       // The destination was built with its write flag off, so the instruction changes only the
       // predicate.
       EXPECT_EQ(list[0].writeMask, 0u);
       EXPECT_EQ(list[1].predSel, 3u);
       EXPECT_EQ(list[1].indexMode, 0u);
       EXPECT_EQ(list[1].isLastInGroup, 0u);
       EXPECT_EQ(list[2].predSel, 2u);
       EXPECT_EQ(list[2].isLastInGroup, 1u);
       EXPECT_EQ(list[2].destClamp, 1u);
     }},
    {"SecondWriterOfAChannelGoesToTrans",
     [] {
       la::Program p;
       p.alu(la::ALU, {{{mov(1, 1, la::gpr(0, 0)), mov(2, 1, la::gpr(0, 1))}, {}},
                       group(la::op2(0x66, d(3, 0), la::gpr(0, 0)))});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       const auto& list = d.ctx.cfInstructions[0].aluInstructions;
       ASSERT_EQ(list.size(), 3u);
       EXPECT_EQ(list[0].slot, 1u);
       // Both moves write channel y. The first takes vector slot 1, and the second can only go to
       // slot 4, the transcendental unit.
       EXPECT_EQ(list[1].slot, 4u);
       EXPECT_EQ(list[1].indexInGroup, 1u);
       EXPECT_EQ(list[2].slot, 4u);  // RECIP_IEEE runs on the transcendental unit
     }},
    {"CallTwiceAddsOneSubroutineAndReturnFirstIsOneRecord",
     [] {
       // Both calls target address 3, the RETURN placed after the word that ends the main program.
       // A subroutine body must therefore be read from its own address, past the end flag.
       return raw({la::cf_call(3), la::cf_call(3), la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true),
                   la::cf(la::RETURN)});
     },
     [](Decoded& d) {
       ASSERT_FALSE(d.shader.hasError);
       ASSERT_EQ(d.ctx.subroutines.size(), 1u);
       EXPECT_EQ(d.ctx.subroutines[0].cfAddress, 3u);
       // The body starts with its RETURN, which is kept as a record, so the list is not empty.
       ASSERT_EQ(d.ctx.subroutines[0].instructions.size(), 1u);
       EXPECT_EQ(d.ctx.subroutines[0].instructions[0].type, 0x14u);
     }},
    {"SampleOffsetAndGradients",
     [] {
       la::Tex sample;
       sample.offset = {-1, 3, 0};
       la::Tex grad;
       grad.opcode = 11;
       la::Program p;
       p.fetch({la::encode(sample), la::encode(grad)});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       const auto& list = d.ctx.cfInstructions[0].texInstructions;
       ASSERT_EQ(list.size(), 2u);
       // Offsets are signed, so -1 must come back as -1 and not as a large positive field value.
       EXPECT_EQ(list[0].offset[0], -1);
       EXPECT_EQ(list[0].offset[1], 3);
       // Setting gradients writes no register, which the record shows with an all-ones
       // destination.
       EXPECT_EQ(list[1].dstGpr, 0xFFFFFFFFu);
     }},
    {"VertexAndMemoryFetches",
     [] {
       la::Vtx v;
       v.buffer = 130;
       v.srcGpr = 2;
       v.srcSelX = 1;
       v.dstGpr = 3;
       v.offset = 48;
       la::MemRead m;
       m.dstGpr = 4;
       m.arrayBase = 9;
       la::Program p;
       p.fetch({la::encode(v), la::encode(m)});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) {
       const auto& list = d.ctx.cfInstructions[0].texInstructions;
       ASSERT_EQ(list.size(), 2u);
       EXPECT_EQ(list[0].resourceId, 130u);
       EXPECT_EQ(list[0].srcSel[0], 1u);
       EXPECT_EQ(list[0].fetchOffset, 48u);
       // The case does not set this format; 14 comes from the defaults of la::MemRead. Vertex and
       // memory fetches share the instruction list with texture fetches.
       EXPECT_EQ(list[1].memDataFormat, 14u);
       EXPECT_EQ(list[1].memArrayBase, 9u);
       EXPECT_EQ(list[1].dstGpr, 4u);
     }},
    {"UnsupportedTexOpcodeFails",
     [] {
       la::Tex t;
       t.opcode = 5;
       la::Program p;
       p.fetch({la::encode(t)});
       p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true));
       return p.words();
     },
     [](Decoded& d) { EXPECT_TRUE(d.shader.hasError); }},
    {"UnsupportedCfOpcodeFails",
     [] { return raw({la::cf(la::PUSH), la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true)}); },
     [](Decoded& d) {
       EXPECT_TRUE(d.shader.hasError);
       // The unsupported PUSH leaves no record, yet the export after it does. A filled list is
       // thus no sign of success, and `hasError` has to be checked.
       EXPECT_EQ(d.ctx.cfInstructions.size(), 1u);  // decoding went on
     }},
    {"ExportFieldsAndMemRing",
     [] {
       return raw({la::cf_mem(la::MEM_RING, 8, 5, 2, 0xB, 1, 3),
                   la::cf_export(la::EXPORT_DONE, 2, 30, 7, {1, 0, 5, 7}, 3, true)});
     },
     [](Decoded& d) {
       const auto& ring = d.ctx.cfInstructions[0];
       EXPECT_EQ(ring.arrayBase, 8u);
       EXPECT_EQ(ring.exportSourceGPR, 5u);
       EXPECT_EQ(ring.memArraySize, 2u);
       // Mask 0xB is binary 1011: x, y and w are written and z is not.
       EXPECT_EQ(ring.memWriteMask, 0xBu);
       EXPECT_EQ(ring.burstCount, 1u);
       EXPECT_EQ(ring.memElemSize, 3u);
       const auto& e = d.ctx.cfInstructions[1];
       EXPECT_EQ(e.exportType, 2u);
       EXPECT_EQ(e.arrayBase, 30u);
       EXPECT_EQ(e.burstCount, 3u);
       EXPECT_EQ(e.exportSwizzle[0], 1u);
       EXPECT_EQ(e.exportSwizzle[2], 5u);
     }},
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeTable, Decodes) {
  Decoded d(GetParam().program(), GetParam().shaderType);
  GetParam().check(d);
}
// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ShaderDecoder, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Words the game controls: every case must fail cleanly, never read outside the program.
struct BadCase {
  const char* name;
  std::vector<u32> program;
};

std::vector<BadCase> bad_cases() {
  auto done = la::cf_export(la::EXPORT_DONE, 0, 0, 0, {0, 1, 2, 3}, 0, true);
  // The reduction group holds only its x and y instructions and the clause ends right after them,
  // so a decoder expecting further slots would run out of the clause.
  la::AluGroup dot{{la::op2(0x50, d(0, 0), la::gpr(0, 0), la::gpr(0, 0)), la::op2(0x50, d(0, 1), la::gpr(0, 1), la::gpr(0, 1))},
                   {}};
  la::Program reduction;
  reduction.alu(la::ALU, {dot});
  reduction.add(done);
  // The clause is one slot long and starts at address 2, right behind the two control-flow words.
  // Its move reads a literal, but the six-word program ends with the move.
  std::vector<u32> literalPast = raw({la::cf_alu(la::ALU, 2, 1), done});
  auto [w0, w1] = la::encode(mov(0, 0, la::literal(0)), true);
  literalPast.insert(literalPast.end(), {w0, w1});
  // Two control-flow words make a program of four words, while address 100 is word 200. The
  // address 0xFFFFFFF0 no longer fits in 32 bits once it is scaled to bytes, so a bounds check
  // must not wrap. In the nested case the call at 0 enters a body at 2 that itself calls 4.
  return {
      {"AluClausePastProgram", raw({la::cf_alu(la::ALU, 100, 4), done})},
      {"FetchClausePastProgram", raw({la::cf(la::TEX, 2, 16), done})},
      {"HugeFetchAddress", raw({la::cf(la::TEX, 0xFFFFFFF0u, 16), done})},
      {"CallOutsideProgram", raw({la::cf_call(500), done})},
      {"BodyWithoutReturn", raw({la::cf_call(2), done, la::cf(la::NOP)})},
      {"NestedCall", raw({la::cf_call(2), done, la::cf_call(4), la::cf(la::RETURN), la::cf(la::RETURN)})},
      {"ReductionAtClauseEnd", reduction.words()},
      {"LiteralPastClause", literalPast},
  };
}

TEST(ShaderDecoder, BadProgramsFailWithoutReadingPastThem) {
  for (const BadCase& c : bad_cases()) {
    // A heap copy of exactly the program's size lets the sanitizers see any overread.
    auto words = std::make_unique<u32[]>(c.program.size());
    std::copy(c.program.begin(), c.program.end(), words.get());
    Decoded d(std::vector<u32>(words.get(), words.get() + c.program.size()));
    EXPECT_TRUE(d.shader.hasError) << c.name;
  }
}
}  // namespace

namespace {
// Builds a copy shader: one vertex-fetch clause that loads each (offset, register) pair from
// buffer 159, then the given control-flow words. The closing NOP carries the end flag, so the
// words in `after` need not.
std::vector<u32> copy_program(std::vector<std::pair<u32, u32>> loads, std::vector<la::CfWord> after) {
  la::Program p;
  std::vector<std::array<u32, 4>> fetches;
  for (auto [offset, gpr] : loads) {
    la::Vtx v;
    v.buffer = 159;
    v.dstGpr = gpr;
    v.offset = offset;
    fetches.push_back(la::encode(v));
  }
  p.fetch(fetches, la::VTX);
  for (auto w : after) p.add(w);
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  return p.words();
}

TEST(ShaderCopyShader, RingLoadsTakeTheirExports) {
  std::vector<u32> w = copy_program({{0, 1}, {16, 2}, {32, 3}, {48, 4}},
                                    {la::cf_export(la::EXPORT, 1, 60, 1), la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 2)});
  // The parser returns a raw pointer that the caller owns, or null when it refuses the program.
  std::unique_ptr<LatteCopyShader> c(LatteCopyShader_Parse(w.data(), static_cast<u32>(w.size() * 4)));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->ringLoadCount, 4u);
  // The columns are ring offset, register, export type and export index. The second export starts
  // at R2 with index 0, and its burst value of 2 means two further registers, so R3 and R4 get
  // indices 1 and 2.
  const u32 expected[4][4] = {{0, 1, 1, 60}, {16, 2, 2, 0}, {32, 3, 2, 1}, {48, 4, 2, 2}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(c->ringLoads[i].ringOffset, expected[i][0]);
    EXPECT_EQ(c->ringLoads[i].gpr, expected[i][1]);
    EXPECT_EQ(c->ringLoads[i].exportType, expected[i][2]);
    EXPECT_EQ(c->ringLoads[i].exportIndex, expected[i][3]);
  }
  u8 type = 0, index = 0;
  EXPECT_TRUE(LatteCopyShader_FindRingOffset(c.get(), 32, &type, &index));
  EXPECT_EQ(index, 1);
  // No load starts at offset 8; a lookup needs the exact offset of a load.
  EXPECT_FALSE(LatteCopyShader_FindRingOffset(c.get(), 8, &type, &index));
}

TEST(ShaderCopyShader, LaterLoadSwizzleStreamoutAndUnknownSlots) {
  // R1 is loaded twice, from offsets 0 and 16, so its export must be matched to the load that was
  // last to fill it. R2 is exported with x and y swapped and also written to a stream.
  std::vector<u32> w = copy_program({{0, 1}, {16, 1}, {32, 2}},
                                    {la::cf_export(la::EXPORT, 2, 5, 1), la::cf_export(la::EXPORT, 2, 6, 2, {1, 0, 2, 3}),
                                     la::cf_mem(la::MEM_STREAM1, 3, 2, 4, 0x7), la::cf_mem(la::MEM_STREAM2, 0, 2, 0, 0xF)});
  testing::internal::CaptureStderr();
  std::unique_ptr<LatteCopyShader> c(LatteCopyShader_Parse(w.data(), static_cast<u32>(w.size() * 4)));
  // The second stream write is reported and skipped, and parsing still succeeds with the rest.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Copyshader: Unknown 23_7 clause 0x22 found"), std::string::npos);
  ASSERT_TRUE(c);
  // 255 marks a load without a matching export.
  EXPECT_EQ(c->ringLoads[0].exportIndex, 255);  // only the later load of R1 is marked
  EXPECT_EQ(c->ringLoads[1].exportIndex, 5);
  EXPECT_EQ(c->ringLoads[2].exportIndex, 255);  // a swizzled export names nothing
  ASSERT_EQ(c->streamoutWrites.size(), 1u);
  EXPECT_EQ(c->streamoutWrites[0].bufferIndex, 1);
  // The stream write names only its source register, R2; the offset 32 comes from the load that
  // filled R2.
  EXPECT_EQ(c->streamoutWrites[0].ringOffset, 32);
  EXPECT_EQ(c->streamoutWrites[0].arrayBase, 3u);
  EXPECT_EQ(c->streamoutWrites[0].arraySize, 4u);
  EXPECT_EQ(c->streamoutWrites[0].componentMask, 7u);

  la::Program alu;
  alu.alu(la::ALU, {{{la::op2(0x19, {1, 0}, la::zero())}, {}}});
  alu.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  std::vector<u32> a = alu.words();
  // An ALU clause makes the parser refuse the whole program, unlike the unknown stream write
  // above.
  EXPECT_EQ(LatteCopyShader_Parse(a.data(), static_cast<u32>(a.size() * 4)), nullptr);
}
}  // namespace
