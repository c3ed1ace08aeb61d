/*
 * Assembles small Latte shader programs instruction by instruction, runs them through the
 * translator and pairs the results with GLSL text expected in the output. A table entry holds a
 * name, a stage, a callable and that text; building the table translates nothing, because a
 * program is assembled when its callable runs. Most pixel programs go through ps and the vertex
 * programs through vs, which wrap a body in common setup, while geometry fixtures combine a main
 * program with a copy shader. Pixel inputs are no argument of the translate calls: set_ps_inputs
 * puts them in place beforehand, so it has to run first. The finished list is built once and
 * shared by reference.
 */
#include "shaders/fixtures.h"

#include <stdexcept>

namespace ks::test {
// Fills one register with four moves in a single group, one per component. The literals belong to
// that group, so a literal source here indexes this vector and not one of a neighbouring group.
la::AluGroup mov4(u32 gpr, la::Src x, la::Src y, la::Src z, la::Src w, std::vector<u32> literals) {
  return group({mov(gpr, 0, x), mov(gpr, 1, y), mov(gpr, 2, z), mov(gpr, 3, w)}, std::move(literals));
}

namespace {
using P = la::Program;

// Uses one unit number for both texture and sampler. In the selectors 0 to 3 name x to w; as a
// destination, 7 leaves the component unwritten, so {0, 1, 7, 7} is expected to assign .xy alone,
// and 5 writes the constant 1.0.
la::Tex tex(u32 opcode, u32 unit, u32 src, u32 dstGpr, std::array<u32, 4> dstSel = {0, 1, 2, 3},
            std::array<u32, 4> srcSel = {0, 1, 2, 3}) {
  la::Tex t;
  t.opcode = opcode;
  t.resource = unit;
  t.sampler = unit;
  t.srcGpr = src;
  t.dstGpr = dstGpr;
  t.dstSel = dstSel;
  t.srcSel = srcSel;
  return t;
}

// A pixel program: body, then export of `out` to colour 0; input 0 (semantic 0) in R0.
std::unique_ptr<Translation> ps(std::function<void(P&)> body, Registers regs = {}, u32 out = 1,
                                LatteTranslatorOptions options = default_options(), std::vector<u32> inputs = {0}) {
  // Set on each call, so a fixture that names no inputs gets semantic 0 back instead of the list
  // left by the fixture before it.
  set_ps_inputs(inputs);
  P p;
  body(p);
  // The export comes after the body, so the body must leave its result in register `out` and must
  // not place code that is meant to run after the export.
  p.add(export_color(out));
  return translate_ps(p.words(), regs, options);
}

// Two groups that exercise the rules for reading old and previous values. In the first, R3.x is
// overwritten while the add in the same group still needs its old value, hence the expected
// backupReg0. In the second, pv(0) and pv(1) resolve to R3.x and R4.y, which the first group
// wrote, while pv(2) needs the temporary PV0z because the multiplication has no destination
// register.
std::vector<la::AluGroup> clause_example() {
  la::Alu mul = la::op2(0x01, nowrite(2), la::gpr(4, 2), la::one());
  la::Alu add2 = la::op2(0x00, dst(5, 0), la::pv(0), la::pv(2));
  // Clamping is expected as a statement of its own after the add, limiting R5.x to the range 0.0
  // to 1.0.
  add2.dst.clamp = true;
  la::Alu recip = la::op2(0x66, nowrite(0), la::pv(1));
  // This modifier doubles the result: the expected text computes 1.0 / R4f.y into PS1f and then
  // multiplies PS1f by 2.0.
  recip.omod = 1;
  return {group({mov(3, 0, la::gpr(1, 0)), la::op2(0x00, dst(4, 1), la::gpr(3, 0), la::gpr(2, 1)), mul}),
          group({add2, recip})};
}

// Builds the table in a fixed order. The callables outlive this function, so whatever they use
// from it has to be captured by copy.
std::vector<Fixture> make_fixtures() {
  std::vector<Fixture> f;
  f.push_back({"ps_sample", "frag",
               [] {
                 return ps([](P& p) { p.fetch({la::encode(tex(16, 0, 0, 1, {0, 1, 7, 7}))}); }, Registers().texture(1, 0, 1));
               },
               {"R1f.xy = (texture(textureUnitPS0, vec2(R0f.x,R0f.y)).xy);",
                "TEXTURE_LAYOUT(0, 1, 0) uniform sampler2D textureUnitPS0;", "R0f = passParameterSem0;",
                "layout(location = 0) in vec4 passParameterSem0;", "passPixelColor0 = vec4(R1f.x, R1f.y, R1f.z, R1f.w);",
                "layout(location = 0) out vec4 passPixelColor0;", "// shader 0000000000001234"}});
  // The expected text is one string with its line ends, so it pins the order of the statements
  // too: the backup of R3f.x has to come before the move that overwrites it.
  f.push_back({"ps_clause_example_float", "frag",
               [] { return ps([](P& p) { p.alu(la::ALU, clause_example()); }, {}, 5); },
               {"// 0\r\nbackupReg0f = R3f.x;\r\nR3f.x = R1f.x;\r\nR4f.y = backupReg0f + R2f.y;\r\nPV0fz = R4f.z * 1.0;\r\n"
                "// 1\r\nR5f.x = R3f.x + PV0fz;\r\nR5f.x = clamp(R5f.x, 0.0, 1.0);\r\nPS1f = 1.0 / R4f.y;\r\nPS1f *= 2.0;\r\n"}});
  // Runs the same two groups as the float fixture, but with registers held as integers. Float
  // arithmetic then has to go through intBitsToFloat and back, which the expected text checks for
  // the add, the multiplication, the clamp and the reciprocal.
  f.push_back({"ps_clause_example_int", "frag",
               [] {
                 return ps(
                     [](P& p) {
                       p.alu(la::ALU, clause_example());
                       // This integer AND is the sole difference from the float body. With it
                       // present the registers are expected as R5i and not R5f; ANDing R5.x with
                       // itself leaves its bits unchanged.
                       p.alu(la::ALU, {group({la::op2(0x30, dst(6, 0), la::gpr(5, 0), la::gpr(5, 0))})});
                     },
                     {}, 5);
               },
               {"backupReg0i = R3i.x;\r\nR3i.x = R1i.x;\r\n",
                "R4i.y = floatBitsToInt(intBitsToFloat(backupReg0i) + intBitsToFloat(R2i.y));",
                "PV0iz = floatBitsToInt(intBitsToFloat(R4i.z) * 1.0);",
                "R5i.x = floatBitsToInt(intBitsToFloat(R3i.x) + intBitsToFloat(PV0iz));", "R5i.x = clampFI32(R5i.x);",
                "PS1i = floatBitsToInt(1.0 / intBitsToFloat(R4i.y));", "PS1i = floatBitsToInt(intBitsToFloat(PS1i) * 2.0);",
                "R6i.x = R5i.x & R5i.x;"}});
  // Left half (x < 2) green, right half red, keyed on the fragment position.
  f.push_back({"ps_branches", "frag",
               [] {
                 // Input 0x40000000 is expected to load R0 from GET_FRAGCOORD. At x = 0.5 the test
                 // 2.0 > 0.5 holds and R1 becomes (0, 1, 0, 1); at x = 2.5 it fails, so the clause
                 // after ELSE writes (1, 0, 0, 1).
                 return ps(
                     [](P& p) {
                       la::Alu pred = la::op2(0x21, nowrite(0), la::literal(0), la::gpr(0, 0));  // 2.0 > x
                       // The push opens level 1 before the comparison, so the result lands in
                       // activeMaskStack[1]. activeMaskStackC[2] joins it with the enclosing mask
                       // activeMaskStackC[1], which is why the C array is one element longer than
                       // the other.
                       p.alu(la::ALU_PUSH_BEFORE, {group({pred}, {float_bits(2.0f)})});
                       p.alu(la::ALU, {mov4(1, la::zero(), la::one(), la::zero(), la::one())});
                       // Inverts level 1 alone. The combined mask still includes the outer levels,
                       // so a fragment that was inactive before the push does not wake up in the
                       // else part.
                       p.add(la::cf(la::ELSE, 0, 1, 1));
                       // The pop after the clause drops level 1 again, so the export that follows
                       // is not limited to the red half.
                       p.alu(la::ALU_POP_AFTER, {mov4(1, la::one(), la::zero(), la::zero(), la::one())});
                     },
                     {}, 1, default_options(), {0x40000000});
               },
               {"activeMaskStack[1] = predResult;",
                "activeMaskStackC[2] = predResult == true && activeMaskStackC[1] == true;",
                "activeMaskStack[1] = activeMaskStack[1] == false;",
                "activeMaskStackC[1] = activeMaskStack[0] == true && activeMaskStackC[0] == true;",
                "bool activeMaskStack[2];", "bool activeMaskStackC[3];", "R0f = GET_FRAGCOORD();"}});
  // R1.x counts up by 0.25 until it reaches the fragment's x / 4.
  f.push_back({"ps_loop", "frag",
               [] {
                 // At x = 2.5 the limit in R2.x is 0.625. R1.x passes the test at 0, 0.25 and 0.5,
                 // then fails at 0.75 and leaves the loop with 0.75, the first step above the
                 // limit.
                 return ps(
                     [](P& p) {
                       // Both groups have to run before the loop starts: they reset the counter to
                       // 0 and compute the limit once, x times 0.25.
                       p.alu(la::ALU, {mov4(1, la::zero(), la::zero(), la::zero(), la::one()),
                                       group({la::op2(0x02, dst(2, 0), la::gpr(0, 0), la::literal(0))}, {float_bits(0.25f)})});
                       p.add(la::cf(la::LOOP_START_DX10));
                       la::Alu pred = la::op2(0x22, nowrite(0), la::gpr(2, 0), la::gpr(1, 0));  // limit >= value
                       pred.updateExec = true;
                       // The test stands before the increment, so a fragment whose limit is below
                       // 0 would leave with R1.x still 0. A false predicate sets aluBreak, and the
                       // expected while condition also stops after 4095 rounds.
                       p.alu(la::ALU_BREAK, {group({pred})});
                       p.alu(la::ALU, {group({la::op2(0x00, dst(1, 0), la::gpr(1, 0), la::literal(0))}, {float_bits(0.25f)})});
                       p.add(la::cf(la::LOOP_END));
                     },
                     {}, 1, default_options(), {0x40000000});
               },
               {"bool loopActive = activeMaskStackC[1];", "while( activeMaskStackC[1] == true && loopRounds < 4095 )",
                "aluBreak = aluBreak || (predResult == false);", "if (aluBreak) break;", "activeMaskStackC[1] = loopActive;"}});
  // Per-instruction predication keyed on the fragment position: group 0 sets the predicate to
  // x < 2; group 1 writes R1.x where it holds and R1.y where it does not, and sets it to
  // y >= 2, which group 1 itself must not see; group 2 writes R1.w and, through an OP3
  // instruction, R1.z where the new predicate does not hold.
  f.push_back({"ps_predicated", "frag",
               [] {
                 // At (0.5, 0.5) group 0 sets the predicate to true, so group 1 writes R1.x = 1.0
                 // and then sets it to false; group 2 therefore writes R1.z = 0.5 * 0.5 + 0.25 =
                 // 0.5 and skips R1.w. At (0.5, 2.5) the predicate stays true and R1.w is written
                 // instead of R1.z.
                 return ps(
                     [](P& p) {
                       la::Alu left = la::op2(0x21, nowrite(0), la::literal(0), la::gpr(0, 0));  // 2.0 > x
                       left.updatePred = true;
                       la::Alu then = mov(1, 0, la::one());
                       // Selector 3 is expected to become a test for aluPredicate == true, and
                       // selector 2 a test for false.
                       then.predSel = 3;
                       la::Alu otherwise = mov(1, 1, la::half());
                       otherwise.predSel = 2;
                       la::Alu lower = la::op2(0x22, nowrite(3), la::gpr(0, 1), la::literal(0));  // y >= 2.0
                       // The new value goes to aluPredicateNext and is copied to aluPredicate at
                       // the end of the group. Writing aluPredicate directly would let
                       // instructions of the same group see the wrong value.
                       lower.updatePred = true;
                       la::Alu w = mov(1, 3, la::one());
                       w.predSel = 3;
                       la::Alu z = la::op3(0x10, dst(1, 2), la::gpr(0, 0), la::half(), la::literal(0));  // x * 0.5 + 0.25
                       z.predSel = 2;
                       // literal(0) is resolved per group: it is 2.0 in the first two groups and
                       // 0.25 in the third, so moving an instruction to another group can change
                       // its constant.
                       p.alu(la::ALU, {group({left}, {float_bits(2.0f)}), group({then, otherwise, lower}, {float_bits(2.0f)}),
                                       group({z, w}, {float_bits(0.25f)})});
                     },
                     {}, 1, default_options(), {0x40000000});
               },
               {"bool aluPredicate = false;", "predResult = (2.0 > R0f.x);\r\naluPredicateNext = predResult;\r\n",
                "if( aluPredicate == true ) {\r\nR1f.x = 1.0;\r\n}", "if( aluPredicate == false ) {\r\nR1f.y = 0.5;\r\n}",
                "aluPredicateNext = predResult;\r\naluPredicate = aluPredicateNext;\r\n// 2"}});
  // A body with its own push: its arrays are sized by the body, its register declared.
  f.push_back({"ps_subroutine", "frag",
               [] {
                 // Built without ps, because ps would append the export after the RETURN, whereas
                 // here it has to sit between the call and the subroutine.
                 set_ps_inputs({0x40000000});
                 P p;
                 // The operand is the position of the subroutine among the control-flow
                 // instructions: the call is 0, the export 1 and the push clause 2. The expected
                 // names end in Sub0002 for the same reason, so an instruction added before the
                 // push clause changes both the operand and the names.
                 p.add(la::cf_call(2));
                 p.add(export_color(7));
                 la::Alu pred = la::op2(0x21, nowrite(0), la::literal(0), la::gpr(0, 1));
                 p.alu(la::ALU_PUSH_BEFORE, {group({pred}, {float_bits(2.0f)})});
                 // R7 is written nowhere but in the subroutine, yet the main program exports it,
                 // so its declaration with zeros is expected as well. Where the predicate fails,
                 // those zeros are what gets exported.
                 p.alu(la::ALU_POP_AFTER, {mov4(7, la::one(), la::one(), la::zero(), la::one())});
                 p.add(la::cf(la::RETURN));
                 return translate_ps(p.words(), {});
               },
               {"activeMaskStackSub0002[0] = activeMaskStackC[1];",
                "activeMaskStackCSub0002[1] = activeMaskStackSub0002[0];", "bool activeMaskStackSub0002[2];",
                "bool activeMaskStackCSub0002[3];", "activeMaskStackSub0002[1] = predResult;", "vec4 R7f = vec4(0.0);"}});
  // The body is empty, so the text comes from the export and the register alone. With this value a
  // fragment is expected to be discarded unless its alpha is greater than uf_alphaTestRef; an
  // equal alpha is discarded too.
  f.push_back({"ps_alpha_test", "frag", [] { return ps([](P&) {}, Registers().set(0xA104, 8 | 4)); },
               {"if( ((vec4(R1f.x, R1f.y, R1f.z, R1f.w)).a > uf_alphaTestRef) == false) discard;",
                "uniform float uf_alphaTestRef;", "layout(set = 1, binding = 0) uniform ufBlock"}});
  f.push_back({"ps_texel_fetch", "frag",
               [] {
                 la::Tex sample = tex(16, 5, 0, 2);
                 // Unnormalized coordinates are in texels, so the expected lookup scales them and
                 // divides by the texture size. With a scale of 1, x = 32 on a texture 64 texels
                 // wide becomes 0.5.
                 sample.normalized = {false, false, false, false};
                 // Opcode 3 is expected as texelFetch, which takes integer texels and therefore
                 // needs the scale but no division; its level comes from R0.w.
                 return ps([&](P& p) { p.fetch({la::encode(tex(3, 2, 0, 1)), la::encode(sample)}); },
                           Registers().texture(1, 2, 1).texture(1, 5, 1));
               },
               {"texelFetch(textureUnitPS2, ivec2(vec2(floatBitsToInt(R0f.x), floatBitsToInt(R0f.y))*uf_tex2Scale), "
                "floatBitsToInt(R0f.w)).xyzw);",
                "R2f.xyzw = (texture(textureUnitPS5, vec2(((R0f.x * uf_tex5Scale.x) / float(textureSize(textureUnitPS5, 0).x)),"
                "((R0f.y * uf_tex5Scale.y) / float(textureSize(textureUnitPS5, 0).y)))).xyzw);",
                "uniform vec4 uf_fragCoordScaleCompatPadding;", "uniform vec2 uf_tex5Scale;"}});
  // Texels become coordinates by the size of level 0 whatever level a lookup reads.
  f.push_back({"ps_sample_level_in_texels", "frag",
               [] {
                 la::Tex level = tex(17, 0, 0, 1), compare = tex(25, 1, 0, 2, {0, 7, 7, 7});
                 // Just x and y are in texels. The third component carries the compare value and
                 // the fourth the level, and neither may be scaled or divided by the size.
                 level.normalized = compare.normalized = {false, false, true, true};
                 return ps([&](P& p) { p.fetch({la::encode(level), la::encode(compare)}); },
                           Registers().texture(1, 0, 1).texture(1, 1, 1));
               },
               {"R1f.xyzw = (textureLod(textureUnitPS0, vec2(((R0f.x * uf_tex0Scale.x) / float(textureSize(textureUnitPS0, 0).x)),"
                "((R0f.y * uf_tex0Scale.y) / float(textureSize(textureUnitPS0, 0).y))),R0f.w).xyzw);",
                "R2f.x = (textureLod(textureUnitPS1, vec3(vec2(((R0f.x * uf_tex1Scale.x) / float(textureSize(textureUnitPS1, 0).x)),"
                "((R0f.y * uf_tex1Scale.y) / float(textureSize(textureUnitPS1, 0).y))), R0f.z),R0f.w));"}});
  f.push_back({"ps_texel_fetch_3d_and_array", "frag",
               [] {
                 // Both lookups use the same opcode; the third argument of texture decides the
                 // sampler type, 2 giving sampler3D and 5 sampler2DArray. The scale applies to x
                 // and y, while z is passed on as a plain slice or layer index.
                 return ps([](P& p) { p.fetch({la::encode(tex(3, 0, 0, 1)), la::encode(tex(3, 1, 0, 2))}); },
                           Registers().texture(1, 0, 2).texture(1, 1, 5));
               },
               {"ivec3(ivec2(vec2(floatBitsToInt(R0f.x), floatBitsToInt(R0f.y))*uf_tex0Scale), int(floatBitsToInt(R0f.z)))",
                "uniform sampler3D textureUnitPS0;", "uniform sampler2DArray textureUnitPS1;"}});
  // The swizzle .zxyw puts the four texels returned by textureGather in another order, so R1.x
  // receives its z component. The small offset of 0.0001 is part of the expected coordinate.
  f.push_back({"ps_gather", "frag",
               [] { return ps([](P& p) { p.fetch({la::encode(tex(15, 0, 0, 1))}); }, Registers().texture(1, 0, 1)); },
               {"R1f.xyzw = (textureGather(textureUnitPS0, vec2(0.0001) + vec2(R0f.x,R0f.y)).zxyw);"}});
  f.push_back({"ps_compare", "frag",
               [] {
                 // The register sets the same dimension as for a plain 2D texture, so
                 // sampler2DShadow has to follow from the opcode. The compare value comes from
                 // R0.w and the level is fixed at 0.0, whereas opcode 25 above takes them from z
                 // and w. A comparison gives one value, hence the single destination component.
                 return ps([](P& p) { p.fetch({la::encode(tex(27, 1, 0, 1, {0, 7, 7, 7}))}); }, Registers().texture(1, 1, 1));
               },
               {"R1f.x = (textureLod(textureUnitPS1, vec3(R0f.xy, R0f.w),0.0));", "uniform sampler2DShadow textureUnitPS1;"}});
  f.push_back({"ps_cube", "frag",
               [] {
                 return ps(
                     [](P& p) {
                       la::AluGroup cube;
                       // Component indices for the four slots: the first sources read z, z, x, y
                       // and the second y, x, z, z, exactly the two vec4 arguments expected for
                       // redcCUBE. The slots belong together, so the loop has to add them in the
                       // order x to w.
                       u32 c0[4] = {2, 2, 0, 1}, c1[4] = {1, 0, 2, 2};
                       for (u32 k = 0; k < 4; k++) cube.ops.push_back(la::op2(0x52, dst(2, k), la::gpr(0, c0[k]), la::gpr(0, c1[k])));
                       p.alu(la::ALU, {cube});
                       // Opcode 14 stores the array index for unit 0, here R0.w, since the four
                       // source selectors are 3. It must come before the sample in the clause,
                       // because the sample reads cubeMapArrayIndex0.
                       la::Tex layer;
                       layer.opcode = 14;
                       layer.resource = 0;
                       layer.srcGpr = 0;
                       layer.srcSel = {3, 3, 3, 3};
                       // The source selector swaps the first two components, giving R2.yx, and
                       // takes the face from R2.w, where the cube group left it.
                       p.fetch({la::encode(layer), la::encode(tex(16, 0, 2, 1, {0, 1, 2, 3}, {1, 0, 3, 2}))});
                     },
                     Registers().texture(1, 0, 3));
               },
               {"redcCUBE(vec4(R0f.z,R0f.z,R0f.x,R0f.y),vec4(R0f.y,R0f.x,R0f.z,R0f.z),cubeMapSTM,cubeMapFaceId);",
                "R2f.w = float(cubeMapFaceId);", "uniform samplerCubeArray textureUnitPS0;", "cubeMapArrayIndex0 = R0f.w;",
                "vec4(redcCUBEReverse(R2f.yx,int(R2f.w)),cubeMapArrayIndex0)"}});
  f.push_back({"ps_uniform_buffer", "frag",
               [] {
                 return ps(
                     [](P& p) {
                       la::Src indexed = la::rel(la::kcache0(0, 0));
                       // The last number of the cache setting moves the window by 16 vectors per
                       // unit: 4 * 16 = 64, so entry 2 becomes uf_blockPS2[66] and the relative
                       // read becomes [ARi.x+64]. The first number picks block 2.
                       p.alu(la::ALU, {mov4(1, la::kcache0(2, 2), indexed, la::zero(), la::one())}, {2, 0, 4});
                       la::Vtx v;
                       // Fetch buffer 130 is expected to read uf_blockPS2, the same block as cache
                       // bank 2, so fetch numbers for uniform blocks lie 128 higher.
                       v.buffer = 130;
                       v.dstGpr = 3;
                       p.fetch({la::encode(v)});
                     });
               },
               {"uf_blockPS2[66].z", "uf_blockPS2[ARi.x+64].x", "UNIFORM_BUFFER_LAYOUT(34, 1, 1) uniform uniformBlockPS2",
                "vec4 uf_blockPS2[4096];", "R3f.xyzw = (uf_blockPS2[floatBitsToInt(R0f.x)].xyzw);"}});
  // With constant indices the registers in use are packed: 5 becomes entry 0 and 9 becomes entry
  // 1, and the second read of register 5 reuses entry 0, so the array has two elements and not
  // three.
  f.push_back({"ps_uniform_remapped", "frag",
               [] { return ps([](P& p) { p.alu(la::ALU, {mov4(1, la::cfile(5, 1), la::cfile(9, 0), la::cfile(5, 2), la::one())}); }); },
               {"uniform ivec4 uf_remappedPS[2];", "R1f.x = intBitsToFloat(uf_remappedPS[0].y);",
                "R1f.y = intBitsToFloat(uf_remappedPS[1].x);"}});
  // A relative index is not known until the shader runs, so packing is impossible and the whole
  // array of 256 registers is expected, indexed by ARi.x+3.
  f.push_back({"ps_uniform_registers", "frag",
               [] { return ps([](P& p) { p.alu(la::ALU, {mov4(1, la::rel(la::cfile(3, 0)), la::zero(), la::zero(), la::one())}); }); },
               {"uniform ivec4 uf_uniformRegisterPS[256];", "uf_uniformRegisterPS[ARi.x+3].x"}});
  f.push_back({"ps_depth_and_kill", "frag",
               [] {
                 return ps([](P& p) {
                   // The kill compares R0.x with the literal and is expected to discard when R0.x
                   // > 3.0; exactly 3.0 survives.
                   p.alu(la::ALU, {group({la::op2(0x2D, nowrite(0), la::gpr(0, 0), la::literal(0))}, {float_bits(3.0f)})});
                   // Target 61 is the depth output and takes R0.z through the first selector. It
                   // is a plain EXPORT because the colour export added by ps still follows.
                   p.add(la::cf_export(la::EXPORT, 0, 61, 0, {2, 7, 7, 7}));
                 });
               },
               {"if(  (R0f.x > 3.0)) discard;", "gl_FragDepth = vec4(R0f.z, 0, 0, 0).x;"}});
  f.push_back({"ps_queries_and_gradients", "frag",
               [] {
                 la::Tex info = tex(4, 0, 0, 2);
                 la::Tex lod = tex(6, 0, 0, 3, {0, 1, 5, 4});
                 la::Tex gh = tex(7, 0, 0, 4);
                 // These two lookups store the horizontal and vertical gradients for the gradient
                 // sample, so they must stand before it in the clause. They are expected to set
                 // gradH and gradV and not a register.
                 la::Tex sh = tex(11, 0, 0, 0), sv = tex(12, 0, 0, 0);
                 la::Tex sg = tex(20, 0, 0, 1);
                 // The size query returns integers, which the expected text stores bit for bit
                 // with intBitsToFloat; a numeric conversion would give a different register
                 // value.
                 return ps([&](P& p) { p.fetch({la::encode(info), la::encode(lod), la::encode(gh), la::encode(sh), la::encode(sv), la::encode(sg)}); },
                           Registers().texture(1, 0, 1));
               },
               {"int levels = textureQueryLevels(textureUnitPS0);", "ivec4 info = ivec4(textureSize(textureUnitPS0, mip), 0, levels);",
                "R2f.x = intBitsToFloat(info.x);", "float lod = textureQueryLod(textureUnitPS0, vec2(R0f.x, R0f.y)).y;",
                "R3f.z = 1.0;", "vec4 gradient = dFdx(vec4(R0f.x, R0f.y, R0f.z, R0f.w));", "gradH = vec4(R0f.x, R0f.y, R0f.z, R0f.w);",
                "textureGrad(textureUnitPS0, vec2(R0f.x,R0f.y),gradH.xy,gradV.xy).xyzw);"}});
  f.push_back({"ps_float_ops", "frag",
               [] {
                 return ps([](P& p) {
                   // A product of two registers is expected as mul_nonIEEE, while the
                   // multiplication by the constant 1.0 in clause_example stays a plain one. The
                   // last group is a single dot product spread over four slots: its result goes to
                   // R3.x and R3.z, and to PV0fy and PV0fw for the two slots without a
                   // destination.
                   p.alu(la::ALU,
                         {group({la::op2(0x01, dst(1, 0), la::gpr(0, 0), la::gpr(0, 1)), la::op2(0x64, dst(1, 1), la::gpr(0, 0)),
                                 la::op2(0x67, dst(1, 2), la::gpr(0, 1)), la::op2(0x62, dst(1, 3), la::gpr(0, 2))}),
                          group({la::op3(0x10, dst(2, 0), la::gpr(1, 0), la::gpr(1, 1), la::gpr(1, 2)),
                                 la::op3(0x18, dst(2, 1), la::gpr(1, 0), la::gpr(1, 1), la::gpr(1, 2)),
                                 la::op2(0x10, dst(2, 2), la::gpr(1, 3)), la::op2(0x6E, dst(2, 3), la::gpr(1, 3))}),
                          group({la::op2(0x50, dst(3, 0), la::gpr(2, 0), la::gpr(2, 0)), la::op2(0x50, nowrite(1), la::gpr(2, 1), la::gpr(2, 1)),
                                 la::op2(0x50, dst(3, 2), la::gpr(2, 2), la::gpr(2, 2)), la::op2(0x50, nowrite(3), la::gpr(2, 3), la::gpr(2, 3))})});
                 });
               },
               {"R1f.x = mul_nonIEEE(R0f.x, R0f.y);", "R2f.x = mul_nonIEEE(R1f.x,R1f.y) + R1f.z;",
                "R2f.y = intBitsToFloat(((R1f.x == 0.0)?(floatBitsToInt(R1f.y)):(floatBitsToInt(R1f.z))));",
                "tempResultf = dot(vec4(R2f.x,R2f.y,R2f.z,R2f.w),vec4(R2f.x,R2f.y,R2f.z,R2f.w));", "R3f.x = tempResultf;",
                "PV0fy = tempResultf;", "R3f.z = tempResultf;", "PV0fw = tempResultf;"}});
  f.push_back({"ps_int_ops", "frag",
               [] {
                 return ps([](P& p) {
                   // The address value is limited to -256 to 255, and whatever lies outside
                   // becomes -256, so 300 gives -256 and not 255. It has a group of its own so
                   // that ARi.x is set before the relative read.
                   la::Alu mova = la::op2(0x18, dst(4, 0), la::gpr(0, 0));
                   // Without relative writes the registers stay separate variables, so the read
                   // becomes a chain of comparisons over the ones in use. From base 1, ARi.x = 3
                   // picks R4 and 6 picks R7; 2 would mean R3, which is not in use, and yields 0.
                   la::Alu relRead = mov(2, 0, la::rel(la::gpr(1, 0)));
                   // The 0xFF literal is taken as raw bits for the AND. The closing move to R7
                   // brings that register into use and so adds the ARi.x == 6 case to the chain.
                   p.alu(la::ALU, {group({la::op2(0x30, dst(1, 0), la::gpr(0, 0), la::literal(0)), la::op2(0x3E, dst(1, 1), la::gpr(0, 1), la::gpr(0, 2)),
                                          la::op3(0x1C, dst(1, 2), la::gpr(0, 0), la::gpr(0, 1), la::neg(la::gpr(0, 2)))},
                                         {0xFF}),
                                   group({mova}), group({relRead}), group({mov(7, 0, la::gpr(2, 0))})});
                 });
               },
               {"R1i.x = R0i.x & 0xff;", "R1i.y = (uint(R0i.y) > uint(R0i.z))?int(0xFFFFFFFF):int(0x0);",
                "R1i.z = floatBitsToInt(((R0i.x == 0)?(intBitsToFloat(R0i.y)):(-(intBitsToFloat(R0i.z)))));",
                "tempResulti = (tempResulti >= -256 && tempResulti <= 255) ? tempResulti : -256;", "ARi.x = tempResulti;",
                "R2i.x = ((ARi.x==0)?R1i.x:(ARi.x==1)?R2i.x:(ARi.x==3)?R4i.x:(ARi.x==6)?R7i.x:0);"}});
  f.push_back({"ps_relative_write", "frag",
               [] {
                 return ps([](P& p) {
                   la::Alu w = mov(2, 0, la::gpr(0, 0));
                   // A relative write can hit a register unknown in advance, so the registers are
                   // expected as one array Ri[128]. With ARi.x = 1 the write goes to R3.x, and the
                   // next group reads the same element, leaving R1.x equal to R0.x.
                   w.dst.rel = true;
                   p.alu(la::ALU, {group({la::op2(0x16, dst(3, 0), la::gpr(0, 1))}), group({w}),
                                   group({mov(1, 0, la::rel(la::gpr(2, 0)))})});
                 });
               },
               {"ivec4 Ri[128];", "Ri[2+ARi.x].x = Ri[0].x;", "R\u0069[1].x = Ri[2+ARi.x].x;", "ARi.x = int(tempResultf);"}});
  f.push_back({"ps_memory_read", "frag",
               [] {
                 // The read is expected to give zeros for the selected components and no real
                 // memory access.
                 la::MemRead m;
                 m.dstGpr = 1;
                 m.dataFormat = 30;
                 m.dstSel = {0, 1, 7, 7};
                 return ps([&](P& p) { p.fetch({la::encode(m)}); });
               },
               {"R1f.xy = (vec2(0.0,0.0));"}});
  f.push_back({"ps_two_outputs", "frag",
               [] {
                 Registers regs;
                 // Four mask bits per colour output: 0xF0F enables outputs 0 and 2 and leaves out
                 // 1, so the second exported register is expected at location 2.
                 regs.set(0xA08F, 0xF0F);
                 set_ps_inputs({0});
                 P p;
                 p.alu(la::ALU, {mov4(1, la::one(), la::zero(), la::zero(), la::one()), mov4(2, la::zero(), la::one(), la::zero(), la::one())});
                 // One export covers two registers in a row, R1 and R2. Built by hand because ps
                 // would export a single register.
                 p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 1, true));
                 return translate_ps(p.words(), regs);
               },
               {"passPixelColor0 = vec4(R1f.x", "passPixelColor2 = vec4(R2f.x", "layout(location = 2) out vec4 passPixelColor2;"}});

