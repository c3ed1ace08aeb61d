// The text of single operands, attribute decoders and declarations; the fixes to the
// translator's gaps; the support-uniform offsets against glslang's reflection.
#include <gtest/gtest.h>

#include <regex>

#include "shaders/context.h"
#include "shaders/fixtures.h"
#include "shaders/operands.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace ks::test;

namespace {
// A context for writing single operands.
struct EmitContext {
  // The context in ctx holds raw pointers to these members and to the buffer, so an EmitContext
  // must not be copied or moved: the copy would still write through the first object's state, and
  // both destructors would free one buffer.
  LatteTranslatedShader shader{};
  LatteTranslatorOutput output{};
  LatteTranslatorOptions options = default_options();
  LatteCFInstruction clause{};
  LatteALUGroupState state{};
  ShaderTextBuffer* buffer = ShaderTextBuffer_Create(4096);
  LatteShaderContext ctx{};
  // registerType decides whether registers are named as float (R5f) or integer (R5i) variables,
  // and so which reads need a bit cast. With arrays set, registers are addressed as one indexable
  // array instead.
  EmitContext(u8 registerType, bool arrays = false) {
    ctx.glslOut = buffer;
    ctx.shader = &shader;
    ctx.output = &output;
    ctx.options = &options;
    ctx.defaultRegisterType = registerType;
    ctx.useArrayGPRs = arrays;
    ctx.shaderType = 1;
    ctx.aluGroupState = &state;
  }
  ~EmitContext() {
    ctx.cfInstructions.clear();
    ShaderTextBuffer_Destroy(buffer);
  }
  // Returns the text of source k read as the requested type. The buffer is emptied first, so
  // successive calls don't accumulate. The instruction is taken by value because its clause
  // pointer is set here; tests change the shared clause or state before calling.
  std::string operand(LatteALUInstruction in, u32 k, u8 type) {
    buffer->length = 0;
    buffer->data[0] = 0;
    in.clause = &clause;
    LatteShaderEmit_WriteALUOperand(&ctx, &in, k, type);
    return std::string(buffer->view());
  }
};

LatteALUInstruction with_source(LatteALUOperand s, u32 literal = 0) {
  // The literal goes into the slot picked by the operand's channel, because that is where a
  // literal operand is read from: LiteralAsInt has channel 1, so its 5 lands in literal[1]. For
  // other operands the value has no effect on the expected text.
  LatteALUInstruction in{};
  in.src[0] = s;
  in.literal[s.chan & 3] = literal;
  return in;
}

struct OperandCase {
  const char* name;
  u8 registerType;
  LatteALUOperand src;
  u8 requested;
  u32 literal;
  const char* expected;
};

constexpr u8 F = LATTE_TYPE_FLOAT, I = LATTE_TYPE_INT;
// The five numbers of src are the select, the relative flag, the two modifier flags for negate and
// absolute value, and the channel: {5, 0, 0, 0, 1} is R5.y. LiteralNotShort is one bit above 1.0,
// so a short decimal would lose it and the exact bits are kept through a cast.
const OperandCase kOperandCases[] = {
    {"FloatGprAsInt", F, {5, 0, 0, 0, 1}, I, 0, "floatBitsToInt(R5f.y)"},
    {"IntGprAsFloat", I, {5, 0, 0, 0, 1}, F, 0, "intBitsToFloat(R5i.y)"},
    {"NegAbsBuiltAsFloat", F, {1, 0, 1, 1, 0}, I, 0, "floatBitsToInt(-(abs(R1f.x)))"},
    {"OneAsInt", F, {249, 0, 0, 0, 0}, I, 0, "floatBitsToInt(1.0)"},
    {"LiteralOne", F, {253, 0, 0, 0, 0}, F, 0x3F800000, "1.0"},
    {"LiteralNotShort", F, {253, 0, 0, 0, 0}, F, 0x3F800001, "intBitsToFloat(0x3f800001)"},
    {"LiteralAsInt", I, {253, 0, 0, 0, 1}, I, 5, "0x5"},
    {"LiteralTwo", F, {253, 0, 0, 0, 2}, F, 0x40000000, "2.0"},
    {"IntegerOneAsFloat", F, {250, 0, 0, 0, 0}, F, 0, "intBitsToFloat(1)"},
    {"MinusOneAsUint", I, {251, 0, 0, 0, 0}, LATTE_TYPE_UINT, 0, "uint(0xFFFFFFFF)"},
};

class OperandText : public ::testing::TestWithParam<OperandCase> {};
TEST_P(OperandText, Writes) {
  const OperandCase& c = GetParam();
  EmitContext e(c.registerType);
  EXPECT_EQ(e.operand(with_source(c.src, c.literal), 0, c.requested), c.expected);
  EXPECT_FALSE(e.shader.hasError);
}
// The case name becomes part of the gtest test name, so it must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shaders, OperandText, ::testing::ValuesIn(kOperandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderOperands, PreviousResultsAndRelativeReads) {
  EmitContext e(F);
  LatteALUInstruction in = with_source({254, 0, 0, 0, 0});
  // PV0 and PV1 take turns between groups so that a group can write its results while reading
  // those of the one before. Group 3 reads what group 2 left, which is in PV0.
  in.groupIndex = 3;
  e.state.slotSources[0] = {2, 0, 0};
  EXPECT_EQ(e.operand(in, 0, F), "PV0fx");
  // A slot source of kind 1 says the previous result lives in a register, here register 4 channel
  // 1, so the read names R4f.y and no PV variable.
  e.state.slotSources[0] = {1, 4, 1};
  EXPECT_EQ(e.operand(in, 0, F), "R4f.y");
  // Once register 4 channel 1 has been saved to backup 2, the read must go to the backup, since
  // the register itself may already be overwritten within the group.
  e.state.backups.push_back({4, 1, 2});
  EXPECT_EQ(e.operand(in, 0, F), "backupReg2f");

