// GPR names and typing, conversions and ALU source and destination text.
#include "shaders/operands.h"

#include <fmt/format.h>

#include <cstring>

#include "host/lib_support.h"
#include "shaders/ps_input_table.h"

namespace {
// Turns decoded operands and destinations into GLSL text: register names, uniform reads,
// constants, literals and previous results. Registers have one default type per shader, and a
// value wanted as another type is wrapped in a conversion that keeps its bits. Operand writing
// starts in LatteShaderEmit_WriteALUOperand, which applies the modifiers and hands each selector
// range to a helper. Text goes straight to the context's buffer, while register names are built in
// a small ring of reused strings. An operand that cannot be expressed marks the translation as
// failed or refused.
struct ScratchRing {
  char strings[64][256];
  u32 next = 0;
};
ScratchRing g_scratch;

const char* type_suffix(u8 type) { return type == LATTE_TYPE_UINT ? "ui" : type == LATTE_TYPE_INT ? "i" : "f"; }

// Writes the channel in the registers' own type; conversion is up to the caller. Instructions of a
// group read the values from before the group, so a channel with a backup is read from that copy.
// The 4s are channels that WriteRegisterAccess leaves out.
void write_alu_gpr_source(LatteShaderContext* ctx, u32 gpr, u32 chan) {
  ShaderTextBuffer* out = ctx->glslOut;
  if (ctx->aluGroupState)
    for (const auto& b : ctx->aluGroupState->backups)
      if (b.gpr == gpr && b.channel == chan) {
        out->addf("backupReg{}", b.index);
        out->add(type_suffix(ctx->defaultRegisterType));
        return;
      }
  LatteShaderEmit_WriteRegisterAccess(ctx, gpr, chan, 4, 4, 4, -1);
}

// Reads a register whose number is known at run time. With array registers this is a plain index;
// separate variables cannot be indexed, so a chain of comparisons picks one.
void write_relative_gpr_source(LatteShaderContext* ctx, const LatteALUInstruction* in, const LatteALUOperand& src, u8 t) {
  ShaderTextBuffer* out = ctx->glslOut;
  u8 r = ctx->defaultRegisterType;
  if (ctx->useArrayGPRs) {
    LatteShaderEmit_OpenConversion(ctx, r, t);
    out->add(LatteShaderEmit_GetRegisterName(ctx, src.sel, in->indexMode));
    LatteShaderEmit_AppendComponent(out, src.chan);
    LatteShaderEmit_CloseConversion(ctx, r, t);
    return;
  }
  // The chain is typed like the registers; its end value is a zero of that type.
  LatteShaderEmit_OpenConversion(ctx, r, t);
  out->add('(');
  char address = "xyzw"[in->indexMode & 3];
  // With r5 and r7 used and src.sel 5, the text is ((ARi.x==0)?R5f.x:(ARi.x==2)?R7f.x:0.0). Unused
  // registers are left out, and an address that matches none yields the final zero.
  for (u32 i = src.sel; i < 128; i++) {
    if (!ctx->usedGPRMask.test(i)) continue;
    out->addf("(ARi.{}=={})?", address, i - src.sel);
    out->add(LatteShaderEmit_GetRegisterName(ctx, i, -1));
    LatteShaderEmit_AppendComponent(out, src.chan);
    out->add(':');
  }
  out->add(r == LATTE_TYPE_INT ? "0)" : "0.0)");
  LatteShaderEmit_CloseConversion(ctx, r, t);
}

void write_uniform_index(LatteShaderContext* ctx, const LatteALUInstruction* in, const LatteALUOperand& src, u32 index) {
  if (src.rel)
    ctx->glslOut->addf("ARi.{}+{}", "xyzw"[in->indexMode & 3], index);
  else
    ctx->glslOut->addf("{}", index);
}

// Selectors 128-159 read through the clause's first constant bank, 160-191 through the second, and
// 256 upwards read uniform registers. Selector 165 with kcacheAddr1 16 is entry 21 of kcacheBank1.
// The uniform mode then decides which GLSL array holds the value.
void write_uniform_source(LatteShaderContext* ctx, const LatteALUInstruction* in, const LatteALUOperand& src, u8 t) {
  ShaderTextBuffer* out = ctx->glslOut;
  const LatteCFInstruction* clause = in->clause;
  bool isRegister = src.sel >= 256;
  u32 index, buffer = 0;
  if (isRegister) {
    index = src.sel - 256;
  } else if (src.sel < 160) {
    index = src.sel - 128 + clause->kcacheAddr0;
    buffer = clause->kcacheBank0;
  } else {
    index = src.sel - 160 + clause->kcacheAddr1;
    buffer = clause->kcacheBank1;
  }
  static const char* kStage[3] = {"VS", "PS", "GS"};
  const char* stage = kStage[ctx->shaderType < 3 ? ctx->shaderType : 0];
  u8 mode = ctx->shader->uniformMode;
  if (mode == 1) {
    s32 position = -1;
    for (const auto& e : ctx->shader->remappedUniforms)
      if (e.kind == (isRegister ? 1 : 0) && e.index == index && (isRegister || e.bufferIndex == buffer)) {
        position = static_cast<s32>(e.remappedIndex);
        break;
      }
    // The remapped array holds just the recorded entries, in its own order, so adding a run-time
    // address to a position would not reach the intended uniform. Such a read is refused and
    // writes no text.
    if (position < 0 || src.rel) {
      ctx->refuse(fmt::format("an indexed or unrecorded uniform read in uniform mode 1 in the {}", LatteShaderTranslator_ALUPlace(in)));
      return;
    }
    LatteShaderEmit_OpenConversion(ctx, LATTE_TYPE_INT, t);
    out->addf("uf_remapped{}[{}]", stage, position);
    LatteShaderEmit_AppendComponent(out, src.chan);
    LatteShaderEmit_CloseConversion(ctx, LATTE_TYPE_INT, t);
  } else if (mode == 2 && isRegister) {
    // Uniform registers and the remapped array are read as int vectors, uniform blocks as float
    // vectors; the source type given to the conversion has to match that storage.
    LatteShaderEmit_OpenConversion(ctx, LATTE_TYPE_INT, t);
    out->addf("uf_uniformRegister{}[", stage);
    write_uniform_index(ctx, in, src, index);
    out->add(']');
    LatteShaderEmit_AppendComponent(out, src.chan);
    LatteShaderEmit_CloseConversion(ctx, LATTE_TYPE_INT, t);
  } else if (mode == 3 && !isRegister) {
    LatteShaderEmit_OpenConversion(ctx, LATTE_TYPE_FLOAT, t);
    out->addf("{}{}[", LatteShaderEmit_GetUniformBufferName(ctx->shaderType), buffer);
    write_uniform_index(ctx, in, src, index);
    out->add(']');
    LatteShaderEmit_AppendComponent(out, src.chan);
    LatteShaderEmit_CloseConversion(ctx, LATTE_TYPE_FLOAT, t);
  } else {
    // A read the uniform mode has no storage for: no text can express it.
    lib_bridge::log_formatted(0, "Shader {:016x} reads a uniform its uniform mode {} does not hold", ctx->shaderBaseHash, mode);
    ctx->fail();
  }
}

// Slots 0-3 are the vector results and 4 the scalar one. The group state records where the
// previous result can be found: in its PV or PS variable, or in the register it was written to.
// With no record there is nothing to read and the translation fails.
void write_prev_result_source(LatteShaderContext* ctx, const LatteALUInstruction* in, u32 slot) {
  ShaderTextBuffer* out = ctx->glslOut;
  const LatteALUSlotSource* source = ctx->aluGroupState ? &ctx->aluGroupState->slotSources[slot] : nullptr;
  if (!source || source->kind == 0) {
    lib_bridge::log_formatted(0, "Shader {:016x} accesses PV/PS without writing to it", ctx->shaderBaseHash);
    ctx->fail();
    return;
  }
  if (source->kind == 2) {
    // The group before has the opposite parity: group 6 reads PV1, which group 5 wrote.
    LatteShaderEmit_WritePrevResultName(out, ctx->defaultRegisterType, (in->groupIndex + 1) & 1, source->elemOrSlot);
    return;
  }
  write_alu_gpr_source(ctx, source->gprOrParity, source->elemOrSlot);
}
}  // namespace

