// Decoding of the control-flow program, its subroutines and their ALU and texture clauses
// into the records every later pass reads. Program words are the game's: every read is
// checked against the program's size, and a clause or body past it fails the shader.
#include "host/lib_support.h"
#include "shaders/context.h"

namespace {
// Takes count bits of word, starting at bit first. The count must stay below 32, because shifting
// 1u by 32 is undefined. For example, bits(0x00A0, 4, 4) shifts to 0xA and masks with 0xF, giving
// 10.
u32 bits(u32 word, u32 first, u32 count) { return (word >> first) & ((1u << count) - 1); }

// The instructions the decoder does not translate, by name where the GPU has one.
std::string cf_name(u32 opcode) {
  // A name that stays null falls to the "(unknown)" text below, and not_r700 tests for that
  // ending. Changing the wording here means changing it there too.
  const char* name = nullptr;
  switch (opcode) {
    case 0x02: name = "VTX"; break;
    case 0x03: name = "VTX_TC"; break;
    case CF_LOOP_START: name = "LOOP_START (a loop with the loop index, which is not supported)"; break;
    case 0x08: name = "LOOP_CONTINUE"; break;
    case 0x0B: name = "PUSH"; break;
    case 0x0C: name = "PUSH_ELSE"; break;
    case 0x0F: name = "POP_JUMP"; break;
    case 0x10: name = "POP_PUSH"; break;
    case 0x11: name = "POP_PUSH_ELSE"; break;
    case 0x16: name = "EMIT_CUT_VERTEX"; break;
    case 0x17: name = "CUT_VERTEX"; break;
    case 0x18: name = "KILL"; break;
  }
  return name ? fmt::format("{:#04x} {}", opcode, name) : fmt::format("{:#04x} (unknown)", opcode);
}

// Why a refused control-flow word cannot be one of an R700 program, or empty when it can: an
// opcode R700 does not have, or a fetch clause whose code would start inside the control-flow
// program (an Evergreen program read as R700 gives both).
std::string not_r700(const LatteShaderContext* ctx, u32 opcode, u32 word0) {
  if (cf_name(opcode).ends_with("(unknown)")) return "no R700 control-flow instruction has that opcode";
  // For the fetch opcodes word0 is the clause's start in slots. The slot that carries the end flag
  // still belongs to the control-flow program, hence <= and not <.
  if ((opcode == 0x02 || opcode == 0x03) && word0 <= ctx->cfEndSlot)
    return fmt::format("its clause would start at slot {}, inside the control-flow program", word0);
  return {};
}

// The returned reference points into the vector, so it holds only until the next append to the
// same target.
LatteCFInstruction& append_cf(std::vector<LatteCFInstruction>& target, u32 type, u32 slot) {
  LatteCFInstruction& cf = target.emplace_back();
  cf = LatteCFInstruction{};
  cf.type = type;
  cf.cfIndex = slot;
  return cf;
}
}  // namespace