  EmitContext arrays(F, true);
  LatteALUInstruction relative = with_source({4, 1, 0, 0, 1});
  // Index mode 1 picks the y component of the address register; the chain case below leaves it at
  // 0 and gets x.
  relative.indexMode = 1;
  EXPECT_EQ(arrays.operand(relative, 0, F), "Rf[4+ARi.y].y");

  EmitContext chain(I);
  // Without an array, a relative read becomes a chain of comparisons over the registers marked as
  // used. Each compares the index with the distance from the base: with base 2, R2 matches index 0
  // and R7 matches 7 - 2 = 5. An index that matches none reads 0.
  chain.ctx.usedGPRMask.set(2).set(7);
  EXPECT_EQ(chain.operand(with_source({2, 1, 0, 0, 0}), 0, I), "((ARi.x==0)?R2i.x:(ARi.x==5)?R7i.x:0)");
}

TEST(ShaderOperands, UniformBufferWindow) {
  EmitContext e(F);
  e.shader.uniformMode = 3;
  e.clause.kcacheBank0 = 2;
  e.clause.kcacheAddr0 = 64;
  // Selects from 128 address the first constant window: 130 - 128 = 2, added to the window start
  // 64, gives element 66. Bank 2 supplies the block number and channel 2 the z.
  EXPECT_EQ(e.operand(with_source({130, 0, 0, 0, 2}), 0, F), "uf_blockPS2[66].z");
}

// Operands no text can express fail the shader instead of leaving a hole in the statement.
TEST(ShaderOperands, UnsupportedSelectAndUnwrittenPreviousResultFail) {
  EmitContext e(F);
  // gtest allows one stderr capture at a time and GetCapturedStderr ends it, so every capture here
  // is closed before the next begins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(e.operand(with_source({200, 0, 0, 0, 0}), 0, F), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unsupported shader ALU operand sel 0xc8"), std::string::npos);
  EXPECT_TRUE(e.shader.hasError);

  // A fresh group state records no source for any slot, so reading select 255 finds no previous
  // result to name.
  EmitContext pv(F);
  testing::internal::CaptureStderr();
  pv.operand(with_source({255, 0, 0, 0, 0}), 0, F);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("accesses PV/PS without writing to it"), std::string::npos);
  EXPECT_TRUE(pv.shader.hasError);
}

