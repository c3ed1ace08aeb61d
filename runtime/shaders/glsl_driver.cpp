// The skeleton of every generated shader: version lines, declarations, helper functions and
// main with its register declarations, the stage's inputs, the program and the epilogue.
#include <cstdlib>

#include "latte/gpu_registers.h"
#include "shaders/operands.h"
#include "shaders/ps_input_table.h"

namespace {
// Builds the GLSL text of one shader in a buffer reached through the context: version lines,
// declarations, helper functions, then main. Inside main the order follows the data: registers are
// declared and zeroed, the stage's inputs are loaded into them, the translated instructions run,
// and a short epilogue closes the body. Declarations and the code that uses them are gated by the
// same usage flags in the context, so a change to one gate needs the matching change in the other.
// At the end the buffer is handed to the shader record.
constexpr u32 kTextCapacity = 0xC00000;

// redcCUBE picks the axis of largest magnitude, and the order of its tests settles ties: z wins
// over both others, then y over x. The third result is twice the signed major axis. With z = -2 as
// the largest, the face is 5 and stm is (-y, -x, -4).
void emit_helper_functions(LatteShaderContext* ctx, ShaderTextBuffer* out) {
  if (ctx->usesCubeInstruction) {
    for (const char* line :
         {"void redcCUBE(vec4 src0, vec4 src1, out vec3 stm, out int faceId)", "{", "float x = src1.y, y = src1.x, z = src0.x;",
          "float ax = abs(x);", "float ay = abs(y);", "float az = abs(z);", "if (az >= ax && az >= ay)", "{",
          "stm = vec3(-y, z < 0.0 ? -x : x, z * 2.0);", "faceId = z < 0.0 ? 5 : 4;", "}", "else if (ay >= ax)", "{",
          "stm = vec3(y < 0.0 ? -z : z, x, y * 2.0);", "faceId = y < 0.0 ? 3 : 2;", "}", "else", "{",
          "stm = vec3(-y, x < 0.0 ? z : -z, x * 2.0);", "faceId = x < 0.0 ? 1 : 0;", "}", "}"})
      out->line(line);
  }
  // The reverse helper uses the same face numbers as redcCUBE. Its coordinates are centred on 1.5,
  // so 1 to 2 maps to -1 to 1: st = (2.0, 1.5) on face 4 gives tc = (1, 0) and a direction of (1,
  // 0, 1).
  if (ctx->usesCubeTextures) {
    for (const char* line :
         {"vec3 redcCUBEReverse(vec2 st, int faceId)", "{", "vec2 tc = (st - vec2(1.5)) * 2.0;",
          "if (faceId == 0) return vec3(1.0, -tc.y, -tc.x);", "if (faceId == 1) return vec3(-1.0, -tc.y, tc.x);",
          "if (faceId == 2) return vec3(tc.x, 1.0, tc.y);", "if (faceId == 3) return vec3(tc.x, -1.0, -tc.y);",
          "if (faceId == 4) return vec3(tc.x, -tc.y, 1.0);", "return vec3(-tc.x, -tc.y, -1.0);", "}"})
      out->line(line);
  }
  // The two patterns compared here are NaNs, for which GLSL's clamp has no defined result, so they
  // are answered before it: 0x7FFFFFFF becomes 1.0 and 0xFFFFFFFF becomes 0.0. Value and result
  // are float bits carried in an int.
  for (const char* line : {"int clampFI32(int v)", "{", "if( v == 0x7FFFFFFF )", "\treturn floatBitsToInt(1.0);",
                           "else if( v == 0xFFFFFFFF )", "\treturn floatBitsToInt(0.0);",
                           "return floatBitsToInt(clamp(intBitsToFloat(v), 0.0, 1.0));", "}"})
    out->line(line);
  // Both variants return 0.0 when either factor is zero, even if the other is infinite or NaN,
  // where a plain product would be NaN. The mix form selects by a bool and does not blend, so the
  // unwanted product is not carried over.
  if (ctx->options->globalSwitch == 1) {
    if (g_latte_registers.LatteGpuVendor == 2 && !LatteShaderTranslator_DumpFlag())
      out->line("float mul_nonIEEE(float a, float b){return mix(0.0, a*b, (a != 0.0) && (b != 0.0));}");
    else
      out->line("float mul_nonIEEE(float a, float b){ if( a == 0.0 || b == 0.0 ) return 0.0; return a*b; }");
  }
}

// The range test comes first so the mask is not asked about a register past 127. A relative read
// counts every register as used, matching the declaration loop in LatteShaderTranslator_EmitGLSL.
bool gpr_used(LatteShaderContext* ctx, u32 gpr) { return gpr < 128 && (ctx->usedGPRMask.test(gpr) || ctx->usesRelativeGPRRead); }

// Finds the input register whose semantic table entry matches the attribute and assigns the
// decoded value to it. The first match wins, and an attribute without a match produces no text.
void emit_attribute_load(LatteShaderContext* ctx, const LatteVertexFetchAttrib& a) {
  ShaderTextBuffer* out = ctx->glslOut;
  s32 k = -1;
  for (u32 n = 0; n < 32; n++)
    if (ctx->reg(0xA0E0 + n) == a.semanticId) {
      k = static_cast<s32>(n);
      break;
    }
  if (k < 0) return;
  // Register 0 holds the vertex and instance ids, so table entry 0 belongs to r1 and entry 2 to
  // r3.
  u32 g = static_cast<u32>(k) + 1;
  if (!ctx->usedGPRMask.test(g)) {
    out->linef("// skipped unused attribute for r{}", g);
    return;
  }
  // The decode has to come before the assignment below, which picks its components out of
  // attrDecoder.
  _emitAttributeDecodeGLSL(out, &a);
  bool isInt = ctx->defaultRegisterType == LATTE_TYPE_INT;
  out->addf(fmt::runtime(isInt ? "{} = ivec4(" : "{} = vec4("), LatteShaderEmit_GetRegisterName(ctx, g, -1));
  for (u32 c = 0; c < 4; c++) {
    if (c) out->add(", ");
    // Selectors 0-3 take a decoded component, 4 gives zero and 5 gives one; 6 and 7 are treated as
    // zero. Everything is written as integer bits, so one is 1 for number format 1 and otherwise
    // 0x3f800000, the bits of 1.0.
    u32 s = a.dstSel[c] > 5 ? 4 : a.dstSel[c];
    if (!isInt) out->add("intBitsToFloat(");
    if (s <= 3)
      out->addf("int(attrDecoder.{})", "xyzw"[s]);
    else if (s == 4)
      out->add('0');
    else
      out->add(a.numberFormat == 1 ? "1" : "0x3f800000");
    if (!isInt) out->add(')');
  }
  out->line(");");
}

// Fills registers that main has already declared. Float inputs are stored as raw bits when the
// registers are ints. The geometry stage matches neither branch and gets no text here.
void emit_inputs(LatteShaderContext* ctx) {
  ShaderTextBuffer* out = ctx->glslOut;
  bool isInt = ctx->defaultRegisterType == LATTE_TYPE_INT;
  auto name = [&](u32 gpr) { return LatteShaderEmit_GetRegisterName(ctx, gpr, -1); };
  if (ctx->shaderType == 1) {
    const LatteShaderPSInputTable* ps = LatteShader_GetPSInputTable();
    if (ps->pointCoordEnable) {
      // The register must exist to be written.
      if (gpr_used(ctx, ps->pointCoordRegister) || ctx->useArrayGPRs)
        out->linef(fmt::runtime(isInt ? "{} = floatBitsToInt(gl_PointCoord.xyxy);" : "{} = gl_PointCoord.xyxy;"), name(ps->pointCoordRegister));
    }
    for (u32 n = 0; n < ps->count && n < 32; n++) {
      if (!gpr_used(ctx, n)) continue;
      // The semantic chooses the source: 0x40000000 is the fragment position, anything else a
      // varying. With a geometry shader the varying has another name and just the low 7 bits of
      // the semantic.
      u32 s = ps->import[n].semanticId;
      if (s == 0x40000000)
        out->linef(fmt::runtime(isInt ? "{} = floatBitsToInt(GET_FRAGCOORD());" : "{} = GET_FRAGCOORD();"), name(n));
      else if (ctx->options->useGeometryShader == 1)
        out->linef(fmt::runtime(isInt ? "{} = floatBitsToInt(passG2PParameter{});" : "{} = passG2PParameter{};"), name(n), s & 0x7F);
      else
        out->linef(fmt::runtime(isInt ? "{} = floatBitsToInt(passParameterSem{});" : "{} = passParameterSem{};"), name(n), s);
    }
    // Bit 8 enables the facing input, bits 9-10 choose the channel and bits 12-16 the register:
    // 0x3500 writes R3.z. This follows the import loop because an import assigns the whole
    // register and would overwrite the channel.
    u32 c1 = ctx->reg(0xA1B4);
    u32 faceGpr = (c1 >> 12) & 0x1F;
    // Gated by the target's own usage, so the register written is always declared.
    if ((c1 & (1u << 8)) && gpr_used(ctx, faceGpr))
      out->linef(fmt::runtime(isInt ? "{}.{} = floatBitsToInt(gl_FrontFacing?1.0:0.0);" : "{}.{} = gl_FrontFacing?1.0:0.0;"), name(faceGpr),
                 "xyzw"[(c1 >> 9) & 3]);
  } else if (ctx->shaderType == 0) {
    if (ctx->usedGPRMask.test(0))
      out->linef(fmt::runtime(isInt ? "{} = ivec4(gl_VertexID, 0, 0, gl_InstanceID);" : "{} = intBitsToFloat(ivec4(gl_VertexID, 0, 0, gl_InstanceID));"),
                 name(0));
    if (ctx->fetchShader)
      for (const auto* groups : {&ctx->fetchShader->mainGroups, &ctx->fetchShader->otherGroups})
        for (const auto& group : *groups)
          for (s32 i = 0; i < group.attributeCount; i++) emit_attribute_load(ctx, group.attributes[i]);
  }
}
}  // namespace