// Decodes one two-word slot and appends at most one record to target. True does not promise a new
// record: some opcodes are accepted and dropped. False means the shader was refused or failed. The
// end flag goes out through endOfProgram and is set before the opcode is looked at, so it is valid
// even when the instruction is then refused.
bool LatteShaderTranslator_DecodeCFInstruction(LatteShaderContext* ctx, u32 slot, u32 word0, u32 word1, bool* endOfProgram,
                                               std::vector<LatteCFInstruction>& target) {
  *endOfProgram = false;
  // Bit 29 marks an ALU clause, and is also the top bit of its four-bit opcode. These words must
  // be split off before the end flag is read, since their count covers bits 18 to 24 and so
  // includes bit 21.
  if (word1 & (1u << 29)) {
    u32 opcode = bits(word1, 26, 4);
    if (opcode < 8 || opcode == 12 || opcode == 13) {
      ctx->refuse(fmt::format("an unknown ALU clause instruction {:#x} at CF slot {}", opcode, slot));
      return false;
    }
    // The 0x10000 offset keeps ALU opcodes apart from the seven-bit control-flow opcodes, as both
    // are stored in the same type field.
    LatteCFInstruction& cf = append_cf(target, 0x10000 + opcode, slot);
    cf.addr = bits(word0, 0, 22);
    cf.kcacheBank0 = bits(word0, 22, 4);
    cf.kcacheBank1 = bits(word0, 26, 4);
    // The constant-cache addresses are stored in units of 16, so a field of 3 becomes 48.
    cf.kcacheAddr0 = bits(word1, 2, 8) * 16;
    cf.kcacheAddr1 = bits(word1, 10, 8) * 16;
    // Stored as one less than the number of slots: a field of 0 is one slot and 127 is 128.
    cf.count = bits(word1, 18, 7) + 1;
    return true;
  }
  *endOfProgram = (word1 >> 21) & 1;
  u32 opcode = bits(word1, 23, 7);
  // The count is split: three low bits at bit 10 and a fourth at bit 19, stored as one less.
  // Fields 7 and 1 give 7 + 8 + 1 = 16.
  u32 count = bits(word1, 10, 3) + 8 * bits(word1, 19, 1) + 1;
  switch (opcode) {
    // Accepted without a record, so later passes never see these. Their end flag was already
    // passed on above, so a program may still finish on one of them.
    case CF_NOP:
    case CF_JUMP:
    case CF_CALL_FS:
      return true;
    case CF_TEX: {
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.cond = bits(word1, 8, 2);
      cf.addr = word0;
      cf.count = count;
      return true;
    }
    case CF_LOOP_END:
    case CF_LOOP_START_DX10:
    case CF_LOOP_START_NO_AL:
    case CF_LOOP_BREAK:
    case CF_ELSE:
    case CF_POP: {
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.cond = bits(word1, 8, 2);
      cf.popCount = bits(word1, 0, 3);
      cf.cfConst = static_cast<u8>(bits(word1, 3, 5));
      cf.addr = word0;
      cf.count = count;
      return true;
    }
    case CF_CALL: {
      // The main program is recognised by the address of its list, so the caller must pass
      // ctx->cfInstructions itself and not a copy. A list at another address counts as a
      // subroutine body.
      bool inBody = &target != &ctx->cfInstructions;
      if (inBody) {
        // Bodies are inlined at their call sites, so a call inside one has nowhere to go.
        lib_bridge::log_formatted(0, "Shader {:016x} has a nested subroutine call at slot {}", ctx->shaderBaseHash, slot);
        ctx->fail();
        return false;
      }
      if (word0 >= ctx->programSlots) {
        lib_bridge::log_formatted(0, "Shader {:016x} calls a subroutine outside its program (slot {})", ctx->shaderBaseHash,
                                  word0);
        ctx->fail();
        return false;
      }
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.addr = word0;
      // Unlike the clause counts, this one is kept as stored, with nothing added.
      cf.count = bits(word1, 13, 6);
      // Calls to the same address share one entry, so its body is decoded once however many call
      // sites there are.
      bool known = false;
      for (auto& sub : ctx->subroutines) known |= sub.cfAddress == word0;
      if (!known) ctx->subroutines.push_back(LatteShaderSubroutine{word0, {}, 0});
      return true;
    }
    case CF_RETURN: {
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.cond = bits(word1, 8, 2);
      cf.popCount = bits(word1, 0, 3);
      return true;
    }
    case CF_EMIT_VERTEX:
      append_cf(target, opcode, slot);
      return true;
    // The array size and burst count stay in their stored form, one less than the real number. The
    // emitters therefore loop with <=.
    case CF_MEM_STREAM0:
    case CF_MEM_STREAM1:
    case CF_MEM_RING: {
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.arrayBase = bits(word0, 0, 13);
      cf.exportSourceGPR = bits(word0, 15, 7);
      cf.memArraySize = bits(word1, 0, 12);
      cf.memWriteMask = bits(word1, 12, 4);
      if (opcode == CF_MEM_RING) {
        cf.memElemSize = bits(word0, 30, 2);
        cf.burstCount = bits(word1, 17, 4);
      }
      return true;
    }
    case CF_EXPORT:
    case CF_EXPORT_DONE: {
      LatteCFInstruction& cf = append_cf(target, opcode, slot);
      cf.arrayBase = bits(word0, 0, 13);
      cf.exportType = bits(word0, 13, 2);
      cf.exportSourceGPR = bits(word0, 15, 7);
      // Three bits per channel: 0 to 3 pick a source channel, 5 gives one, and 7 masks the channel
      // out of a parameter export.
      for (u32 i = 0; i < 4; i++) cf.exportSwizzle[i] = bits(word1, 3 * i, 3);
      cf.burstCount = bits(word1, 17, 4);
      return true;
    }
    default: {
      std::string reason = fmt::format("the control-flow instruction {} at CF slot {}", cf_name(opcode), slot);
      // The refusal gains a second half when the word could not come from an R700 program at all,
      // which points at the program's format and not at a missing feature.
      if (std::string why = not_r700(ctx, opcode, word0); !why.empty())
        reason += fmt::format(": the program is not in the R700 form ({})", why);
      ctx->refuse(reason);
      return false;
    }
  }
}

