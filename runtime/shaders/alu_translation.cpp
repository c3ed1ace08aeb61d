// One ALU instruction to GLSL statements: the OP2 and OP3 rows, the four-slot reductions and
// the names of the active-mask stack the predicate rows write.
#include <fmt/format.h>

#include "shaders/operands.h"

namespace {
constexpr u8 F = LATTE_TYPE_FLOAT, I = LATTE_TYPE_INT, U = LATTE_TYPE_UINT;

// Shared pieces for writing one instruction's statement. Most rows are begin, some operand text
// and end; rows that must correct a value first go through tempResultf.
struct Writer {
  LatteShaderContext* ctx;
  LatteALUInstruction* in;
  ShaderTextBuffer* out;
  // Type in which the registers are stored; results of another type are converted to it on
  // assignment.
  u8 r;

  void s(u32 k, u8 type) { LatteShaderEmit_WriteALUOperand(ctx, in, k, type); }
  // Opens the assignment and the conversion from t to the register type. The matching end() must
  // get the same t, or the conversion is closed for the wrong type.
  void begin(u8 t) {
    LatteShaderEmit_WriteALUDestination(ctx, in);
    out->add(" = ");
    LatteShaderEmit_OpenConversion(ctx, t, r);
  }
  void end(u8 t) {
    LatteShaderEmit_CloseConversion(ctx, t, r);
    out->line(";");
  }
  void binary(u8 t, const char* op) {
    begin(t);
    s(0, t);
    out->add(op);
    s(1, t);
    end(t);
  }
  // The GPU shifts by the count's low five bits; GLSL leaves counts of 32 and more undefined.
  void shift(u8 t, const char* op) {
    begin(t);
    s(0, t);
    out->add(op);
    out->add('(');
    s(1, t);
    // The mask's literal has the same signedness as the count. A count of 33 shifts by 1.
    out->add(t == U ? " & 0x1Fu)" : " & 0x1F)");
    end(t);
  }
  void call1(u8 operand, u8 result, const char* open, const char* close) {
    begin(result);
    out->add(open);
    s(0, operand);
    out->add(close);
    end(result);
  }
  void call2(u8 operand, u8 result, const char* name) {
    begin(result);
    out->add(name);
    out->add('(');
    s(0, operand);
    out->add(", ");
    s(1, operand);
    out->add(')');
    end(result);
  }
  // The tail closes the comparison and carries both outcomes: "(" and ")?1.0:0.0" around a > b
  // give (a > b)?1.0:0.0.
  void set(u8 operand, u8 result, const char* op, const char* open, const char* tail) {
    begin(result);
    out->add(open);
    s(0, operand);
    out->add(op);
    s(1, operand);
    out->add(tail);
    end(result);
  }
  // Starts a row that takes several statements. The destination stays untouched until
  // assign_temp(), so the statements between can test and replace the value.
  void temp_float(const char* before, const char* after) {
    out->add("tempResultf = ");
    out->add(before);
    s(0, F);
    out->add(after);
    out->line(";");
  }
  void assign_temp() {
    begin(F);
    out->add("tempResultf");
    end(F);
  }
  // Refuses the shader with the instruction's name and place; the line written into the text is
  // not valid GLSL either.
  void unsupported() {
    out->line("Unsupported instruction;");
    ctx->refuse(fmt::format("the unsupported ALU instruction {} in the {}", LatteShaderTranslator_ALUName(in),
                            LatteShaderTranslator_ALUPlace(in)));
  }
};

bool is_inline_constant(u32 sel) { return sel >= 248 && sel <= 253; }

// Evaluates the comparison once into predResult, then passes it to the predicate, the mask stack
// or the break flag, depending on the instruction's update bits and the clause type.
void emit_pred_set(Writer& w, LatteCFInstruction* clause, u8 type, const char* op) {
  w.out->add("predResult = (");
  w.s(0, type);
  w.out->add(op);
  w.s(1, type);
  w.out->line(");");
  // Kept in a second variable because the rest of the group still tests the old aluPredicate;
  // LatteShaderTranslator_EmitALUClause copies it over when the group ends.
  if (w.in->updatePredicate) w.out->line("aluPredicateNext = predResult;");
  // A PRED_SET that only sets the predicate leaves the execute mask alone.
  bool predicateOnly = w.in->updatePredicate && !w.in->updateExecuteMask;
  if (clause->type == CF_ALU_PUSH_BEFORE && !predicateOnly) {
    // At depth 1 this writes activeMaskStack[1] = predResult and activeMaskStackC[2] = predResult
    // && activeMaskStackC[1]: the C entry one level deeper is true only if the enclosing one is
    // too.
    s32 d = clause->stackDepth;
    w.out->linef("{} = predResult;", LatteShaderTranslator_ActiveMaskStackName(w.ctx, d));
    // Both names are in use in the same linef below, so the two calls need scratch strings that do
    // not overwrite each other.
    const char* c1 = LatteShaderTranslator_ActiveMaskStackCName(w.ctx, d + 1);
    const char* c0 = LatteShaderTranslator_ActiveMaskStackCName(w.ctx, d);
    w.out->linef("{} = predResult == true && {} == true;", c1, c0);
  } else if (clause->type == CF_ALU_BREAK && w.in->updateExecuteMask) {
    // The flag only accumulates: once a comparison has failed, a later one that holds does not
    // clear it.
    w.out->line("aluBreak = aluBreak || (predResult == false);");
  }
}

void emit_kill(Writer& w, u8 type, const char* op) {
  if (w.ctx->shaderType != 1) {
    // discard exists only in pixel shaders.
    w.out->line("Unsupported instruction;");
    w.ctx->refuse(fmt::format("{} outside a pixel program in the {}", LatteShaderTranslator_ALUName(w.in),
                              LatteShaderTranslator_ALUPlace(w.in)));
    return;
  }
  w.out->add("if(  (");
  w.s(0, type);
  w.out->add(op);
  w.s(1, type);
  w.out->line(")) discard;");
}

// The order equal, greater, greater-or-equal, not-equal is that of the opcode rows, so callers
// pass the opcode less the row's first: 0x22 - 0x20 = 2 gives " >= ".
const char* compare_op(u32 index) {
  static const char* kOps[4] = {" == ", " > ", " >= ", " != "};
  return kOps[index & 3];
}
}  // namespace