// The view points into the buffer, so the text is copied into a string before the buffer is
// destroyed.
std::string decode_attribute(const LatteVertexFetchAttrib& a) {
  ShaderTextBuffer* b = ShaderTextBuffer_Create(4096);
  _emitAttributeDecodeGLSL(b, &a);
  std::string s(b->view());
  ShaderTextBuffer_Destroy(b);
  return s;
}

TEST(ShaderAttributeDecoder, RowsWriteTheirStatements) {
  // The arguments of attrib are the input number, format, nfa, signed flag and endian swap, in the
  // order the unsupported line prints the last four. The optional sixth is at its limit with 15;
  // 16 no longer reads the input and writes zeros.
  EXPECT_EQ(decode_attribute(attrib(3, 26, 1, 0, 0)), "attrDecoder.xyzw = attrDataSem3.xyzw;\r\n");
  EXPECT_EQ(decode_attribute(attrib(3, 26, 1, 0, 0, 16)), "attrDecoder = ivec4(0);\r\n");
  EXPECT_EQ(decode_attribute(attrib(3, 26, 1, 0, 0, 15)), "attrDecoder.xyzw = attrDataSem3.xyzw;\r\n");
  // Endian 2 reverses the four bytes of each component: 0x11223344 becomes 0x11 | 0x2200 |
  // 0x330000 | 0x44000000 = 0x44332211. The format has three components, so w is filled with 0.
  std::string xyz = decode_attribute(attrib(0, 48, 2, 0, 2));
  EXPECT_EQ(xyz,
            "attrDecoder.xyz = attrDataSem0.xyz;\r\n"
            "attrDecoder.xyz = (attrDecoder.xyz>>24)|((attrDecoder.xyz>>8)&0xFF00)|((attrDecoder.xyz<<8)&0xFF0000)|((attrDecoder.xyz<<24));\r\n"
            "attrDecoder.w = 0;\r\n");
  // With nfa 2 the signed flag must not change the text for this format.
  EXPECT_EQ(decode_attribute(attrib(0, 48, 2, 1, 2)), xyz);
  std::string packed = decode_attribute(attrib(0, 25, 0, 0, 2));
  std::string packedSigned = decode_attribute(attrib(0, 25, 0, 1, 2));
  EXPECT_EQ(count_of(packed, "\r\n"), 10u);
  EXPECT_EQ(count_of(packedSigned, "\r\n"), 13u);
  // A signed 10-bit field runs from -512 to 511, so -512 / 511 falls just below -1 and needs the
  // clamp. The two-bit w is scaled by a third even in the signed form, so 3 becomes 1.0.
  EXPECT_NE(packedSigned.find("/511.0,-1.0)"), std::string::npos);
  EXPECT_NE(packedSigned.find("attrDecoder.w = floatBitsToUint(float(attrDecoder.w) * (1.0 / 3.0));"), std::string::npos);
  std::string twice = decode_attribute(attrib(0, 15, 1, 1, 1));
  for (const char* s : {"attrDecoder.z = 0;", "attrDecoder.w = 0;", "attrDecoder.zw = uvec2(0);"})
    EXPECT_NE(twice.find(s), std::string::npos) << s;
}