void LatteShaderTranslator_DecodeCFProgram(LatteShaderContext* ctx, const u32* program, u32 programSize) {
  // programSize is in bytes and a slot is two 32-bit words, so 4096 bytes make 512 slots. Trailing
  // bytes short of a slot are ignored.
  ctx->programSlots = programSize / 8;
  ctx->cfEndSlot = ctx->programSlots;
  // The end slot is found in a pass of its own because not_r700 compares against it while the
  // slots are being decoded. ALU words are passed over, as bit 21 is part of their count. With no
  // end flag, the whole program counts as control flow.
  for (u32 i = 0; i < ctx->programSlots; i++)
    if (!(program[2 * i + 1] & (1u << 29)) && (program[2 * i + 1] & (1u << 21))) {
      ctx->cfEndSlot = i;
      break;
    }
  for (u32 i = 0; i < ctx->programSlots; i++) {
    bool end = false;
    // The result is not looked at: the loop runs on to the end flag even after a refused slot.
    LatteShaderTranslator_DecodeCFInstruction(ctx, i, program[2 * i], program[2 * i + 1], &end, ctx->cfInstructions);
    if (end) break;
  }
  // Only the subroutines the main program named are decoded (bodies cannot add any).
  size_t known = ctx->subroutines.size();
  // The pointer into ctx->subroutines stays valid during the call because a body that contains a
  // call is failed before it can append a subroutine and move the vector.
  for (size_t k = 0; k < known; k++) LatteShaderTranslator_DecodeSubroutine(ctx, program, programSize, &ctx->subroutines[k]);
}

void LatteShaderTranslator_DecodeSubroutine(LatteShaderContext* ctx, const u32* program, u32 programSize,
                                            LatteShaderSubroutine* subroutine) {
  u32 slots = programSize / 8;
  // A body runs from its address to its first return. The end-of-program flag is read but does not
  // stop it, since bodies may lie behind the main program's end.
  for (u32 i = subroutine->cfAddress; i < slots; i++) {
    bool end = false;
    bool ok = LatteShaderTranslator_DecodeCFInstruction(ctx, i, program[2 * i], program[2 * i + 1], &end,
                                                        subroutine->instructions);
    // Leaves before the message below, which would otherwise blame a missing return for a
    // different failure.
    if (ctx->shader->hasError) return;
    // An accepted slot may add no record, so back() can be an earlier instruction. That is
    // harmless: an earlier return would already have ended the loop. The empty test covers a body
    // that opens with such slots.
    if (ok && !subroutine->instructions.empty() && subroutine->instructions.back().type == CF_RETURN) return;
  }
  lib_bridge::log_formatted(0, "Shader {:016x} has a subroutine at slot {} that runs past its program", ctx->shaderBaseHash,
                            subroutine->cfAddress);
  ctx->fail();
}

// EXP_IEEE to COS, MULLO_INT to FLT_TO_UINT: the integer multiplies and reciprocals run
// only in the transcendental slot too.
bool LatteShaderTranslator_IsTransOnlyOpcode(u32 opcode) { return (opcode >= 97 && opcode <= 111) || (opcode >= 115 && opcode <= 121); }