// Text for refusal messages. The table also names opcodes that have no translation, so 0x12 reads
// "CEIL (OP2 0x12)", while an opcode without a name, such as 0x07, reads "OP2 0x07".
std::string LatteShaderTranslator_ALUName(const LatteALUInstruction* in) {
  // The position is the opcode, so the nullptr holes must stay: dropping one would shift every
  // later name.
  static const char* const kOp2[0x7A] = {
      "ADD", "MUL", "MUL_IEEE", "MAX", "MIN", "MAX_DX10", "MIN_DX10", nullptr, "SETE", "SETGT", "SETGE", "SETNE",
      "SETE_DX10", "SETGT_DX10", "SETGE_DX10", "SETNE_DX10", "FRACT", "TRUNC", "CEIL", "RNDNE", "FLOOR", "MOVA",
      "MOVA_FLOOR", nullptr, "MOVA_INT", "MOV", "NOP", nullptr, nullptr, nullptr, "PRED_SETGT_UINT", "PRED_SETGE_UINT",
      "PRED_SETE", "PRED_SETGT", "PRED_SETGE", "PRED_SETNE", "PRED_SET_INV", "PRED_SET_POP", "PRED_SET_CLR",
      "PRED_SET_RESTORE", "PRED_SETE_PUSH", "PRED_SETGT_PUSH", "PRED_SETGE_PUSH", "PRED_SETNE_PUSH", "KILLE", "KILLGT",
      "KILLGE", "KILLNE", "AND_INT", "OR_INT", "XOR_INT", "NOT_INT", "ADD_INT", "SUB_INT", "MAX_INT", "MIN_INT",
      "MAX_UINT", "MIN_UINT", "SETE_INT", "SETGT_INT", "SETGE_INT", "SETNE_INT", "SETGT_UINT", "SETGE_UINT",
      "KILLGT_UINT", "KILLGE_UINT", "PRED_SETE_INT", "PRED_SETGT_INT", "PRED_SETGE_INT", "PRED_SETNE_INT", "KILLE_INT",
      "KILLGT_INT", "KILLGE_INT", "KILLNE_INT", "PRED_SETE_PUSH_INT", "PRED_SETGT_PUSH_INT", "PRED_SETGE_PUSH_INT",
      "PRED_SETNE_PUSH_INT", "PRED_SETLT_PUSH_INT", "PRED_SETLE_PUSH_INT", "DOT4", "DOT4_IEEE", "CUBE", "MAX4",
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "MOVA_GPR_INT", "EXP_IEEE", "LOG_CLAMPED", "LOG_IEEE", "RECIP_CLAMPED", "RECIP_FF", "RECIP_IEEE",
      "RECIPSQRT_CLAMPED", "RECIPSQRT_FF", "RECIPSQRT_IEEE", "SQRT_IEEE", "FLT_TO_INT", "INT_TO_FLT", "UINT_TO_FLT",
      "SIN", "COS", "ASHR_INT", "LSHR_INT", "LSHL_INT", "MULLO_INT", "MULHI_INT", "MULLO_UINT", "MULHI_UINT",
      "RECIP_INT", "RECIP_UINT", "FLT_TO_UINT"};
  // OP3 opcodes overlap the OP2 numbers and need their own table.
  static const char* const kOp3[0x20] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "MUL_LIT", "MUL_LIT_M2", "MUL_LIT_M4", "MUL_LIT_D2", "MULADD", "MULADD_M2", "MULADD_M4", "MULADD_D2",
      "MULADD_IEEE", "MULADD_IEEE_M2", "MULADD_IEEE_M4", "MULADD_IEEE_D2", "CNDE", "CNDGT", "CNDGE", nullptr,
      "CNDE_INT", "CNDGT_INT", "CNDGE_INT", nullptr};
  const char* form = in->isOP3 ? "OP3" : "OP2";
  const char* name = nullptr;
  if (in->isOP3 && in->opcode < 0x20) name = kOp3[in->opcode];
  if (!in->isOP3 && in->opcode < 0x7A) name = kOp2[in->opcode];
  return name ? fmt::format("{} ({} {:#04x})", name, form, in->opcode) : fmt::format("{} {:#04x}", form, in->opcode);
}