// A combination without a decoder (endian swap 3 included) gets a defined zero value and the
// unsupported line, and the shader stays usable.
TEST(ShaderAttributeDecoder, UnsupportedCombinationsWriteZero) {
  struct Case {
    LatteVertexFetchAttrib a;
    const char* log;
  } cases[] = {
      {attrib(1, 26, 3, 0, 0), "_emitAttributeDecodeGLSL(): Unsupported fmt 1a nfa 3 signed 0 endian 0"},
      {attrib(1, 6, 2, 0, 1), "_emitAttributeDecodeGLSL(): Unsupported fmt 06 nfa 2 signed 0 endian 1"},
      {attrib(1, 26, 1, 0, 3), "_emitAttributeDecodeGLSL(): Unsupported fmt 1a nfa 1 signed 0 endian 3"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode_attribute(c.a), "attrDecoder = uvec4(0);\r\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.log), std::string::npos) << c.log;
  }
}

// Every decoder row compiles in a vertex shader: one attribute per row, loaded into its own GPR.
TEST(ShaderAttributeDecoder, EveryRowCompiles) {
  const std::vector<DecoderRow>& rows = decoder_rows();
  // The rows are tested in batches of up to 16, one shader per batch; the last batch takes
  // whatever remains.
  for (size_t start = 0; start < rows.size(); start += 16) {
    FetchShader fetch;
    Registers regs;
    size_t n = std::min<size_t>(16, rows.size() - start);
    for (size_t i = 0; i < n; i++) {
      const DecoderRow& r = rows[start + i];
      fetch.attribute(attrib(static_cast<u8>(i), r.format, static_cast<u8>(r.nfa), static_cast<u8>(r.sign), r.swap));
      regs.set(0xA0E0 + static_cast<u32>(i), static_cast<u32>(i));
    }
    set_ps_inputs({});
    la::Program p;
    p.add(la::cf_export(la::EXPORT, 1, 60, 1));
    // The count is passed less one, so a full batch of 16 gives 15. Exporting every loaded
    // register keeps each attribute in use.
    p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 1, {0, 1, 2, 3}, static_cast<u32>(n - 1), true));
    testing::internal::CaptureStderr();
    auto t = translate_vs(p.words(), regs, &fetch);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(t->has_error());
    EXPECT_EQ(log.find("Unsupported fmt"), std::string::npos) << log;
    // A row reads its input either by plain assignment or inside a conversion call. The two counts
    // together must equal n, so a row that was dropped or read twice shows up even though the
    // shader still compiles.
    EXPECT_EQ(count_of(t->text, " = attrDataSem") + count_of(t->text, "(attrDataSem"), n) << t->text;
    EXPECT_EQ(validate_glsl(t->text, "vert"), "") << t->text;
  }
}

TEST(ShaderMends, GeometryLayoutsFollowTheDrawnTopology) {
  // The copy shader is the companion program that a geometry translation needs besides its own
  // words; the same valid one serves every case, so only the registers vary.
  std::vector<u32> copy = copy_shader_words();
  la::Program p;
  p.add(la::cf(la::EMIT_VERTEX));
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  struct Case {
    u32 primitive;
    // Several primitive numbers share one input layout, because a geometry shader sees single
    // primitives however the draw strung them together.
    const char* layout;
  } cases[] = {{1, "points"}, {2, "lines"}, {3, "lines"}, {18, "lines"}, {10, "lines_adjacency"}, {11, "lines_adjacency"},
               {4, "triangles"}, {5, "triangles"}, {6, "triangles"}, {17, "triangles"}, {19, "triangles"}, {20, "triangles"}};
  for (const Case& c : cases) {
    Registers regs;
    regs.set(0x2256, c.primitive).set(0xA29B, 0).set(0xA22B, 4).set(0xA232, 4);
    set_ps_inputs({0});
    auto t = translate_gs(p.words(), &copy, regs, 2);
    ASSERT_FALSE(t->has_error()) << c.primitive;
    EXPECT_NE(t->text.find(std::string("layout(") + c.layout + ") in;"), std::string::npos) << c.primitive;
    EXPECT_EQ(validate_glsl(t->text, "geom"), "") << c.primitive;
  }
  // Value 0 tries primitive 0. Values 7 and 8 keep primitive 4, which passes above, and put 3 + 7
  // = 10 and 3 + 8 = 11 in register 0xA29B instead.
  for (u32 bad : {0u, 7u, 8u}) {
    Registers regs;
    regs.set(0x2256, bad == 0 ? 0 : 4).set(0xA29B, bad == 0 ? 0 : 3 + bad).set(0xA232, 4);
    auto t = translate_gs(p.words(), &copy, regs, 2);
    EXPECT_TRUE(t->has_error()) << bad;
  }
}