// Turns a clause's slots into instruction records. Each slot is one instruction until one marked
// last closes its group. The literals that the group named follow it, are copied to its members
// and are skipped. A second pass then checks the shape of the reductions. Needs programSlots, so
// the control-flow program must be decoded first.
bool LatteShaderTranslator_ParseALUClause(LatteShaderContext* ctx, LatteCFInstruction* clause, const u32* program) {
  u64 end = static_cast<u64>(clause->addr) + clause->count;
  // Address and count are both in slots here. Past this test, both words of every slot below end
  // lie inside the program.
  if (end > ctx->programSlots) {
    lib_bridge::log_formatted(0, "Shader {:016x} has an ALU clause past its program", ctx->shaderBaseHash);
    ctx->fail();
    return false;
  }
  auto& list = clause->aluInstructions;
  list.reserve(clause->count);
  // State of the open group: taken has a bit for each unit already used and literalChannels one
  // for each literal channel named. Both are cleared when the group closes.
  u32 group = 0, position = 0, taken = 0, literalChannels = 0;
  for (u32 s = clause->addr; s < end; s++) {
    u32 w0 = program[2 * s], w1 = program[2 * s + 1];
    LatteALUInstruction in{};
    in.clause = clause;
    in.groupIndex = group;
    in.indexInGroup = position;
    in.src[0] = {bits(w0, 0, 9), static_cast<u8>(bits(w0, 9, 1)), 0, static_cast<u8>(bits(w0, 12, 1)),
                 static_cast<u8>(bits(w0, 10, 2))};
    in.src[1] = {bits(w0, 13, 9), static_cast<u8>(bits(w0, 22, 1)), 0, static_cast<u8>(bits(w0, 25, 1)),
                 static_cast<u8>(bits(w0, 23, 2))};
    in.indexMode = bits(w0, 26, 3);
    in.predSel = static_cast<u8>(bits(w0, 29, 2));
    in.isLastInGroup = bits(w0, 31, 1);
    in.destGpr = bits(w1, 21, 7);
    in.destRel = bits(w1, 28, 1);
    in.destElem = bits(w1, 29, 2);
    in.destClamp = bits(w1, 31, 1);
    // These five bits are the top of the eleven-bit two-operand opcode, so two-operand opcodes
    // stay below 8 * 64 = 512. A value of 8 or more means the three-operand form, which uses the
    // low 13 bits for its third source.
    if (bits(w1, 13, 5) >= 8) {
      in.isOP3 = 1;
      in.opcode = bits(w1, 13, 5);
      // The three-operand form has no write-mask bit, so its result is marked as written.
      in.writeMask = 1;
      in.src[2] = {bits(w1, 0, 9), static_cast<u8>(bits(w1, 9, 1)), 0, static_cast<u8>(bits(w1, 12, 1)),
                   static_cast<u8>(bits(w1, 10, 2))};
    } else {
      in.opcode = bits(w1, 7, 11);
      in.src[0].abs = bits(w1, 0, 1);
      in.src[1].abs = bits(w1, 1, 1);
      in.updateExecuteMask = bits(w1, 2, 1);
      in.updatePredicate = bits(w1, 3, 1);
      in.writeMask = bits(w1, 4, 1);
      in.outputModifier = bits(w1, 5, 2);
      // Marks the third source as absent. It cannot be mistaken for a register or for the literal
      // selector 253 tested below.
      in.src[2] = {0xFFFFFFFF, 0, 0, 0, 0};
    }
    // The opcode numbers of the two forms overlap, so the three-operand form must be left out of
    // this test.
    bool trans = !in.isOP3 && LatteShaderTranslator_IsTransOnlyOpcode(in.opcode);
    // An instruction runs in the unit of its destination channel unless only the transcendental
    // unit can run it or that channel is taken. If two instructions in a group both write x, the
    // first gets slot 0 and the second slot 4.
    in.slot = (trans || (taken & (1u << in.destElem))) ? 4 : in.destElem;
    for (u32 k = 0; k < 3; k++)
      if (in.src[k].sel == 253) literalChannels |= 1u << in.src[k].chan;
    list.push_back(in);
    if (!in.isLastInGroup) {
      taken |= 1u << in.slot;
      position++;
      continue;
    }
    if (literalChannels) {
      // Literals are stored in pairs, xy then zw, one pair per slot. Naming only y takes one slot,
      // while naming only z takes two because the xy pair still comes first.
      u32 literalSlots = (literalChannels & 0xC) ? 2 : 1;
      // The last literal slot is s + literalSlots, and it must lie below end for the reads that
      // follow.
      if (s + literalSlots >= end) {
        lib_bridge::log_formatted(0, "Shader {:016x} has literals past its ALU clause", ctx->shaderBaseHash);
        ctx->fail();
        return false;
      }
      u32 literal[4] = {program[2 * s + 2], program[2 * s + 3], 0, 0};
      if (literalSlots == 2) {
        literal[2] = program[2 * s + 4];
        literal[3] = program[2 * s + 5];
      }
      // The group just closed is the tail of the list, so walking backwards stops at the first
      // instruction of an earlier group.
      for (auto it = list.rbegin(); it != list.rend() && it->groupIndex == group; ++it)
        for (u32 k = 0; k < 4; k++) it->literal[k] = literal[k];
      // Steps over the literals, which would otherwise be decoded as instructions of the next
      // group.
      s += literalSlots;
    }
    group++;
    position = 0;
    taken = 0;
    literalChannels = 0;
  }
  // A reduction takes the next three instructions with it; they must exist.
  for (size_t i = 0; i < list.size(); i++) {
    const auto& in = list[i];
    // Three-operand instructions are passed over first, as their opcode numbers mean something
    // else.
    if (in.isOP3 || in.opcode < 0x50 || in.opcode > 0x52) continue;
    if (i + 3 >= list.size()) {
      lib_bridge::log_formatted(0, "Shader {:016x} has a reduction at the end of its ALU clause", ctx->shaderBaseHash);
      ctx->fail();
      return false;
    }
    // The four parts of one reduction are the x, y, z and w slots of one group.
    for (u32 k = 0; k < 4; k++) {
      const auto& part = list[i + k];
      // The order matters as well as membership: part k has to sit in slot k, so a part moved to
      // slot 4 is refused too.
      if (part.isOP3 || part.opcode != in.opcode || part.groupIndex != in.groupIndex || part.slot != k) {
        ctx->refuse(fmt::format("the reduction {} in the {} has slots that are not x to w of one group",
                                LatteShaderTranslator_ALUName(&in), LatteShaderTranslator_ALUPlace(&in)));
        return false;
      }
    }
    // Together with the loop's own increment this moves past all four parts, so a later part is
    // not taken for the start of another reduction.
    i += 3;
  }
  return true;
}