const char* LatteShaderEmit_GetUniformBlockName(u32 shaderType) {
  static const char* kNames[3] = {"uniformBlockVS", "uniformBlockPS", "uniformBlockGS"};
  return shaderType < 3 ? kNames[shaderType] : "";
}
const char* LatteShaderEmit_GetUniformBufferName(u32 shaderType) {
  static const char* kNames[3] = {"uf_blockVS", "uf_blockPS", "uf_blockGS"};
  return shaderType < 3 ? kNames[shaderType] : "";
}
const char* LatteShaderEmit_GetTextureUnitName(u32 shaderType) {
  static const char* kNames[3] = {"textureUnitVS", "textureUnitPS", "textureUnitGS"};
  return shaderType < 3 ? kNames[shaderType] : "";
}
const char* LatteShaderEmit_GetComponentName(u32 channel) {
  static const char* kNames[4] = {"x", "y", "z", "w"};
  return channel < 4 ? kNames[channel] : "UNDEFINED";
}

// Hands out the strings in turn, so a returned pointer keeps its text until 64 further requests
// have been made. Callers should use it at once and must not free it.
char* LatteShaderEmit_ScratchString() {
  char* s = g_scratch.strings[g_scratch.next];
  g_scratch.next = (g_scratch.next + 1) % 64;
  return s;
}