TEST(ShaderMends, GeometryWithoutUsableCopyShaderOrVertexSizeFails) {
  la::Program p;
  p.add(la::cf(la::EMIT_VERTEX));
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  Registers regs;
  regs.set(0xA232, 4).set(0xA22B, 4);
  // Three separate causes of failure follow: no copy shader, a copy shader containing an ALU
  // clause, and a zero in register 0xA232 with a good copy shader.
  EXPECT_TRUE(translate_gs(p.words(), nullptr, regs, 1)->has_error());
  la::Program aluCopy;
  aluCopy.alu(la::ALU, {group({mov(1, 0, la::zero())})});
  aluCopy.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  std::vector<u32> copy = aluCopy.words();
  auto rejected = translate_gs(p.words(), &copy, regs, 1);
  EXPECT_TRUE(rejected->has_error());
  // A rejected translation must leave no partial text that a caller could go on to compile.
  EXPECT_TRUE(rejected->text.empty());
  std::vector<u32> good = copy_shader_words();
  // The registers are reused from the cases above, so this has to come last; it overwrites the
  // size that they rely on.
  regs.set(0xA232, 0);
  EXPECT_TRUE(translate_gs(p.words(), &good, regs, 1)->has_error());
}

// Compiles the text to SPIR-V and returns its disassembly. The stage doubles as the file
// extension, from which glslangValidator picks the shader stage, so it must be a suffix such as
// "frag" or "vert".
std::string disassemble(const std::string& text, const std::string& stage) {
  TempDir dir;
  write_text(dir / ("s." + stage), text);
  ChildOptions o;
  o.args = {"-V", "--target-env", "vulkan1.1", "-o", (dir / "s.spv").string(), (dir / ("s." + stage)).string()};
  o.cwd = dir.path();
  run_child("/usr/bin/glslangValidator", o);
  ChildOptions d;
  d.args = {(dir / "s.spv").string()};
  d.cwd = dir.path();
  return run_child("/usr/bin/spirv-dis", d).out;
}

TEST(ShaderMends, RoundingModeLineIsThe32BitOne) {
  LatteTranslatorOptions o = default_options();
  o.hasRoundModeControl = 1;
  set_ps_inputs({0});
  la::Program p;
  p.alu(la::ALU, {mov4(1, la::gpr(0, 0), la::gpr(0, 1), la::zero(), la::one())});
  p.add(export_color(1));
  auto t = translate_ps(p.words(), {}, o);
  ASSERT_FALSE(t->has_error());
  EXPECT_EQ(count_of(t->text, "spirv_execution_mode("), 1u);
  EXPECT_NE(t->text.find("4462, 32);"), std::string::npos);
  EXPECT_EQ(validate_glsl(t->text, "frag"), "");
  // The text shows just the numbers 4462 and 32. The disassembly proves that they reach the module
  // as the round-to-even mode for 32-bit floats.
  EXPECT_NE(disassemble(t->text, "frag").find("RoundingModeRTE 32"), std::string::npos);
}

TEST(ShaderMends, BadFetchesAndQueriesFail) {
  // The pixel inputs are handed over through shared state and not as an argument of translate_ps,
  // so they must be set before translating. Entry 0 makes passParameterSem0 load into R0.
  set_ps_inputs({0});
  la::Vtx outside;
  outside.buffer = 150;
  la::Tex info;
  info.opcode = 4;
  info.resource = 18;
  la::AluGroup loopIndexed = group({mov(1, 0, la::rel(la::gpr(2, 0)))});
  loopIndexed.ops[0].indexMode = 4;
  std::vector<std::vector<u32>> programs;
  // Each program holds one bad instruction followed by the same valid export, so a failure can be
  // put down to that instruction.
  for (int k = 0; k < 3; k++) {
    la::Program p;
    if (k == 0) p.fetch({la::encode(outside)});
    if (k == 1) p.fetch({la::encode(info)});
    if (k == 2) p.alu(la::ALU, {loopIndexed});
    p.add(export_color(1));
    EXPECT_TRUE(translate_ps(p.words(), {})->has_error()) << k;
  }
}