// Slots 0 to 3 print as x, y, z and w; 4 and anything above it print as t. Without a clause the CF
// slot is given as 0.
std::string LatteShaderTranslator_ALUPlace(const LatteALUInstruction* in) {
  return fmt::format("ALU clause at CF slot {}, group {}, slot {}", in->clause ? in->clause->cfIndex : 0, in->groupIndex,
                     "xyzwt"[in->slot < 5 ? in->slot : 4]);
}

std::string LatteShaderTranslator_TEXPlace(const LatteTEXInstruction* in) {
  if (!in->clause) return "fetch clause";
  // The index is a pointer difference, so the instruction must be the element inside its clause's
  // texInstructions, not a copy of it.
  return fmt::format("fetch clause at CF slot {}, instruction {}", in->clause->cfIndex,
                     in - in->clause->texInstructions.data());
}

// A subroutine gets its own array, named by its CF address in four hex digits: address 0x2a and
// index 1 give activeMaskStackSub002a[1]. The result lives in a scratch string, so use it at once
// and do not keep it.
const char* LatteShaderTranslator_ActiveMaskStackName(LatteShaderContext* ctx, s32 index) {
  char* s = LatteShaderEmit_ScratchString();
  // At most 255 characters are written and the terminator goes after them, so the scratch string
  // needs room for 256.
  if (ctx->inSubroutine && ctx->currentSubroutine)
    *fmt::format_to_n(s, 255, "activeMaskStackSub{:04x}[{}]", ctx->currentSubroutine->cfAddress, index).out = '\0';
  else
    *fmt::format_to_n(s, 255, "activeMaskStack[{}]", index).out = '\0';
  return s;
}