// The environment is read once, on the first call; later changes to the variable have no effect.
// Its presence counts, not its value.
bool LatteShaderTranslator_DumpFlag() {
  static const bool flag = std::getenv("KS_DUMPSHADERS") != nullptr;
  return flag;
}

void LatteShaderTranslator_EmitGLSL(LatteShaderContext* ctx, LatteTranslatedShader* shader) {
  ShaderTextBuffer* out = ShaderTextBuffer_Create(kTextCapacity);
  // The emitters called below take the buffer from the context, so it must be set before the first
  // of them runs.
  ctx->glslOut = out;
  LatteTranslatorOutput* O = ctx->output;
  const LatteTranslatorOptions* opt = ctx->options;
  u32 T = ctx->shaderType;
  bool isInt = ctx->usesIntRegisters;
  out->line("#version 430");
  out->line("#extension GL_ARB_texture_gather : enable");
  out->line("#extension GL_ARB_separate_shader_objects : enable");
  if (ctx->hasStreamoutWrites || opt->useGeometryShader == 1) out->line("#extension GL_ARB_enhanced_layouts : enable");
  out->linef("// shader {:016x}", ctx->shaderBaseHash);
  LatteShaderTranslator_EmitDeclarations(ctx);
  emit_helper_functions(ctx, out);
  out->line("void main()");
  out->line("{");
  // GLSL locals start undefined, hence the explicit zeros. The array form lets an index be
  // computed at run time; otherwise each register is its own variable, and the names must agree
  // with LatteShaderEmit_GetRegisterName.
  if (ctx->useArrayGPRs) {
    out->line(isInt ? "ivec4 Ri[128];" : "vec4 Rf[128];");
    for (u32 n = 0; n < 128; n++) out->linef(fmt::runtime(isInt ? "Ri[{}] = ivec4(0);" : "Rf[{}] = vec4(0.0);"), n);
  } else {
    for (u32 n = 0; n < 128; n++)
      if (ctx->usedGPRMask.test(n) || ctx->usesRelativeGPRRead)
        out->linef(fmt::runtime(isInt ? "ivec4 R{}i = ivec4(0);" : "vec4 R{}f = vec4(0.0);"), n);
  }
  if (T == 0) out->line("uvec4 attrDecoder;");
  // Copies of register channels that a group overwrites while its other instructions still need
  // the old value; write_alu_gpr_source reads them back by number.
  if (ctx->usesIntRegisters) out->line("int backupReg0i, backupReg1i, backupReg2i, backupReg3i, backupReg4i;");
  if (ctx->usesFloatRegisters) out->line("float backupReg0f, backupReg1f, backupReg2f, backupReg3f, backupReg4f;");
  if (ctx->usesIntRegisters) {
    // Two sets of previous results, chosen by the parity of the group index: a group writes one
    // set while it still reads what the group before left in the other.
    out->line("int PV0ix = 0, PV0iy = 0, PV0iz = 0, PV0iw = 0, PV1ix = 0, PV1iy = 0, PV1iz = 0, PV1iw = 0;");
    out->line("int PS0i = 0, PS1i = 0;");
    out->line("ivec4 tempi = ivec4(0);");
  }
  if (ctx->usesFloatRegisters) {
    out->line("float PV0fx = 0.0, PV0fy = 0.0, PV0fz = 0.0, PV0fw = 0.0, PV1fx = 0.0, PV1fy = 0.0, PV1fz = 0.0, PV1fw = 0.0;");
    out->line("float PS0f = 0.0, PS1f = 0.0;");
    out->line("vec4 tempf = vec4(0.0);");
  }
  if (ctx->usesTextureGradients) {
    out->line("vec4 gradH;");
    out->line("vec4 gradV;");
  }
  out->line("float tempResultf;");
  out->line("int tempResulti;");
  out->line("ivec4 ARi = ivec4(0);");
  out->line("bool predResult = true;");
  if (ctx->usesPredicate) {
    // The pixel's ALU predicate, and the value a group's PRED_SET gives it after the group.
    out->line("bool aluPredicate = false;");
    out->line("bool aluPredicateNext = false;");
  }
  if (ctx->hasFlowControl) {
    s32 d = ctx->cfStackDepth;
    // Even at depth 0 the arrays have 1 and 2 entries, which the three assignments of true below
    // need. They come after the loops, which would otherwise reset them to false.
    out->linef("bool activeMaskStack[{}];", d + 1);
    out->linef("bool activeMaskStackC[{}];", d + 2);
    for (s32 n = 0; n < d; n++) out->linef("activeMaskStack[{}] = false;", n);
    for (s32 n = 0; n <= d; n++) out->linef("activeMaskStackC[{}] = false;", n);
    out->line("activeMaskStack[0] = true;");
    out->line("activeMaskStackC[0] = true;");
    out->line("activeMaskStackC[1] = true;");
    // Each body gets arrays of its own depth.
    for (const auto& sub : ctx->subroutines) {
      out->linef("bool activeMaskStackSub{:04x}[{}];", sub.cfAddress, sub.stackDepth + 1);
      out->linef("bool activeMaskStackCSub{:04x}[{}];", sub.cfAddress, sub.stackDepth + 2);
    }
  }
  if (ctx->usesCubeInstruction) {
    out->line("vec3 cubeMapSTM;");
    out->line("int cubeMapFaceId;");
  }
  for (u32 u = 0; u < 18; u++)
    if ((O->textureUnitMask & (1u << u)) && shader->textureUnitDim[u] == 3) out->linef("float cubeMapArrayIndex{} = 0.0;", u);
  if (ctx->useStorageBufferStreamout && (T == 0 || T == 2)) {
    for (u32 b = 0; b < 4; b++) {
      if (!(O->streamoutBufferMask & (1u << b))) continue;
      // The stride becomes a count of 32-bit words. For a stride of 16, vertex 2 of instance 2
      // with 3 vertices per instance starts (2 + 3*2)*4 = 32 words past the base.
      u32 s = O->streamoutBufferStride[b] / 4;
      if (T == 0) {
        out->linef("int sbBase{} = uf_streamoutBufferBase{}/4 + (gl_VertexID + uf_verticesPerInstance * gl_InstanceID)*{};", b,
                   b, s);
      } else {
        u32 itemSize = ctx->reg(0xA232) * 4;
        // Vertices reserved per primitive: the ring item size divided by the vertex size, both in
        // bytes. Register values 32 and 8 give 128 / 32 = 4. A zero vertex size gives 0 instead of
        // a division by zero.
        u32 v = itemSize ? ((ctx->reg(0xA22B) * 4) & 0x1FFFC) / itemSize : 0;
        out->linef("int sbBase{} = uf_streamoutBufferBase{}/4 + (gl_PrimitiveIDIn * {})*{};", b, b, v, s);
      }
    }
  }
  emit_inputs(ctx);
  for (auto& cf : ctx->cfInstructions) LatteShaderTranslator_EmitCFInstruction(ctx, &cf);
  if (T == 2) out->line("EndPrimitive();");
  // The uniform fills in the point size when the program exports none itself; with a geometry
  // shader the vertex stage leaves it out.
  if (T == 0 && ctx->writesPointSize && !ctx->exportsPointSize && opt->useGeometryShader == 0)
    out->line("gl_PointSize = uf_pointSize;");
  out->line("}");
  // Tested before the shrink, while capacity is still the size the text was written against.
  if (out->length + 1 >= out->capacity) ctx->refuse("its text is longer than the translator's buffer");  // cut text cannot compile
  ShaderTextBuffer_Shrink(out);
  shader->glslSource = out;
  ctx->glslOut = nullptr;
}