// Predicate forms with no single per-pixel meaning are refused with a log line, never drawn.
TEST(ShaderPredication, FormsWithoutOneMeaningAreRefused) {
  // Builds a compare of R0.x with one half that writes no register and updates the predicate; the
  // channel decides which slot of the group it takes.
  auto setter = [](u32 chan) {
    la::Alu a = la::op2(0x21, nowrite(chan), la::gpr(0, 0), la::half());
    a.updatePred = true;
    return a;
  };
  auto predicated = [](la::Alu a, u32 select) {
    a.predSel = select;
    return a;
  };
  struct Case {
    const char* name;
    std::vector<la::AluGroup> groups;
    const char* message;
  };
  la::Alu dot = la::op2(0x50, dst(2, 0), la::gpr(0, 0), la::gpr(0, 0));
  // A dot product fills all four vector slots and yields one result, so its slots cannot be
  // guarded separately. Channel 2 gets select 2 and the others 3, which makes the mix that must be
  // refused.
  std::vector<la::Alu> dot4;
  for (u32 c = 0; c < 4; c++) {
    la::Alu a = dot;
    a.dst.chan = c;
    a.src[0].chan = a.src[1].chan = c;
    a.predSel = c == 2 ? 2 : 3;
    dot4.push_back(a);
  }
  // An update takes effect from the following group. That is why InTheUpdatingGroupOnly expects
  // the same message as a use before any update: its guarded move sits beside the setter.
  const Case cases[] = {
      {"ReservedSelect", {group({setter(0)}), group({predicated(mov(1, 0, la::one()), 1)})},
       "an instruction with the reserved predicate select 1"},
      {"BeforeAnyUpdate", {group({predicated(mov(1, 0, la::one()), 3)}), group({setter(0)})},
       "a predicated instruction before its clause sets the predicate"},
      {"InTheUpdatingGroupOnly", {group({setter(0), predicated(mov(1, 1, la::one()), 3)})},
       "a predicated instruction before its clause sets the predicate"},
      {"PredicatedPredicateSet", {group({setter(0)}), group({predicated(setter(1), 2)})},
       "a predicated instruction that sets the predicate or the execute mask"},
      {"TwoUpdatesInOneGroup", {group({setter(0), setter(1)})}, "two predicate updates in one instruction group"},
      {"ReductionWithMixedSelects", {group({setter(0)}), group(dot4)}, "a reduction whose slots have different predicates"},
  };
  set_ps_inputs({0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    la::Program p;
    p.alu(la::ALU, c.groups);
    p.add(export_color(1));
    testing::internal::CaptureStderr();
    // The last argument is the shader's hash, printed as sixteen hex digits, which lets the log
    // check name this exact shader.
    auto t = translate_ps(p.words(), {}, default_options(), 0xABC);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t->has_error());
    EXPECT_NE(log.find(std::string("Shader 0000000000000abc is refused: ") + c.message + " (ALU clause at slot 0"), std::string::npos)
        << log;
  }
  // The same clause with the reduction's selects agreeing is translated, its four slots under one guard.
  for (auto& a : dot4) a.predSel = 3;
  la::Program p;
  p.alu(la::ALU, {group({setter(0)}), group(dot4)});
  p.add(export_color(2));
  auto t = translate_ps(p.words(), {});
  ASSERT_FALSE(t->has_error());
  // Select 3 means the predicate is true. One guard must enclose all four slots; a guard per slot
  // would split the reduction.
  EXPECT_EQ(count_of(t->text, "if( aluPredicate == true ) {"), 1u);
  EXPECT_EQ(validate_glsl(t->text, "frag"), "");
}