// Same naming for the second stack, whose entries combine a level's own result with the enclosing
// levels.
const char* LatteShaderTranslator_ActiveMaskStackCName(LatteShaderContext* ctx, s32 index) {
  char* s = LatteShaderEmit_ScratchString();
  if (ctx->inSubroutine && ctx->currentSubroutine)
    *fmt::format_to_n(s, 255, "activeMaskStackCSub{:04x}[{}]", ctx->currentSubroutine->cfAddress, index).out = '\0';
  else
    *fmt::format_to_n(s, 255, "activeMaskStackC[{}]", index).out = '\0';
  return s;
}

// Writes the statements of one OP2 instruction, reading each source as the type its row needs.
// Output modifier and clamp are not applied here: the clause loop adds them afterwards. NOPs and
// reductions are handled by that loop and do not reach this switch.
void LatteShaderTranslator_EmitALUOP2(LatteShaderContext* ctx, LatteCFInstruction* clause, LatteALUInstruction* in) {
  Writer w{ctx, in, ctx->glslOut, ctx->defaultRegisterType};
  ShaderTextBuffer* out = w.out;
  u32 op = in->opcode;
  switch (op) {
    case 0x00: w.binary(F, " + "); break;
    case 0x01:
      // Select 248 is the constant zero. The product is written as 0.0 outright, since a GLSL
      // product of zero and infinity would be NaN.
      if (in->src[0].sel == 248 || in->src[1].sel == 248) {
        w.begin(F);
        out->add("0.0");
        w.end(F);
      } else if (ctx->options->globalSwitch && !is_inline_constant(in->src[0].sel) && !is_inline_constant(in->src[1].sel)) {
        // With globalSwitch on, MUL goes through the helper unless a source is an inline constant;
        // MUL_IEEE below is a plain product in either case.
        w.call2(F, F, "mul_nonIEEE");
      } else {
        w.binary(F, " * ");
      }
      break;
    case 0x02: w.binary(F, " * "); break;
    case 0x03: case 0x05: w.call2(F, F, "max"); break;
    case 0x04: case 0x06: w.call2(F, F, "min"); break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: w.set(F, F, compare_op(op - 0x08), "(", ")?1.0:0.0"); break;
    // The DX10 forms compare floats but yield an integer mask, -1 or 0, hence the differing
    // operand and result types.
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: w.set(F, I, compare_op(op - 0x0C), "((", ")?-1:0)"); break;
    case 0x10: w.call1(F, F, "fract(", ")"); break;
    case 0x11: w.call1(F, F, "trunc(", ")"); break;
    case 0x13: w.call1(F, F, "roundEven(", ")"); break;
    case 0x14: w.call1(F, F, "floor(", ")"); break;
    case 0x16:
      w.temp_float("", "");
      out->line("tempResultf = floor(tempResultf);");
      // A value out of range becomes -256 instead of stopping at the nearer bound: 3.7 was floored
      // to 3.0 and stays, 300.0 turns into -256.0.
      out->line("tempResultf = (tempResultf >= -256.0 && tempResultf <= 255.0) ? tempResultf : -256.0;");
      out->linef("ARi.{} = int(tempResultf);", "xyzw"[in->destElem]);
      LatteShaderEmit_WriteALUDestination(ctx, in);
      out->line(" = floatBitsToInt(tempResultf);");
      break;
    case 0x18:
      out->add("tempResulti = ");
      w.s(0, I);
      out->line(";");
      // Same range rule as MOVA_FLOOR, but on an integer source, so there is nothing to round.
      out->line("tempResulti = (tempResulti >= -256 && tempResulti <= 255) ? tempResulti : -256;");
      out->linef("ARi.{} = tempResulti;", "xyzw"[in->destElem]);
      LatteShaderEmit_WriteALUDestination(ctx, in);
      out->line(" = tempResulti;");
      break;
    case 0x19:
      // A plain move between integer registers copies the bits as they are. With abs or neg the
      // source has to be read as a float, because those modifiers act on the float's sign.
      if (w.r == F || in->src[0].abs || in->src[0].neg)
        w.call1(F, F, "", "");
      else
        w.call1(I, I, "", "");
      break;
    // The opcode less 0x20 picks the comparison; the integer row at 0x42 runs in the same order.
    case 0x20: case 0x21: case 0x22: case 0x23: emit_pred_set(w, clause, F, compare_op(op - 0x20)); break;
    case 0x2C: emit_kill(w, F, " == "); break;
    case 0x2D: emit_kill(w, F, " > "); break;
    case 0x2E: emit_kill(w, F, " >= "); break;
    case 0x30: w.binary(I, " & "); break;
    case 0x31: w.binary(I, " | "); break;
    case 0x32: w.binary(I, " ^ "); break;
    case 0x33: w.call1(I, I, "~(", ")"); break;
    case 0x34: w.binary(I, " + "); break;
    case 0x35: w.binary(I, " - "); break;
    case 0x36: w.call2(I, I, "max"); break;
    case 0x37: w.call2(I, I, "min"); break;
    case 0x38: w.call2(U, U, "max"); break;
    case 0x39: w.call2(U, U, "min"); break;
    case 0x3A: case 0x3B: case 0x3C: case 0x3D: w.set(I, I, compare_op(op - 0x3A), "(", ")?-1:0"); break;
    // int(0xFFFFFFFF) is -1, the same mask as in the signed rows; only the comparison is unsigned.
    case 0x3E: w.set(U, I, " > ", "(", ")?int(0xFFFFFFFF):int(0x0)"); break;
    case 0x3F: w.set(U, I, " >= ", "(", ")?int(0xFFFFFFFF):int(0x0)"); break;
    case 0x42: case 0x43: case 0x44: case 0x45: emit_pred_set(w, clause, I, compare_op(op - 0x42)); break;
    case 0x46: emit_kill(w, I, " == "); break;
    case 0x47: emit_kill(w, I, " > "); break;
    case 0x49: emit_kill(w, I, " != "); break;
    case 0x61: w.call1(F, F, "exp2(", ")"); break;
    case 0x62:
    case 0x63:
      // A negative source counts as 0.0. LOG_CLAMPED then replaces an infinite logarithm with the
      // lowest finite float, while LOG_IEEE keeps it.
      w.temp_float("max(0.0, ", ")");
      out->line("tempResultf = log2(tempResultf);");
      if (op == 0x62) out->line("if( isinf(tempResultf) == true ) tempResultf = -3.40282347E+38F;");
      w.assign_temp();
      break;
    case 0x64:
      w.temp_float("1.0 / (", ")");
      // Keeps the sign bit and swaps infinity for the largest finite magnitude: 1.0 / -0.0 gives
      // 0xFF800000, which becomes 0xFF7FFFFF.
      out->line("if (isinf(tempResultf)) tempResultf = uintBitsToFloat((floatBitsToUint(tempResultf) & 0x80000000u) | 0x7f7fffffu);");
      w.assign_temp();
      break;
    case 0x65:
      w.temp_float("1.0 / (", ")");
      // The FF form turns an infinite result into a zero of the same sign, where the clamped form
      // gives the largest finite value.
      out->line("if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) == 0 ) tempResultf = 0.0;");
      out->line("else if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) != 0 ) tempResultf = -0.0;");
      w.assign_temp();
      break;
    case 0x66: w.call1(F, F, "1.0 / ", ""); break;
    case 0x67:
      w.temp_float("1.0 / sqrt(", ")");
      // The sign is taken from the bit pattern, as for the reciprocal: negative infinity becomes
      // the lowest finite float and positive infinity the highest.
      out->line("if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) != 0 ) tempResultf = -3.40282347E+38F;");
      out->line("else if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) == 0 ) tempResultf = 3.40282347E+38F;");
      w.assign_temp();
      break;
    case 0x68:
      w.temp_float("1.0 / sqrt(", ")");
      // As in RECIP_FF, infinity becomes a zero that keeps its sign.
      out->line("if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) != 0 ) tempResultf = -0.0;");
      out->line("else if( isinf(tempResultf) == true && (floatBitsToInt(tempResultf)&0x80000000) == 0 ) tempResultf = 0.0;");
      w.assign_temp();
      break;
    case 0x69:
      w.temp_float("1.0 / sqrt(", ")");
      w.assign_temp();
      break;
    case 0x6A: w.call1(F, F, "sqrt(", ")"); break;
    case 0x6B: w.call1(F, I, "int(", ")"); break;
    case 0x6C: w.call1(I, F, "float(", ")"); break;
    case 0x6D: w.call1(U, F, "float(", ")"); break;
    // The division makes one full period equal a source range of 1.0: 0.25 becomes about 1.5708,
    // whose sine is about 1.
    case 0x6E: w.call1(F, F, "sin((", ")/0.1591549367)"); break;
    case 0x6F: w.call1(F, F, "cos((", ")/0.1591549367)"); break;
    // A signed operand makes GLSL's >> copy the sign bit in; the unsigned row below fills with
    // zeros.
    case 0x70: w.shift(I, " >> "); break;
    case 0x71: w.shift(U, " >> "); break;
    case 0x72: w.shift(I, " << "); break;
    // GLSL integer products wrap, which leaves the low 32 bits that the MULLO rows want. The MULHI
    // opcodes have no row and are refused.
    case 0x73: w.binary(I, " * "); break;
    case 0x75: w.binary(U, " * "); break;
    case 0x79: w.call1(F, U, "uint(", ")"); break;
    default: w.unsupported();
  }
}