  // Vertex shaders.
  auto vs_regs = [] {
    Registers r;
    r.set(0xA0E0, 0).set(0xA0E1, 1);  // SQ_VTX_SEMANTIC_0/1: attributes 0 and 1 into R1 and R2
    r.set(0xA185, 5);                 // SPI_VS_OUT_ID_0: parameter 0 is semantic 5
    return r;
  };
  // Vertex counterpart of ps. It adds no export, so the body has to supply its own position and
  // parameters and finish the program.
  auto vs = [](std::function<void(P&)> body, Registers regs, LatteTranslatorOptions options = default_options()) {
    static FetchShader fetch;
    // The object is static because translate_vs takes its address, so it has to be emptied on each
    // call; otherwise the two attributes would be added again for the next fixture.
    fetch = FetchShader();
    fetch.attribute(attrib(0, 48, 2, 0, 2)).attribute(attrib(1, 26, 0, 0, 0));
    // Must agree with the semantic 5 that vs_regs gives parameter 0: the two together lead to
    // passParameterSem5 at location 0.
    set_ps_inputs({5});
    P p;
    body(p);
    return translate_vs(p.words(), regs, &fetch, options);
  };
  auto position = [](u32 gpr = 1) { return la::cf_export(la::EXPORT, 1, 60, gpr); };
  // The [=] captures copy the helper lambdas, which are locals of make_fixtures. Captured by
  // reference they would dangle by the time a callable runs.
  f.push_back({"vs_position_and_parameter", "vert",
               [=] {
                 return vs(
                     [&](P& p) {
                       p.add(position());
                       p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
                     },
                     vs_regs());
               },
               {"ATTR_LAYOUT(0) in uvec4 attrDataSem0;", "ATTR_LAYOUT(1) in uvec4 attrDataSem1;", "attrDecoder.xyz = attrDataSem0.xyz;",
                "R1f = vec4(intBitsToFloat(int(attrDecoder.x)), intBitsToFloat(int(attrDecoder.y)), intBitsToFloat(int(attrDecoder.z)), intBitsToFloat(int(attrDecoder.w)));",
                "SET_POSITION(vec4(R1f.x, R1f.y, R1f.z, R1f.w));", "layout(location = 0) out vec4 passParameterSem5;",
                "passParameterSem5 = vec4(R2f.x, R2f.y, R2f.z, R2f.w);"}});
  f.push_back({"vs_window_space_points", "vert",
               [=] {
                 Registers r = vs_regs();
                 // The two registers switch to window-space positions and to points. The expected
                 // text scales xy and subtracts 1, so window coordinate 0 lands at clip coordinate
                 // -1, and it also writes gl_PointSize.
                 r.set(0xA206, 0).set(0x2256, 1);
                 return vs([&](P& p) { p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true)); }, r);
               },
               {"finalPos.xy = finalPos.xy * uf_windowSpaceToClipSpaceTransform - vec2(1.0,1.0);SET_POSITION(finalPos);",
                "uniform vec2 uf_windowSpaceToClipSpaceTransform;", "uniform float uf_pointSize;", "gl_PointSize = uf_pointSize;",
                "\tfloat gl_PointSize;"}});
  f.push_back({"vs_streamout_storage_buffer", "vert",
               [=] {
                 Registers r = vs_regs();
                 // The 4 is the expected distance in words between two vertices. With a base of 64
                 // bytes, vertex 2 of instance 0 starts at 64/4 + 2*4 = 24.
                 r.set(0xA2AC, 1).set(0xA2B5, 4);
                 LatteTranslatorOptions o = default_options();
                 o.streamoutUsesStorageBuffer = 1;
                 return vs(
                     [&](P& p) {
                       // Mask 0xD is binary 1101, so x, z and w are written and y is skipped. The
                       // gap stays: z goes to sbBase0 + 2 and not to the next free word.
                       p.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xD));
                       p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
                     },
                     r, o);
               },
               {"sb_buffer[sbBase0 + 0] = floatBitsToInt(R1f.x);", "sb_buffer[sbBase0 + 2] = floatBitsToInt(R1f.z);",
                "int sbBase0 = uf_streamoutBufferBase0/4 + (gl_VertexID + uf_verticesPerInstance * gl_InstanceID)*4;",
                "buffer StreamoutBuffer", "uniform int uf_streamoutBufferBase0;"}});
  f.push_back({"vs_to_geometry", "vert",
               [=] {
                 return vs(
                     [&](P& p) {
                       p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 0, 3));
                       // Offset 8 is expected as passV2GParameter2, four units per parameter. The
                       // values travel as ivec4, so their bits pass unchanged to the next stage.
                       p.add(la::cf_mem(la::MEM_RING, 8, 2, 0, 0xF, 0, 3, 0, true));
                     },
                     vs_regs(), default_options(true));
               },
               {"v2g.passV2GParameter2.xyzw = ivec4(floatBitsToInt(R2f.x), floatBitsToInt(R2f.y), floatBitsToInt(R2f.z), floatBitsToInt(R2f.w));",
                " ivec4 passV2GParameter2;", "}v2g;", "#define V2G_LAYOUT layout(location = 0)"}});

  // Geometry shader: reads both ring parameters of vertex 0, writes position and parameter 0.
  auto gs_regs = [] {
    Registers r;
    // The first value selects the output primitive: 2 gives triangle_strip here, and the line
    // fixture below overrides it with 1 for line_strip.
    r.set(0xA29B, 2).set(0xA22B, 24).set(0xA232, 8);
    return r;
  };
  // Writes R1 and R2 to the ring one after the other and emits one vertex. The copy shader reads
  // them back at bytes 0 and 16, so this order and its offsets must be changed together.
  auto gs_program = [] {
    P p;
    p.fetch(ring_fetches());
    p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
    p.add(la::cf(la::EMIT_VERTEX));
    p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
    return p.words();
  };
  f.push_back({"gs_position_and_parameter", "geom",
               [=] {
                 set_ps_inputs({0});
                 // The geometry program does not say which ring data is the position. That comes
                 // from the copy shader, whose exports turn R1 into SET_POSITION and R2 into
                 // passG2PParameter0.
                 std::vector<u32> copy = copy_shader_words();
                 return translate_gs(gs_program(), &copy, gs_regs(), 2);
               },
               {"layout(triangles) in;", "layout (triangle_strip, max_vertices=1) out;",
                "R1f.xyzw = intBitsToFloat((v2g[0].passV2GParameter0.xyzw));", "SET_POSITION(pos);",
                "passG2PParameter0.xyzw = vec4(R2f.x, R2f.y, R2f.z, R2f.w);", "layout(location = 0) out vec4 passG2PParameter0;",
                "EmitVertex();", "EndPrimitive();", "}v2g[];", "uniform int uf_verticesPerInstance;"}});
  f.push_back({"gs_line_strip_input", "geom",
               [=] {
                 Registers r = gs_regs();
                 // 0x2256 sets the input primitive, here lines, and 0xA29B the output strip; the
                 // program itself is the same as in the fixture above.
                 r.set(0x2256, 3).set(0xA29B, 1);
                 std::vector<u32> copy = copy_shader_words();
                 return translate_gs(gs_program(), &copy, r, 2);
               },
               {"layout(lines) in;", "layout (line_strip, max_vertices=1) out;"}});
  f.push_back({"gs_streamout", "geom",
               [=] {
                 Registers r = gs_regs();
                 r.set(0xA2AC, 1);
                 // The stream write sits in the copy shader and not in the geometry program. With
                 // the default options it is expected as a transform feedback block of 16 bytes,
                 // that is four ints, and not as a storage buffer.
                 std::vector<u32> copy = copy_shader_words(true);
                 return translate_gs(gs_program(), &copy, r, 2);
               },
               {"sb0[0] = floatBitsToInt(R1f.x);", "sb0[3] = floatBitsToInt(R1f.w);", "XFB_BLOCK_LAYOUT(0, 16, 1) out XfbBlock0 ",
                "layout(xfb_buffer = 0, xfb_offset = 0) int sb0[4];"}});
  f.push_back({"ps_after_geometry", "frag",
               [] {
                 // The options flag that makes the vertex shader feed a geometry stage makes this
                 // pixel shader read from one, so the inputs are named passG2P. Input 0x85 is
                 // expected as parameter 5, which is 0x85 less 0x80.
                 return ps([](P&) {}, {}, 0, default_options(true), {0x85});
               },
               {"R0f = passG2PParameter5;", "layout(location = 5) in vec4 passG2PParameter5;"}});
  return f;
}
}  // namespace