// A PRED_SET that sets only the predicate leaves the execute mask of its push clause alone;
// one that sets the execute mask (or neither bit, as before) writes it.
TEST(ShaderPredication, PredicateOnlySetLeavesTheExecuteMask) {
  set_ps_inputs({0});
  // Form 0 updates just the predicate, form 1 just the execute mask, and form 2 both.
  for (int form = 0; form < 3; form++) {
    la::Alu set = la::op2(0x21, nowrite(0), la::gpr(0, 0), la::half());
    set.updatePred = form != 1;
    set.updateExec = form >= 1;
    la::Program p;
    p.alu(la::ALU_PUSH_BEFORE, {group({set})});
    p.alu(la::ALU_POP_AFTER, {mov4(1, la::one(), la::one(), la::one(), la::one())});
    p.add(export_color(1));
    auto t = translate_ps(p.words(), {});
    ASSERT_FALSE(t->has_error()) << form;
    // The push clause opens level 1 of the mask stack, so a write to the execute mask shows as an
    // assignment to activeMaskStack[1]. Forms 1 and 2 have it once; forms 0 and 2 have the
    // predicate assignment once.
    EXPECT_EQ(count_of(t->text, "activeMaskStack[1] = predResult;"), form == 0 ? 0u : 1u) << form;
    EXPECT_EQ(count_of(t->text, "aluPredicateNext = predResult;"), form == 1 ? 0u : 1u) << form;
  }
}

TEST(ShaderMends, OutOfBoundsSampleIsLoggedAndIgnored) {
  set_ps_inputs({0});
  la::Tex sample;
  // Texture units run from 0 to 17, so 20 lies outside. Unlike the bad query in
  // BadFetchesAndQueriesFail, the sample leaves the shader usable, and the empty unit mask asks
  // for no texture to be bound.
  sample.resource = 20;
  la::Program p;
  p.fetch({la::encode(sample)});
  p.add(export_color(1));
  testing::internal::CaptureStderr();
  auto t = translate_ps(p.words(), {}, default_options(), 0xABC);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("has out of bounds texture access (texture 20)"), std::string::npos);
  EXPECT_FALSE(t->has_error());
  EXPECT_EQ(t->output.textureUnitMask, 0u);
}

// Offsets the translation reports for the support uniforms equal glslang's layout of ufBlock.
TEST(ShaderUniformOffsets, MatchGlslangReflection) {
  // The fixtures are chosen so that different support uniforms appear; none needs to contain them
  // all.
  for (const char* name : {"ps_texel_fetch", "ps_alpha_test", "ps_uniform_remapped", "vs_window_space_points",
                           "vs_streamout_storage_buffer"}) {
    const Fixture& f = fixture(name);
    auto t = f.translate();
    ASSERT_FALSE(t->has_error()) << name;
    std::string reflection = reflect_glsl(t->text, f.stage);
    const LatteTranslatorUniformOffsets& u = t->output.uniformOffsetsVk;
    std::vector<std::pair<std::string, s32>> members = {{"uf_alphaTestRef", u.alphaTestRef},
                                                        {"uf_pointSize", u.pointSize},
                                                        {"uf_windowSpaceToClipSpaceTransform", u.windowSpaceToClipSpaceTransform},
                                                        {"uf_verticesPerInstance", u.verticesPerInstance},
                                                        {"uf_remappedPS", u.remapped},
                                                        {"uf_streamoutBufferBase0", u.streamoutBufferBase[0]}};
    for (u32 k = 0; k < 18; k++) members.push_back({"uf_tex" + std::to_string(k) + "Scale", u.textureScaleOffset[k]});
    size_t checked = 0;
    for (const auto& [member, offset] : members) {
      std::smatch m;
      // Matches a reflection line such as "uf_pointSize: offset 16". Array members are listed with
      // [0] after the name, so that part is optional.
      std::regex line(member + R"((?:\[0\])?: offset (-?\d+))");
      // A member the shader doesn't declare is skipped. The checked count after the loop keeps the
      // test from passing when nothing matched at all, for instance after a change in the
      // reflection's wording.
      if (!std::regex_search(reflection, m, line)) continue;
      EXPECT_EQ(std::stoi(m[1]), offset) << name << " " << member;
      checked++;
    }
    EXPECT_GT(checked, 0u) << name << "\n" << reflection;
  }
  auto t = fixture("ps_texel_fetch").translate();
  // The scales are packed by use, not by unit number: units 2 and 5 sit 8 bytes apart, the size of
  // a vec2, and the block ends at 24 + 8 = 32.
  EXPECT_EQ(t->output.uniformOffsetsVk.textureScaleOffset[2], 16);
  EXPECT_EQ(t->output.uniformOffsetsVk.textureScaleOffset[5], 24);
  EXPECT_EQ(t->output.uniformOffsetsVk.uniformBlockSize, 32u);
}