namespace {
// True when both outcomes of a conditional move read the same register channel with the same
// modifiers and addressing, so the condition cannot matter. Only plain registers (select below
// 128) qualify.
bool cnd_sources_identical(const LatteALUInstruction* in) {
  const auto &a = in->src[1], &b = in->src[2];
  return a.sel < 128 && a.sel == b.sel && a.chan == b.chan && a.abs == b.abs && a.neg == b.neg && a.rel == b.rel;
}
bool cnd_src1_has_modifier(const LatteALUInstruction* in) { return in->src[1].abs || in->src[1].neg; }

// The open and close texts wrap the whole sum, so MULADD_M2 becomes (a * b + c)*2.0. This scale
// belongs to the opcode; an output modifier on the instruction is applied on top of it by the
// clause loop.
void emit_muladd(Writer& w, const char* open, const char* close, bool ieee) {
  LatteALUInstruction* in = w.in;
  // Same choice as for MUL: the helper is used only with globalSwitch on, for the non-IEEE forms,
  // and when neither factor is an inline constant. The addend plays no part.
  bool helper = !ieee && w.ctx->options->globalSwitch && !is_inline_constant(in->src[0].sel) &&
                !is_inline_constant(in->src[1].sel);
  w.begin(F);
  w.out->add(open);
  if (helper) {
    w.out->add("mul_nonIEEE(");
    w.s(0, F);
    w.out->add(',');
    w.s(1, F);
    w.out->add(')');
  } else {
    w.s(0, F);
    w.out->add(" * ");
    w.s(1, F);
  }
  w.out->add(" + ");
  w.s(2, F);
  w.out->add(close);
  w.end(F);
}
}  // namespace

