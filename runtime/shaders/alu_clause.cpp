// One ALU clause as sequential GLSL that keeps the hardware's group semantics: backups of
// channels a group overwrites before it reads them, PV/PS resolved through a slot table,
// PV/PS variables in two sets by group parity, and the pixel's predicate (one bool) that a
// group's PRED_SET sets only after the group, guarding the predicated instructions.
#include <bitset>

#include "shaders/operands.h"

namespace {
// OP3 numbers its opcodes separately: there 0x1A is CNDGE, so the isOP3 test has to come along.
bool is_nop(const LatteALUInstruction& in) { return !in.isOP3 && in.opcode == 0x1A; }
bool is_reduction(const LatteALUInstruction& in) { return !in.isOP3 && in.opcode >= 0x50 && in.opcode <= 0x52; }
// These are the compare rows that emit_pred_set writes. The two places must cover the same
// opcodes, or the end of a group would copy an aluPredicateNext that nothing had set.
bool updates_predicate(const LatteALUInstruction& in) {
  return !in.isOP3 && in.updatePredicate && ((in.opcode >= 0x20 && in.opcode <= 0x23) || (in.opcode >= 0x42 && in.opcode <= 0x45));
}

// A predicated instruction writes its results only where the predicate holds (select 3 on
// true, 2 on false); the analysis refused every other select.
void open_predicate(ShaderTextBuffer* out, const LatteALUInstruction& in) {
  if (in.predSel >= 2) out->linef("if( aluPredicate == {} ) {{", in.predSel == 3 ? "true" : "false");
}
void close_predicate(ShaderTextBuffer* out, const LatteALUInstruction& in) {
  if (in.predSel >= 2) out->line("}");
}

// Walks the group in order and finds sources that read a channel an earlier instruction of the
// same group writes. If the first instruction writes R1.x and the second reads R1.x, the second
// must still see the value from before the group, so R1.x is copied first.
void emit_backup_registers(LatteALUGroupState* state, LatteShaderContext* ctx, LatteALUInstruction* first, u32 count) {
  state->backups.clear();
  // One bit per channel of 128 registers, at gpr * 4 + channel: R3.y is bit 13.
  std::bitset<512> written;
  for (u32 i = 0; i < count; i++) {
    const LatteALUInstruction& in = first[i];
    if (is_nop(in)) continue;
    for (const auto& src : in.src) {
      s32 gpr = -1, channel = 0;
      if (src.sel < 128) {
        gpr = src.sel;
        channel = src.chan;
      } else if (src.sel == 254 || src.sel == 255) {
        // PV.x to PV.w are slots 0 to 3 of the preceding group and PS is slot 4. Kind 1 means the
        // value still sits in the register that slot wrote, so this group can overwrite it like
        // any other source.
        const LatteALUSlotSource& s = state->slotSources[src.sel == 254 ? src.chan : 4];
        if (s.kind == 1) {
          gpr = s.gprOrParity;
          channel = s.elemOrSlot;
        }
      }
      if (gpr < 0 || !written.test(gpr * 4 + channel)) continue;
      bool known = false;
      for (const auto& b : state->backups) known |= b.gpr == gpr && b.channel == channel;
      if (!known)
        state->backups.push_back({static_cast<u8>(gpr), static_cast<u8>(channel), static_cast<u8>(state->backups.size())});
    }
    // Marked only after the sources were tested: an instruction that reads its own destination
    // needs no backup.
    if (in.writeMask) written.set((in.destGpr & 127) * 4 + in.destElem);
  }
  char t = ctx->defaultRegisterType == LATTE_TYPE_INT ? 'i' : 'f';
  for (const auto& b : state->backups)
    ctx->glslOut->linef("backupReg{}{} = {}.{};", b.index, t, LatteShaderEmit_GetRegisterName(ctx, b.gpr, -1),
                        "xyzw"[b.channel]);
}

// Works on the result already stored in the destination, scaling before clamping: 0.75 with
// modifier 1 becomes 1.5 and then 1.0.
void emit_modifiers(LatteShaderContext* ctx, LatteALUInstruction* in) {
  ShaderTextBuffer* out = ctx->glslOut;
  bool isFloat = ctx->defaultRegisterType == LATTE_TYPE_FLOAT;
  static const char* kFloat[4] = {nullptr, " *= 2.0;", " *= 4.0;", " /= 2.0;"};
  static const char* kInt[4] = {nullptr, " * 2.0);", " * 4.0);", " / 2.0);"};
  if (in->outputModifier) {
    LatteShaderEmit_WriteALUDestination(ctx, in);
    if (isFloat) {
      out->line(kFloat[in->outputModifier & 3]);
    } else {
      // Integer registers hold the bits of a float here, so the scaling goes through a float and
      // back: 0x3F800000 (1.0) times two becomes 0x40000000 (2.0).
      out->add(" = floatBitsToInt(intBitsToFloat(");
      LatteShaderEmit_WriteALUDestination(ctx, in);
      out->add(')');
      out->line(kInt[in->outputModifier & 3]);
    }
  }
  if (in->destClamp) {
    LatteShaderEmit_WriteALUDestination(ctx, in);
    out->add(isFloat ? " = clamp(" : " = clampFI32(");
    LatteShaderEmit_WriteALUDestination(ctx, in);
    out->line(isFloat ? ", 0.0, 1.0);" : ");");
  }
}
}  // namespace