TEST(ShaderSkeleton, MinimalPixelShader) {
  set_ps_inputs({0});
  la::Program p;
  p.add(export_color(0));
  auto t = translate_ps(p.words(), {});
  const char* expected =
      "#version 430\r\n#extension GL_ARB_texture_gather : enable\r\n#extension GL_ARB_separate_shader_objects : enable\r\n"
      "// shader 0000000000001234\r\n#ifdef VULKAN\r\n";
  EXPECT_EQ(t->text.substr(0, strlen(expected)), expected);
  const char* tail =
      "void main()\r\n{\r\nvec4 R0f = vec4(0.0);\r\nfloat backupReg0f, backupReg1f, backupReg2f, backupReg3f, backupReg4f;\r\n"
      "float PV0fx = 0.0, PV0fy = 0.0, PV0fz = 0.0, PV0fw = 0.0, PV1fx = 0.0, PV1fy = 0.0, PV1fz = 0.0, PV1fw = 0.0;\r\n"
      "float PS0f = 0.0, PS1f = 0.0;\r\nvec4 tempf = vec4(0.0);\r\nfloat tempResultf;\r\nint tempResulti;\r\n"
      "ivec4 ARi = ivec4(0);\r\nbool predResult = true;\r\nR0f = passParameterSem0;\r\n// export\r\n"
      "passPixelColor0 = vec4(R0f.x, R0f.y, R0f.z, R0f.w);\r\n}\r\n";
  // Must stop the test when the text is too short: the subtraction below is unsigned and would
  // wrap, making substr throw.
  ASSERT_GE(t->text.size(), strlen(tail));
  EXPECT_EQ(t->text.substr(t->text.size() - strlen(tail)), tail);
  // Here zero times anything is zero, including infinity and NaN, where an IEEE multiply would
  // give NaN.
  EXPECT_NE(t->text.find("float mul_nonIEEE(float a, float b){ if( a == 0.0 || b == 0.0 ) return 0.0; return a*b; }"),
            std::string::npos);
}

TEST(ShaderRanges, RemappedUniformsBecomeRanges) {
  set_ps_inputs({0});
  la::Program p;
  // Four vec4s are read: register constants 3 and 7, and elements 2 and 5 of the buffer in bank 1.
  // None are neighbours, so each source gets two ranges instead of one merged range.
  p.alu(la::ALU, {mov4(1, la::cfile(3, 0), la::kcache0(2, 1), la::kcache0(5, 0), la::cfile(7, 0))}, {1, 0, 0});
  p.add(export_color(1));
  auto t = translate_ps(p.words(), {});
  ASSERT_FALSE(t->has_error());
  EXPECT_EQ(t->shader->uniformMode, 1);
  ASSERT_EQ(t->shader->uniformRegisterRanges.size(), 2u);
  EXPECT_EQ(t->shader->uniformRegisterRanges[1].sourceOffset, 7u * 16);
  // The remapped block holds one 16-byte slot per vec4. Constant 7 is the last of the four
  // operands and lands in slot 3, at byte 48.
  EXPECT_EQ(t->shader->uniformRegisterRanges[1].targetOffset, 3u * 16);
  ASSERT_EQ(t->shader->uniformBufferRanges.size(), 1u);
  EXPECT_EQ(t->shader->uniformBufferRanges[0].resourceKey, 28u);
  ASSERT_EQ(t->shader->uniformBufferRanges[0].ranges.size(), 2u);
  EXPECT_EQ(t->shader->uniformBufferRanges[0].ranges[1].sourceOffset, 5u * 16);
  // The list entry packs the size and the bank: the highest element read is 5, so 6 elements are
  // needed, stored above the low 12 bits that hold bank 1.
  EXPECT_EQ(t->shader->uniformBufferList[0], 6u * 0x1000 + 1);
}
}  // namespace

namespace {
// gtest finds this by argument-dependent lookup, so it must be in the same unnamed namespace as
// OperandCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OperandCase& c, std::ostream* os) { *os << c.name; }
}  // namespace