void LatteShaderTranslator_EmitALUOP3(LatteShaderContext* ctx, LatteCFInstruction*, LatteALUInstruction* in) {
  Writer w{ctx, in, ctx->glslOut, ctx->defaultRegisterType};
  u32 op = in->opcode;
  bool cnd = (op >= 0x18 && op <= 0x1A) || (op >= 0x1C && op <= 0x1E);
  // Both outcomes are the same unmodified register, so this is a plain copy in the register's own
  // type, with no condition and no conversion.
  if (cnd && cnd_sources_identical(in) && !cnd_src1_has_modifier(in)) {
    LatteShaderEmit_WriteALUDestination(ctx, in);
    w.out->add(" = ");
    w.s(1, w.r);
    w.out->line(";");
    return;
  }
  switch (op) {
    case 0x10: emit_muladd(w, "", "", false); break;
    case 0x11: emit_muladd(w, "(", ")*2.0", false); break;
    case 0x12: emit_muladd(w, "(", ")*4.0", false); break;
    case 0x13: emit_muladd(w, "(", ")/2.0", false); break;
    case 0x14: emit_muladd(w, "(", ")", true); break;
    case 0x18: case 0x19: case 0x1A:
    case 0x1C: case 0x1D: case 0x1E: {
      bool isInt = op >= 0x1C;
      // The moved values have their own type, apart from that of the comparison: read as integers,
      // they pass through with their bits unchanged.
      u8 alt = I;
      // A negated source in the integer forms has to be moved as a float, so that the negation
      // acts on a float value rather than on an integer.
      if (isInt && (in->src[1].neg || in->src[2].neg)) alt = F;
      static const char* kOps[3] = {" == ", " > ", " >= "};
      w.begin(alt);
      w.out->add("((");
      w.s(0, isInt ? I : F);
      // The integer forms start four above the float ones, so the mask maps both to the same
      // entry: 0x19 and 0x1D both give 1, " > ". Index 3 does not occur, as 0x1B and 0x1F have no
      // case here.
      w.out->add(kOps[(op - 0x18) & 3]);
      w.out->add(isInt ? "0" : "0.0");
      w.out->add(")?(");
      w.s(1, alt);
      w.out->add("):(");
      w.s(2, alt);
      w.out->add("))");
      w.end(alt);
      break;
    }
    // Reached for instance by the MUL_LIT forms and by MULADD_IEEE with a built-in scale.
    default: w.unsupported();
  }
}