// Needs ctx->aluGroupState set and its slot table already describing the preceding group.
void LatteShaderTranslator_BeginALUGroup(LatteShaderContext* ctx, LatteCFInstruction* clause, u32 first) {
  auto& list = clause->aluInstructions;
  u32 count = 0;
  while (first + count < list.size() && list[first + count].groupIndex == list[first].groupIndex) count++;
  emit_backup_registers(ctx->aluGroupState, ctx, &list[first], count);
}

void LatteShaderTranslator_EmitALUClause(LatteShaderContext* ctx, LatteCFInstruction* clause) {
  auto& list = clause->aluInstructions;
  LatteALUGroupState state{};
  ctx->aluGroupState = &state;
  ShaderTextBuffer* out = ctx->glslOut;
  size_t groupStart = 0;
  bool predicatePending = false;  // a PRED_SET of the group sets the predicate at its end
  for (size_t i = 0; i < list.size();) {
    LatteALUInstruction& in = list[i];
    if (in.indexInGroup == 0) {
      // Delayed to here so that every instruction of the finished group tested the old predicate.
      if (predicatePending) out->line("aluPredicate = aluPredicateNext;");
      predicatePending = false;
      out->linef("// {}", in.groupIndex);
      if (i != 0) {
        // Cleared first, so a slot the preceding group left unused does not keep an entry from the
        // group before it.
        for (auto& s : state.slotSources) s = {};
        for (size_t k = groupStart; k < i; k++) {
          const LatteALUInstruction& prev = list[k];
          if (is_nop(prev)) continue;
          LatteALUSlotSource& s = state.slotSources[prev.slot];
          if (!prev.writeMask)
            s = {2, 0, prev.slot};
          else if (!prev.destRel)
            s = {1, static_cast<u8>(prev.destGpr), prev.destElem};
          else
            s = {};
        }
      }
      // Must follow the slot table update, because the backup scan resolves PV and PS through it.
      LatteShaderTranslator_BeginALUGroup(ctx, clause, static_cast<u32>(i));
      groupStart = i;
    }
    if (updates_predicate(in)) predicatePending = true;
    if (is_reduction(in) && i + 3 < list.size()) {
      // The first slot's predicate select guards all four; the reduction applies modifiers and
      // clamps itself, so emit_modifiers is not called.
      open_predicate(out, in);
      LatteShaderTranslator_EmitALUReduction(ctx, &in);
      close_predicate(out, in);
      i += 4;
      continue;
    }
    if (is_reduction(in)) {
      // The decoder refuses such clauses; never index past the list.
      ctx->refuse("a reduction at the end of its ALU clause");
      break;
    }
    // Tested only after the group handling above, so a group that begins with a NOP is still
    // opened.
    if (is_nop(in)) {
      i++;
      continue;
    }
    open_predicate(out, in);
    if (in.isOP3)
      LatteShaderTranslator_EmitALUOP3(ctx, clause, &in);
    else
      LatteShaderTranslator_EmitALUOP2(ctx, clause, &in);
    emit_modifiers(ctx, &in);
    close_predicate(out, in);
    i++;
  }
  // The last group has no following group to trigger the copy.
  if (predicatePending) out->line("aluPredicate = aluPredicateNext;");
  // The state is a local of this function, so the pointer must not outlive it.
  ctx->aluGroupState = nullptr;
}