bool LatteShaderTranslator_ParseTEXClause(LatteShaderContext* ctx, LatteCFInstruction* clause, const u32* program) {
  // The address is in two-word slots but each fetch instruction takes four words: address 10 with
  // 3 instructions ends at word 20 + 12 = 32. The address is a full 32-bit word from the program,
  // so the sum is made in 64 bits to keep it from wrapping.
  u64 endWord = static_cast<u64>(clause->addr) * 2 + static_cast<u64>(clause->count) * 4;
  if (endWord > static_cast<u64>(ctx->programSlots) * 2) {
    lib_bridge::log_formatted(0, "Shader {:016x} has a fetch clause past its program", ctx->shaderBaseHash);
    ctx->fail();
    return false;
  }
  clause->texInstructions.reserve(clause->count);
  for (u32 k = 0; k < clause->count; k++) {
    const u32* w = program + clause->addr * 2 + 4 * k;
    u32 w0 = w[0], w1 = w[1], w2 = w[2];
    LatteTEXInstruction in{};
    in.clause = clause;
    in.opcode = bits(w0, 0, 5);
    auto dest = [&] {
      in.dstGpr = bits(w1, 0, 7);
      for (u32 i = 0; i < 4; i++) in.dstSel[i] = bits(w1, 9 + 3 * i, 3);
    };
    auto sources = [&] {
      for (u32 i = 0; i < 4; i++) in.srcSel[i] = bits(w2, 20 + 3 * i, 3);
    };
    switch (in.opcode) {
      case 0:
        in.srcGpr = bits(w0, 16, 7);
        in.srcSel[0] = bits(w0, 24, 2);
        dest();
        in.resourceId = bits(w0, 8, 8);
        in.fetchOffset = bits(w2, 0, 16);
        break;
      case 2:
        // Other memory operations are skipped without a record, so texInstructions can end up
        // shorter than the clause's count.
        if (bits(w0, 8, 3) != 2) continue;
        in.srcGpr = bits(w0, 16, 7);
        in.memSrcSelX = bits(w0, 24, 2);
        dest();
        in.memDataFormat = bits(w1, 22, 6);
        in.memNumFormat = bits(w1, 28, 2);
        in.memFormatComp = bits(w1, 30, 1);
        in.memArrayBase = bits(w2, 0, 13);
        break;
      case 3: case 4: case 6: case 15: case 16: case 17: case 18: case 19: case 20: case 24: case 25: case 27:
        in.srcGpr = bits(w0, 16, 7);
        dest();
        in.resourceId = bits(w0, 8, 8);
        in.samplerId = bits(w2, 15, 5);
        sources();
        for (u32 i = 0; i < 3; i++) {
          s32 v = bits(w2, 5 * i, 5);
          // Offsets are five-bit two's complement: 15 stays 15, 16 becomes -16 and 31 becomes -1.
          in.offset[i] = static_cast<s8>(v >= 16 ? v - 32 : v);
        }
        // The stored bit is set for normalised coordinates, so it is inverted here.
        for (u32 i = 0; i < 4; i++) in.unnormalized[i] = bits(w1, 28 + i, 1) == 0;
        break;
      case 7: case 8:
        in.srcGpr = bits(w0, 16, 7);
        dest();
        sources();
        break;
      case 11: case 12:
        in.srcGpr = bits(w0, 16, 7);
        in.resourceId = bits(w0, 8, 8);
        in.samplerId = bits(w2, 15, 5);
        sources();
        // These opcodes write no register, and this value marks the missing destination.
        in.dstGpr = 0xFFFFFFFF;
        break;
      case 14:
        in.srcGpr = bits(w0, 16, 7);
        dest();
        in.resourceId = bits(w0, 8, 8);
        in.samplerId = bits(w2, 15, 5);
        sources();
        break;
      default:
        lib_bridge::log_formatted(0, "Unsupported tex instruction {}", in.opcode);
        ctx->refuse(fmt::format("the unsupported fetch instruction {} in the fetch clause at CF slot {}, instruction {}", in.opcode,
                                clause->cfIndex, k));
        return false;
    }
    clause->texInstructions.push_back(in);
  }
  return true;
}

void LatteShaderTranslator_ParseClausesOfList(LatteShaderContext* ctx, const u32* program,
                                              std::vector<LatteCFInstruction>& list) {
  // The parsed instructions keep a pointer to their clause record. The list must not grow or be
  // copied elsewhere afterwards, or those pointers dangle.
  for (auto& cf : list) {
    if (LatteCF_IsALU(cf.type))
      LatteShaderTranslator_ParseALUClause(ctx, &cf, program);
    else if (cf.type == CF_TEX)
      LatteShaderTranslator_ParseTEXClause(ctx, &cf, program);
  }
}

// Runs after the whole control-flow program and its subroutines are decoded, when the lists have
// reached their final size.
void LatteShaderTranslator_ParseClauses(LatteShaderContext* ctx, const u32* program) {
  LatteShaderTranslator_ParseClausesOfList(ctx, program, ctx->cfInstructions);
  for (auto& sub : ctx->subroutines) LatteShaderTranslator_ParseClausesOfList(ctx, program, sub.instructions);
}