// Gives R5f for a separate register, Rf[5] for an array element and Rf[5+ARi.x] for a relative
// one. Without array registers indexMode is ignored, so relative reads have to take the chain in
// write_relative_gpr_source.
const char* LatteShaderEmit_GetRegisterName(LatteShaderContext* ctx, u32 gpr, s32 indexMode) {
  char* s = LatteShaderEmit_ScratchString();
  char t = ctx->defaultRegisterType == LATTE_TYPE_INT ? 'i' : 'f';
  if (!ctx->useArrayGPRs)
    *fmt::format_to_n(s, 255, "R{}{}", gpr, t).out = '\0';
  else if (indexMode < 0 || indexMode > 3)
    *fmt::format_to_n(s, 255, "R{}[{}]", t, gpr).out = '\0';
  else
    *fmt::format_to_n(s, 255, "R{}[{}+ARi.{}]", t, gpr, "xyzw"[indexMode]).out = '\0';
  return s;
}

void LatteShaderEmit_AppendTypeSuffix(ShaderTextBuffer* buffer, u8 type) { buffer->add(type_suffix(type)); }

void LatteShaderEmit_AppendComponent(ShaderTextBuffer* buffer, u32 channel) {
  buffer->add('.');
  buffer->add(LatteShaderEmit_GetComponentName(channel));
}

// Opens a wrapper that reinterprets bits and does not convert the number; int( and uint( also keep
// the pattern. Equal types write nothing. Each call needs a LatteShaderEmit_CloseConversion with
// the same two types, or the parentheses will not balance.
void LatteShaderEmit_OpenConversion(LatteShaderContext* ctx, u8 from, u8 to) {
  ShaderTextBuffer* out = ctx->glslOut;
  if (from == to) return;
  if (from == LATTE_TYPE_FLOAT && to == LATTE_TYPE_INT) out->add("floatBitsToInt(");
  else if (from == LATTE_TYPE_FLOAT && to == LATTE_TYPE_UINT) out->add("floatBitsToUint(");
  else if (from == LATTE_TYPE_INT && to == LATTE_TYPE_FLOAT) out->add("intBitsToFloat(");
  else if (from == LATTE_TYPE_UINT && to == LATTE_TYPE_INT) out->add("int(");
  else if (from == LATTE_TYPE_INT && to == LATTE_TYPE_UINT) out->add("uint(");
  else if (from == LATTE_TYPE_UINT && to == LATTE_TYPE_FLOAT) out->add("uintBitsToFloat(");
}

void LatteShaderEmit_CloseConversion(LatteShaderContext* ctx, u8 from, u8 to) {
  if (from != to) ctx->glslOut->add(')');
}