// Rows are in ascending order by the first value, then the second, third and fourth, without
// duplicates; a new row belongs at its sorted place.
const std::vector<DecoderRow>& decoder_rows() {
  static const std::vector<DecoderRow> rows = {
      {1, 0, 0, 0},  {1, 0, 1, 0},  {5, 1, 0, 0},  {5, 1, 1, 0},  {7, 0, 0, 0},  {7, 0, 0, 1},  {7, 0, 1, 0},  {7, 0, 2, 0},
      {13, 0, 1, 0}, {13, 2, 1, 1}, {14, 2, 2, 0}, {15, 0, 0, 1}, {15, 1, 0, 0}, {15, 1, 0, 1}, {15, 1, 1, 0}, {15, 1, 1, 1},
      {15, 1, 2, 0}, {15, 1, 2, 1}, {16, 0, 2, 0}, {16, 1, 2, 1}, {25, 0, 0, 0}, {25, 2, 0, 0}, {25, 2, 0, 1}, {26, 0, 0, 0},
      {26, 0, 0, 1}, {26, 0, 1, 0}, {26, 0, 1, 1}, {26, 0, 2, 0}, {26, 2, 0, 0}, {26, 2, 0, 1}, {26, 2, 1, 0}, {26, 2, 2, 0},
      {29, 2, 1, 0}, {30, 0, 2, 0}, {30, 2, 2, 0}, {31, 0, 0, 1}, {31, 0, 2, 1}, {31, 1, 0, 0}, {31, 1, 0, 1}, {31, 1, 1, 0},
      {31, 1, 1, 1}, {31, 1, 2, 1}, {32, 0, 2, 0}, {32, 1, 2, 0}, {34, 2, 1, 0}, {35, 0, 2, 0}, {35, 2, 2, 0}, {47, 2, 1, 0},
      {48, 0, 2, 0}, {48, 2, 2, 0}};
  return rows;
}

// Shared by the geometry program and the copy shader, so both load R1 from byte 0 and R2 from byte
// 16, one vec4 further on. A change here affects both sides.
std::vector<std::array<u32, 4>> ring_fetches() {
  la::Vtx a, b;
  a.buffer = b.buffer = 159;
  a.dstGpr = 1;
  b.dstGpr = 2;
  b.offset = 16;
  return {la::encode(a), la::encode(b)};
}

// Loads the two ring vectors, then exports R1 as position and R2 as parameter 0. The optional
// stream write reads R1, so it has to follow the fetch.
std::vector<u32> copy_shader_words(bool streamout) {
  P p;
  p.fetch(ring_fetches(), la::VTX);
  if (streamout) p.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF));
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  return p.words();
}

// Built on the first call and kept until the program ends, so references to the list and its
// entries stay valid.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = make_fixtures();
  return list;
}

// Compares names exactly, one after the other, and returns the first match. An unknown name throws
// std::invalid_argument, so the caller does not have to check for a missing result.
const Fixture& fixture(const std::string& name) {
  for (const Fixture& f : fixtures())
    if (f.name == name) return f;
  throw std::invalid_argument("no fixture " + name);
}
}  // namespace ks::test