// The four slots compute the reduction together; each writes its value (the one dot product,
// or its own part of the cube result) with its own output modifier and clamp.
void LatteShaderTranslator_EmitALUReduction(LatteShaderContext* ctx, LatteALUInstruction* ins) {
  // Writes nothing for any other opcode. The caller guarantees that four instructions follow from
  // ins; only the first one's opcode is looked at.
  if (ins[0].isOP3 || ins[0].opcode < 0x50 || ins[0].opcode > 0x52) return;
  ShaderTextBuffer* out = ctx->glslOut;
  u8 r = ctx->defaultRegisterType;
  // Builds the two vectors across the slots: the first takes source 0 of all four instructions,
  // the second source 1, with the instruction order as x, y, z, w.
  auto vectors = [&] {
    for (u32 s = 0; s < 2; s++) {
      out->add(s == 0 ? "vec4(" : ",vec4(");
      for (u32 k = 0; k < 4; k++) {
        if (k) out->add(',');
        LatteShaderEmit_WriteALUOperand(ctx, &ins[k], s, F);
      }
      out->add(')');
    }
  };
  bool cube = ins[0].opcode == 0x52;
  // All operands are read in this one statement, before a destination is written, so a slot that
  // overwrites a register another slot reads does no harm.
  if (cube) {
    out->add("redcCUBE(");
    vectors();
    out->line(",cubeMapSTM,cubeMapFaceId);");
  } else {
    out->add("tempResultf = dot(");
    vectors();
    out->line(");");
  }
  // One part of the cube result per slot; the integer face number is made a float so that all four
  // take the same path below.
  static const char* kCube[4] = {"cubeMapSTM.x", "cubeMapSTM.y", "cubeMapSTM.z", "float(cubeMapFaceId)"};
  static const char* kModifier[4] = {"", " * 2.0", " * 4.0", " / 2.0"};
  for (u32 k = 0; k < 4; k++) {
    LatteALUInstruction* in = &ins[k];
    // A slot that writes no register still has a result the next group may read as PV, so it goes
    // to the variable for this group and slot.
    if (in->writeMask)
      LatteShaderEmit_WriteALUDestination(ctx, in);
    else
      LatteShaderEmit_WritePrevResultName(out, r, in->groupIndex, in->slot);
    out->add(" = ");
    LatteShaderEmit_OpenConversion(ctx, F, r);
    // Scale and clamp are applied while the value is still a float, before the conversion to the
    // register type. The clamp encloses the scale: 0.75 with " * 2.0" gives 1.5, clamped to 1.0.
    if (in->destClamp) out->add("clamp(");
    out->add(cube ? kCube[k] : "tempResultf");
    out->add(kModifier[in->outputModifier & 3]);
    if (in->destClamp) out->add(", 0.0, 1.0)");
    LatteShaderEmit_CloseConversion(ctx, F, r);
    out->line(";");
  }
}
