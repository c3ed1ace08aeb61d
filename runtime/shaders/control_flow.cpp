// Control flow as structured GLSL: every CF instruction runs under the active-mask stack
// modelled by two boolean arrays; subroutine bodies are inlined at their call sites with
// mask arrays of their own.
#include "host/lib_support.h"
#include "shaders/operands.h"

namespace {
// Writes GLSL for one CF instruction at a time, holding each stack level k in two booleans: A(k)
// is the level's own condition and C(k) tells whether the code around it runs, so that C(k + 1) =
// A(k) && C(k). An instruction at depth d therefore runs under C(d + 1). Push, else and pop steps
// change these two and must leave that relation true for the next instruction.
// LatteShaderTranslator_EmitCFInstruction picks the step by type, and a call re-enters it for each
// instruction of the subroutine body.
const char* A(LatteShaderContext* ctx, s32 k) { return LatteShaderTranslator_ActiveMaskStackName(ctx, k); }
const char* C(LatteShaderContext* ctx, s32 k) { return LatteShaderTranslator_ActiveMaskStackCName(ctx, k); }

void guard_open(LatteShaderContext* ctx, s32 k) {
  // linef formats its text, so the doubled brace prints as one; guard_close uses line, which takes
  // its brace as written.
  if (ctx->hasFlowControl) ctx->glslOut->linef("if( {} == true ) {{", C(ctx, k));
}
void guard_close(LatteShaderContext* ctx) {
  if (ctx->hasFlowControl) ctx->glslOut->line("}");
}
void recompute(LatteShaderContext* ctx, s32 target, s32 level) {
  const char* c = C(ctx, target);
  const char* a = A(ctx, level);
  const char* c0 = C(ctx, level);
  ctx->glslOut->linef("{} = {} == true && {} == true;", c, a, c0);
}
void else_step(LatteShaderContext* ctx, s32 d) {
  const char* a = A(ctx, d);
  // Only the level's own condition flips. The recompute joins it with C(d) again, so both sides of
  // a branch stay off when the enclosing level is off.
  ctx->glslOut->linef("{} = {} == false;", a, a);
  recompute(ctx, d + 1, d);
}

void emit_subroutine_call(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  ShaderTextBuffer* out = ctx->glslOut;
  LatteShaderSubroutine* sub = nullptr;
  for (auto& s : ctx->subroutines)
    if (s.cfAddress == cf->addr) sub = &s;
  if (!sub || ctx->inSubroutine) {
    // The decoder already refuses both; never drop a call silently.
    ctx->refuse(fmt::format("a subroutine call at CF slot {} that cannot be inlined", cf->cfIndex));
    return;
  }
  // The caller's mask has to be read before inSubroutine is set. Copied into level 0 and into C
  // level 1, it makes a body instruction at depth 0 run exactly when the call would.
  out->linef("activeMaskStackSub{:04x}[0] = {};", sub->cfAddress, C(ctx, cf->stackDepth + 1));
  out->linef("activeMaskStackCSub{:04x}[0] = activeMaskStackSub{:04x}[0];", sub->cfAddress, sub->cfAddress);
  out->linef("activeMaskStackCSub{:04x}[1] = activeMaskStackSub{:04x}[0];", sub->cfAddress, sub->cfAddress);
  ctx->inSubroutine = 1;
  ctx->currentSubroutine = sub;
  for (auto& body : sub->instructions) LatteShaderTranslator_EmitCFInstruction(ctx, &body);
  ctx->inSubroutine = 0;
  ctx->currentSubroutine = nullptr;
}

void emit_alu(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  ShaderTextBuffer* out = ctx->glslOut;
  s32 d = cf->stackDepth;
  bool push = cf->type == CF_ALU_PUSH_BEFORE;
  // For a push, d already counts the new level, so the clause is guarded by the enclosing C(d);
  // C(d + 1) is first set inside the guard.
  guard_open(ctx, push ? d : d + 1);
  if (push) {
    const char* a = A(ctx, d);
    const char* a0 = A(ctx, d - 1);
    out->linef("{} = {};", a, a0);
    const char* c = C(ctx, d + 1);
    const char* c0 = C(ctx, d);
    out->linef("{} = {};", c, c0);
  }
  if (cf->type == CF_ALU_BREAK) out->line("bool aluBreak = false;");
  LatteShaderTranslator_EmitALUClause(ctx, cf);
  if (cf->type == CF_ALU_BREAK) out->line("if (aluBreak) break;");
  guard_close(ctx);
  // A skipped push must still clear its level, or values left by an earlier branch at this depth
  // could switch later instructions on. The else binds to the if of guard_open, so a push needs
  // hasFlowControl.
  if (push) {
    out->line("else {");
    out->linef("{} = false;", A(ctx, d));
    out->linef("{} = false;", C(ctx, d + 1));
    out->line("}");
  }
  if (cf->type == CF_ALU_POP_AFTER) recompute(ctx, d, d - 1);
  if (cf->type == CF_ALU_POP2_AFTER) recompute(ctx, d - 1, d - 2);
  if (cf->type == CF_ALU_ELSE_AFTER) else_step(ctx, d);
}
}  // namespace