// Channels above 3 are dropped from the swizzle: register 5 with 0, 1, 4, 4 gives R5f.xy. A
// negative requested type leaves the value in the register type.
void LatteShaderEmit_WriteRegisterAccess(LatteShaderContext* ctx, u32 gpr, u32 c0, u32 c1, u32 c2, u32 c3, s32 requested) {
  ShaderTextBuffer* out = ctx->glslOut;
  u8 r = ctx->defaultRegisterType;
  if (requested >= 0) LatteShaderEmit_OpenConversion(ctx, r, static_cast<u8>(requested));
  if (ctx->useArrayGPRs)
    out->addf("R{}[{}]", type_suffix(r), gpr);
  else
    out->addf("R{}{}", gpr, type_suffix(r));
  out->add('.');
  for (u32 c : {c0, c1, c2, c3})
    if (c <= 3) out->add("xyzw"[c]);
  if (requested >= 0) LatteShaderEmit_CloseConversion(ctx, r, static_cast<u8>(requested));
}

void LatteShaderEmit_WriteRegisterComponent(LatteShaderContext* ctx, u32 gpr, u32 channel, u8 requested) {
  ShaderTextBuffer* out = ctx->glslOut;
  u8 r = ctx->defaultRegisterType;
  LatteShaderEmit_OpenConversion(ctx, r, requested);
  if (ctx->useArrayGPRs)
    out->addf("R{}[{}]", type_suffix(r), gpr);
  else
    out->addf("R{}{}", gpr, type_suffix(r));
  out->add('.');
  out->add(LatteShaderEmit_GetComponentName(channel));
  LatteShaderEmit_CloseConversion(ctx, r, requested);
}

// Names the result variable of the given group. A writer passes its own index and a reader that of
// the group before, in parity terms its own plus one.
void LatteShaderEmit_WritePrevResultName(ShaderTextBuffer* buffer, u8 registerType, u32 groupIndex, u32 slot) {
  u32 parity = groupIndex & 1;
  if (slot == 4) {
    buffer->addf("PS{}{}", parity, type_suffix(registerType));
  } else {
    buffer->addf("PV{}{}", parity, type_suffix(registerType));
    ShaderTextBuffer_AppendComponent(buffer, slot);
  }
}

// Chooses where a result lands: the register if the write mask is set, a component of temp for
// opcodes 0x50 to 0x52, otherwise the group's PV or PS variable. All three have the default
// register type, so the assigned expression must have it too.
void LatteShaderEmit_WriteALUDestination(LatteShaderContext* ctx, const LatteALUInstruction* in) {
  ShaderTextBuffer* out = ctx->glslOut;
  if (in->writeMask) {
    out->add(LatteShaderEmit_GetRegisterName(ctx, in->destGpr, in->destRel ? in->indexMode : -1));
    LatteShaderEmit_AppendComponent(out, in->destElem);
  } else if (!in->isOP3 && in->opcode >= 0x50 && in->opcode <= 0x52) {
    out->add("temp");
    out->add(type_suffix(ctx->defaultRegisterType));
    LatteShaderEmit_AppendComponent(out, in->slot);
  } else {
    LatteShaderEmit_WritePrevResultName(out, ctx->defaultRegisterType, in->groupIndex, in->slot);
  }
}

std::string LatteShaderEmit_FormatFloatLiteral(float value) {
  // The # flag keeps the decimal point, without which 1.0 could print as 1 and be an int in GLSL.
  // If the text ends at the point, a zero is added.
  std::string text = fmt::format("{:#}", value);
  if (!text.empty() && text.back() == '.') text += '0';
  return text;
}

// Writes one source operand as type r. Negation and absolute value act on floats, so for an
// integer type the operand is read as a float, modified, and its bits are then reinterpreted: a
// negated R3.y wanted as int gives floatBitsToInt(-(R3f.y)).
void LatteShaderEmit_WriteALUOperand(LatteShaderContext* ctx, const LatteALUInstruction* in, u32 sourceIndex, u8 r) {
  ShaderTextBuffer* out = ctx->glslOut;
  const LatteALUOperand& src = in->src[sourceIndex];
  u8 t = r;
  bool wrapped = false;
  if (r != LATTE_TYPE_FLOAT && (src.abs || src.neg)) {
    t = LATTE_TYPE_FLOAT;
    wrapped = true;
    LatteShaderEmit_OpenConversion(ctx, LATTE_TYPE_FLOAT, r);
  }
  // Opened in this order, the absolute value is taken first and then negated.
  if (src.neg) out->add("-(");
  if (src.abs) out->add("abs(");
  u32 sel = src.sel;
  u8 regType = ctx->defaultRegisterType;
  if (sel < 128) {
    if (src.rel) {
      write_relative_gpr_source(ctx, in, src, t);
    } else {
      LatteShaderEmit_OpenConversion(ctx, regType, t);
      write_alu_gpr_source(ctx, sel, src.chan);
      LatteShaderEmit_CloseConversion(ctx, regType, t);
    }
  } else if ((sel >= 128 && sel < 192) || (sel >= 256 && sel < 512)) {
    write_uniform_source(ctx, in, src, t);
  } else if (sel >= 192 && sel < 248) {
    lib_bridge::log_formatted(0, "Unsupported shader ALU operand sel {:#x}\n", sel);
    ctx->fail();
  } else if (sel == 248) {
    out->add(t == LATTE_TYPE_FLOAT ? "0.0" : "0");
  } else if (sel == 249 || sel == 252) {
    LatteShaderEmit_OpenConversion(ctx, LATTE_TYPE_FLOAT, t);
    out->add(sel == 249 ? "1.0" : "0.5");
    LatteShaderEmit_CloseConversion(ctx, LATTE_TYPE_FLOAT, t);
  } else if (sel == 250) {
    // This is the integer 1, not 1.0: a float reader gets the bit pattern 1. The -1 below works
    // the same way.
    out->add(t == LATTE_TYPE_UINT ? "uint(1)" : t == LATTE_TYPE_INT ? "int(1)" : "intBitsToFloat(1)");
  } else if (sel == 251) {
    out->add(t == LATTE_TYPE_UINT ? "uint(0xFFFFFFFF)" : t == LATTE_TYPE_INT ? "int(-1)" : "intBitsToFloat(-1)");
  } else if (sel == 253) {
    u32 literal = in->literal[src.chan & 3];
    if (t == LATTE_TYPE_UINT) {
      out->addf("uint(0x{:x})", literal);
    } else if (t == LATTE_TYPE_INT) {
      out->addf("0x{:x}", literal);
    } else {
      u32 exponent = (literal >> 23) & 0xFF;
      // Decimal text is used for magnitudes from 2^-10 to below 2^11 whose low 8 bits are clear;
      // the rest go out as bits, so no rounding can creep in. 0x3F800000 becomes 1.0, while
      // 0x3DCCCCCD becomes intBitsToFloat(0x3dcccccd).
      if ((literal & 0xFF) == 0 && exponent >= 117 && exponent <= 137) {
        float f;
        std::memcpy(&f, &literal, 4);
        out->add(LatteShaderEmit_FormatFloatLiteral(f));
      } else {
        out->addf("intBitsToFloat(0x{:08x})", literal);
      }
    }
  } else if (sel == 254 || sel == 255) {
    LatteShaderEmit_OpenConversion(ctx, regType, t);
    // Selector 254 reads the vector result of the given channel, 255 the scalar result in slot 4.
    write_prev_result_source(ctx, in, sel == 254 ? src.chan : 4);
    LatteShaderEmit_CloseConversion(ctx, regType, t);
  } else {
    ctx->refuse(fmt::format("the unknown ALU operand sel {:#x} in the {}", sel, LatteShaderTranslator_ALUPlace(in)));
  }
  if (src.abs) out->add(')');
  if (src.neg) out->add(')');
  // Closes the outer conversion last, mirroring the order in which the parentheses were opened.
  if (wrapped) LatteShaderEmit_CloseConversion(ctx, LATTE_TYPE_FLOAT, r);
}

u32 LatteShaderEmit_GetVSOutputSemantic(const u32* gpuRegisters, u32 n) {
  // Four 8-bit ids are packed into each register: output 6 is in 0xA186, bits 16 to 23. An id that
  // the pixel shader's input table lacks is reported as 255.
  u32 id = (gpuRegisters[0xA185 + n / 4] >> (8 * (n % 4))) & 0xFF;
  return LatteShader_GetPSInputTable()->HasSemantic(id) ? id : 255;
}