u32 LatteShaderTranslator_LoopConstantRegister(u32 shaderType, u32 index) {
  // Loop constants: 32 for each of the pixel, vertex and geometry stages.
  return 0xF880 + (shaderType == 1 ? 0 : shaderType == 0 ? 32 : 64) + (index & 31);
}

u32 LatteShaderTranslator_LoopCount(LatteShaderContext* ctx, const LatteCFInstruction* cf) {
  // The count becomes a literal in the GLSL, so the generated text is valid only for the loop
  // constant read here.
  u32 count = ctx->reg(LatteShaderTranslator_LoopConstantRegister(ctx->shaderType, cf->cfConst)) & 0xFFF;
  // Loop constants stay 0 unless the game loads them; a zero count gets the field's largest
  // rather than none, so that the body still runs.
  return count ? count : 0xFFF;
}

void LatteShaderTranslator_EmitCFInstruction(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  ShaderTextBuffer* out = ctx->glslOut;
  s32 d = cf->stackDepth;
  switch (cf->type) {
    case CF_TEX:
      guard_open(ctx, d + 1);
      LatteShaderTranslator_EmitTEXClause(ctx, cf);
      guard_close(ctx);
      break;
    case CF_LOOP_END:
      out->line("loopRounds++;");
      out->line("}");
      // Breaks may leave this mask false, so it goes back to its value from before the loop. The
      // line stands between the two closing braces because loopActive lives in the outer block,
      // which also lets nested loops reuse the names.
      out->linef("{} = loopActive;", C(ctx, d + 1));
      out->line("}");
      break;
    case CF_LOOP_START_DX10:
    case CF_LOOP_START_NO_AL:
      // The GPU ends a loop after the count of its loop constant, with or without a break.
      out->line("{");
      out->linef("bool loopActive = {};", C(ctx, d + 1));
      out->line("int loopRounds = 0;");
      out->linef("while( {} == true && loopRounds < {} )", C(ctx, d + 1), LatteShaderTranslator_LoopCount(ctx, cf));
      out->line("{");
      break;
    case CF_LOOP_BREAK:
      guard_open(ctx, d + 1);
      out->line("break;");
      guard_close(ctx);
      break;
    case CF_ELSE: else_step(ctx, d); break;
    // The new depth is d - popCount, and the mask one above it is rebuilt: d = 3 and popCount = 2
    // give C(2) = A(1) && C(1).
    case CF_POP: recompute(ctx, d - static_cast<s32>(cf->popCount) + 1, d - static_cast<s32>(cf->popCount)); break;
    case CF_CALL: emit_subroutine_call(ctx, cf); break;
    case CF_RETURN: break;
    case CF_EMIT_VERTEX:
      guard_open(ctx, d + 1);
      if (ctx->writesPointSize && !ctx->exportsPointSize) out->line("gl_PointSize = uf_pointSize;");
      out->line("EmitVertex();");
      if (ctx->useStorageBufferStreamout)
        for (u32 b = 0; b < 4; b++)
          if (ctx->output->streamoutBufferMask & (1u << b))
            out->linef("sbBase{} += {};", b, ctx->output->streamoutBufferStride[b] / 4);
      guard_close(ctx);
      break;
    case CF_MEM_STREAM0:
    case CF_MEM_STREAM1: LatteShaderTranslator_EmitStreamoutWrite(ctx, cf); break;
    case CF_MEM_RING: LatteShaderTranslator_EmitRingWrite(ctx, cf); break;
    case CF_EXPORT:
    case CF_EXPORT_DONE: LatteShaderTranslator_EmitExport(ctx, cf); break;
    default:
      if (LatteCF_IsALU(cf->type)) emit_alu(ctx, cf);
  }
}
