// Usage analysis: which GPRs, uniforms, textures, exports, stream-out and ring writes and
// how much flow control a shader has, then its binding numbers, attribute locations and GPR
// typing. Subroutine bodies are analysed too (they are inlined into the text), each with
// stack depths of its own counted from 0.
#include <algorithm>

#include "host/lib_support.h"
#include "latte/render_targets.h"
#include "latte/texture_binding.h"
#include "shaders/context.h"
#include "shaders/ps_input_table.h"

namespace {
u32 texture_resource_base(u32 shaderType) {
  // Each texture unit takes seven consecutive registers from this base, so unit 2 of a pixel
  // shader (type 1) starts at 0xE000 + 14 = 0xE00E. Type 0 is the vertex stage, and anything else
  // gets the geometry base.
  return shaderType == 1 ? 0xE000 : shaderType == 0 ? 0xE460 : 0xE930;
}

void mark_gpr(LatteShaderContext* ctx, u32 gpr) {
  // Selectors of 128 and above name constants or other operands, so they are dropped here and
  // callers may pass them unfiltered.
  if (gpr < 128) ctx->usedGPRMask.set(gpr);
}

void check_index_mode(LatteShaderContext* ctx, u32 indexMode) {
  // Modes 4-7 address through the loop index or globally; there is no register text for them.
  if (indexMode > 3) {
    // The scan carries on after this failure, so usage is still recorded for the rest of the
    // clause.
    lib_bridge::log_formatted(0, "Shader {:016x} uses unsupported relative index mode {}", ctx->shaderBaseHash, indexMode);
    ctx->fail();
  }
}

void add_remap_entry(LatteShaderContext* ctx, u8 kind, u8 buffer, u32 index) {
  auto& list = ctx->shader->remappedUniforms;
  // Entries are unique, and kind 1 (uniform registers) ignores the buffer because registers belong
  // to none.
  for (const auto& e : list)
    if (e.kind == kind && e.index == index && (kind == 1 || e.bufferIndex == buffer)) return;
  // The last field is the list size before the push, so entries number themselves 0, 1, 2 in order
  // of first use. If buffer 2 index 5 comes first and register 5 next, they get slots 0 and 1, and
  // a repeat of either adds nothing.
  list.push_back({kind, kind == 1 ? u8(0) : buffer, index, static_cast<u32>(list.size())});
}

bool is_pred_set(const LatteALUInstruction& in) {
  // OP3 instructions number their opcodes separately, so the same value there means another
  // operation and must be excluded first.
  return !in.isOP3 && ((in.opcode >= 0x20 && in.opcode <= 0x23) || (in.opcode >= 0x42 && in.opcode <= 0x45));
}

// Per-instruction predication: a PRED_SET with UPDATE_PRED sets the pixel's predicate for the
// groups after its own in the same clause. Forms with no single per-pixel meaning are refused
// rather than translated into something else.
void check_predication(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  auto& list = cf->aluInstructions;
  bool predicateSet = false;  // by an earlier group of this clause
  for (size_t i = 0; i < list.size();) {
    // A group is a run of neighbouring entries with equal groupIndex; [i, end) covers one group
    // per pass of the outer loop.
    size_t end = i;
    while (end < list.size() && list[end].groupIndex == list[i].groupIndex) end++;
    u32 updates = 0;
    const char* problem = nullptr;
    for (size_t k = i; k < end && !problem; k++) {
      const LatteALUInstruction& in = list[k];
      bool updatesPredicate = is_pred_set(in) && in.updatePredicate;
      if (in.predSel || updatesPredicate) ctx->usesPredicate = 1;
      if (in.predSel == 1)
        problem = "an instruction with the reserved predicate select 1";
      else if (in.predSel && is_pred_set(in) && (in.updatePredicate || in.updateExecuteMask))
        problem = "a predicated instruction that sets the predicate or the execute mask";
      else if (in.predSel && !predicateSet)
        problem = "a predicated instruction before its clause sets the predicate";
      else if (updatesPredicate && ++updates > 1)
        problem = "two predicate updates in one instruction group";
      else if (!in.isOP3 && in.opcode >= 0x50 && in.opcode <= 0x52 && k + 3 < list.size())
        for (size_t j = k + 1; j <= k + 3; j++)
          if (list[j].predSel != in.predSel) problem = "a reduction whose slots have different predicates";
    }
    if (problem) {
      lib_bridge::log_formatted(0, "Shader {:016x} is refused: {} (ALU clause at slot {}, group {})", ctx->shaderBaseHash,
                                problem, cf->cfIndex, list[i].groupIndex);
      ctx->fail();
      return;
    }
    // Set after the whole group has been checked, so an instruction predicated in the same group
    // as the first update is refused. With the update in group 0, predicated instructions are
    // accepted from group 1 on.
    if (updates) predicateSet = true;
    i = end;
  }
}

void scan_alu_clause(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  check_predication(ctx, cf);
  // These clause types also push, pop, break or switch the execute mask, so they count as flow
  // control even if the program has no separate flow instruction.
  switch (cf->type) {
    case CF_ALU_PUSH_BEFORE: case CF_ALU_POP_AFTER: case CF_ALU_POP2_AFTER: case CF_ALU_BREAK: case CF_ALU_ELSE_AFTER:
      ctx->hasFlowControl = 1;
      break;
  }
  for (auto& in : cf->aluInstructions) {
    // A no-op has no real operands or destination, and scanning it would mark registers that
    // nothing uses.
    if (!in.isOP3 && in.opcode == 26) continue;
    if (!in.isOP3 && in.opcode == 82) ctx->usesCubeInstruction = 1;
    if (LatteShaderAnalysis_IsIntegerInstruction(&in)) ctx->usesIntegerValues = 1;
    for (const auto& src : in.src) {
      u32 sel = src.sel;
      // This value stands for an operand slot that the instruction does not have.
      if (sel == 0xFFFFFFFF) continue;
      // Selectors 192 to 255 are left out because they are neither registers nor uniforms, so a
      // relative flag on them addresses nothing.
      if (src.rel && (sel < 192 || sel >= 256)) check_index_mode(ctx, in.indexMode);
      if (sel >= 256 && sel < 512) {
        if (!src.rel) {
          // Selector 256 + n is uniform register n, so 260 records register 4.
          add_remap_entry(ctx, 1, 0, sel - 256);
          ctx->usesUniformRegisters = 1;
          ctx->highestUniformRegister = std::max<s32>(ctx->highestUniformRegister, sel - 256);
        } else {
          // A relative read can reach any register, so it gets no remap entry of its own;
          // LatteShaderAnalysis_Run picks a mode above 1 for it instead.
          ctx->usesRelativeUniformRegisters = 1;
        }
      } else if (sel >= 128 && sel < 192) {
        // Two windows of 32 selectors map onto the clause's two locked constant ranges. Selector
        // 165 with kcacheAddr1 = 32 reads index 165 - 160 + 32 = 37 of kcacheBank1.
        u32 buffer = sel < 160 ? cf->kcacheBank0 : cf->kcacheBank1;
        u32 index = sel < 160 ? sel - 128 + cf->kcacheAddr0 : sel - 160 + cf->kcacheAddr1;
        add_remap_entry(ctx, 0, static_cast<u8>(buffer), index);
        auto& usage = ctx->uniformBufferUsage[buffer];
        // A direct access gives an exact upper bound for the buffer's size, while a relative one
        // gives none, so it sets a separate flag that later forces mode 3 and the full size.
        if (!src.rel) {
          usage.accessed = 1;
          usage.highestIndex = std::max<s32>(usage.highestIndex, index);
        } else {
          usage.accessedIndexed = 1;
        }
      } else if (sel < 128) {
        // For a relative read this marks the base register alone; the input registers it may reach
        // are marked later in LatteShaderAnalysis_Run.
        mark_gpr(ctx, sel);
        if (src.rel) ctx->usesRelativeGPRRead = 1;
      }
    }
    if (in.destRel) {
      ctx->usesRelativeGPRWrite = 1;
      check_index_mode(ctx, in.indexMode);
    }
    mark_gpr(ctx, in.destGpr);
  }
}

void scan_tex_clause(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  LatteTranslatedShader* shader = ctx->shader;
  for (auto& in : cf->texInstructions) {
    u32 unit = in.resourceId;
    switch (in.opcode) {
      case 0:
        // Buffer resources 128 to 143 are uniform buffers 0 to 15. The fetch address comes from a
        // register, so the access counts as indexed. Resource 159 is accepted in a geometry
        // program without any uniform usage.
        if (unit >= 128 && unit <= 143) {
          ctx->uniformBufferUsage[unit - 128].accessedIndexed = 1;
        } else if (!(ctx->shaderType == 2 && unit == 159)) {
          lib_bridge::log_formatted(0, "Shader {:016x} fetches from unsupported buffer {}", ctx->shaderBaseHash, unit);
          ctx->fail();
        }
        break;
      case 2:
        break;
      case 3: case 15: case 16: case 17: case 18: case 19: case 20: case 24: case 25: case 27:
        // Units above 17 leave before the mask and the per-unit arrays are touched, since the
        // later loops cover units 0 to 17.
        if (unit > 17) {
          lib_bridge::log_formatted(0, "Shader {:16x} has out of bounds texture access (texture {})", ctx->shaderBaseHash, unit);
          continue;
        }
        ctx->output->textureUnitMask |= 1u << unit;
        shader->textureUnitSampler[unit] = static_cast<u16>(in.samplerId);
        if (in.opcode == 24 || in.opcode == 25 || in.opcode == 27) shader->textureUnitDepthCompare[unit] = 1;
        // Every lookup with an unnormalised position axis scales it by the unit's texture scale.
        if (in.opcode == 3 || in.unnormalized[0] || in.unnormalized[1] || in.unnormalized[2])
          ctx->unnormalizedTextureMask |= 1u << unit;
        break;
      case 4: case 6:
        if (unit > 17) {
          lib_bridge::log_formatted(0, "Shader {:016x} queries texture unit {}", ctx->shaderBaseHash, unit);
          ctx->fail();
          continue;
        }
        ctx->output->textureUnitMask |= 1u << unit;
        break;
      // The gradient setters name no texture to bind, so no unit is recorded, but their registers
      // are still marked below.
      case 11: case 12:
        ctx->usesTextureGradients = 1;
        break;
    }
    // Opcodes that the switch does not list reach this point too, so their registers are declared
    // as well.
    if (in.dstGpr < 128) mark_gpr(ctx, in.dstGpr);
    mark_gpr(ctx, in.srcGpr);
  }
}

void scan_export(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  LatteTranslatedShader* shader = ctx->shader;
  if (ctx->shaderType == 0) {
    // burstCount is the number of extra exports after the first. A parameter export with arrayBase
    // 2 and burstCount 1 sets bits 2 and 3, which is 0xC.
    if (cf->exportType == 1 && cf->arrayBase == 61) ctx->exportsPointSize = 1;
    if (cf->exportType == 2 && cf->arrayBase < 32)
      for (u32 i = cf->arrayBase; i <= cf->arrayBase + cf->burstCount && i < 32; i++) shader->parameterExportMask |= 1u << i;
  } else if (ctx->shaderType == 1 && cf->exportType == 0) {
    if (cf->arrayBase < 8) {
      for (u32 i = 0; i <= cf->burstCount; i++) {
        // Colour exports are numbered over the enabled targets, so the target has to be looked up.
        // An export beyond the last enabled target returns -1 and adds no bit.
        s32 target = LatteShaderAnalysis_GetColorTargetForExport(ctx, cf->arrayBase + i);
        if (target >= 0) shader->pixelColorOutputMask |= 1u << target;
      }
    } else if (cf->arrayBase == 61) {
      shader->writesDepth = 1;
    }
  }
  // The last register read is the source plus burstCount: 126 with a burst of 1 ends at 127 and
  // passes, with a burst of 2 it is refused. Without this, mark_gpr would silently drop the excess
  // register.
  if (cf->exportSourceGPR + cf->burstCount >= 128)
    return ctx->refuse(fmt::format("an export at CF slot {} that reads past the last register", cf->cfIndex));
  for (u32 i = 0; i <= cf->burstCount; i++) mark_gpr(ctx, cf->exportSourceGPR + i);
}

void scan_list(LatteShaderContext* ctx, std::vector<LatteCFInstruction>& list) {
  LatteTranslatorOutput* out = ctx->output;
  for (auto& cf : list) {
    switch (cf.type) {
      case CF_TEX: scan_tex_clause(ctx, &cf); break;
      case CF_LOOP_END: case CF_LOOP_START_DX10: case CF_LOOP_START_NO_AL: case CF_LOOP_BREAK:
        ctx->hasFlowControl = 1;
        ctx->hasLoops = 1;
        // A loop start's count goes into the text, so the shader's key holds its constant.
        if (cf.type != CF_LOOP_END && cf.type != CF_LOOP_BREAK) ctx->shader->loopConstantMask |= 1u << (cf.cfConst & 31);
        break;
      case CF_ELSE: case CF_POP: case CF_CALL: ctx->hasFlowControl = 1; break;
      case CF_EMIT_VERTEX: ctx->emitVertexCount++; break;
      case CF_MEM_STREAM0: case CF_MEM_STREAM1: {
        ctx->hasStreamoutWrites = 1;
        out->streamoutBufferMask |= 1u << (cf.type - CF_MEM_STREAM0);
        static constexpr u32 kStride[4] = {0xA2B5, 0xA2B9, 0xA2BD, 0xA2C1};
        // The registers hold strides in 32-bit words and the output wants bytes. All four are
        // written at each stream write, which just repeats the same values.
        for (u32 b = 0; b < 4; b++) out->streamoutBufferStride[b] = ctx->reg(kStride[b]) * 4;
        mark_gpr(ctx, cf.exportSourceGPR);  // the store reads it, so it must be declared
        break;
      }
      case CF_MEM_RING:
        // Ring offsets count 32-bit words and each burst step writes four. With arrayBase 8 and
        // burstCount 1 the words 8 to 15 are written, so (8 + 4 + 4) / 4 = 4 parameters. The
        // maximum over all ring writes is kept.
        ctx->shader->ringParameterCount =
            std::max(ctx->shader->ringParameterCount, (cf.arrayBase + 4 * cf.burstCount + 4) / 4);
        if (cf.exportSourceGPR + cf.burstCount >= 128)
          return ctx->refuse(fmt::format("a ring write at CF slot {} that reads past the last register", cf.cfIndex));
        for (u32 i = 0; i <= cf.burstCount; i++) mark_gpr(ctx, cf.exportSourceGPR + i);
        break;
      case CF_EXPORT: case CF_EXPORT_DONE: scan_export(ctx, &cf); break;
      default:
        // Types that are neither listed above nor ALU clauses add no usage.
        if (LatteCF_IsALU(cf.type)) scan_alu_clause(ctx, &cf);
    }
  }
}

// Forms whose text could not compile: loop markers that do not pair up within one list (a
// body is inlined at its call, so it pairs its own), a break outside every loop, a vertex
// emitted outside a geometry program, a ring write with no ring to write.
void check_structure(LatteShaderContext* ctx, const std::vector<LatteCFInstruction>& list) {
  u32 loops = 0;
  for (const auto& cf : list) {
    // An error recorded by the scan or by an earlier list ends the check, so one broken program
    // does not yield a chain of follow-up refusals.
    if (ctx->shader->hasError) return;
    switch (cf.type) {
      case CF_LOOP_START_DX10: case CF_LOOP_START_NO_AL: loops++; break;
      case CF_LOOP_END:
        // Checked before the decrement because loops is unsigned and would wrap from 0 to a huge
        // count, which would then let later breaks pass.
        if (loops == 0) return ctx->refuse(fmt::format("a LOOP_END without its loop start at CF slot {}", cf.cfIndex));
        loops--;
        break;
      case CF_LOOP_BREAK: case CF_ALU_BREAK:
        if (loops == 0) return ctx->refuse(fmt::format("a loop break outside a loop at CF slot {}", cf.cfIndex));
        break;
      case CF_EMIT_VERTEX:
        if (ctx->shaderType != 2) return ctx->refuse(fmt::format("an EMIT_VERTEX outside a geometry program at CF slot {}", cf.cfIndex));
        break;
      case CF_EXPORT: case CF_EXPORT_DONE:
        // With a geometry program the vertex program's parameters go through the ring.
        if (ctx->shaderType == 0 && cf.exportType == 2 && ctx->options->useGeometryShader == 1)
          return ctx->refuse(fmt::format("a parameter export in a vertex program followed by a geometry program at CF slot {}", cf.cfIndex));
        break;
      case CF_MEM_STREAM0: case CF_MEM_STREAM1:
        // With a geometry program the copy program streams out; the vertex program's buffer
        // bases are not declared.
        if (ctx->shaderType == 0 && ctx->options->useGeometryShader == 1 && ctx->options->streamoutUsesStorageBuffer == 1)
          return ctx->refuse(fmt::format("a stream-out write in a vertex program followed by a geometry program at CF slot {}", cf.cfIndex));
        break;
      case CF_MEM_RING:
        if (ctx->shaderType == 0 && ctx->options->useGeometryShader != 1)
          return ctx->refuse(fmt::format("a ring write without a geometry program at CF slot {}", cf.cfIndex));
        if (ctx->shaderType == 1) return ctx->refuse(fmt::format("a ring write in a pixel program at CF slot {}", cf.cfIndex));
        break;
    }
  }
  // Two starts with one LOOP_END leave a count of 1 here, which would be an unclosed block in the
  // text.
  if (loops) ctx->refuse(fmt::format("{} loop start(s) without a LOOP_END", loops));
}

// Stack depths of one list from 0; returns the highest.
s32 assign_stack_depths(std::vector<LatteCFInstruction>& list) {
  s32 depth = 0, highest = 0;
  for (auto& cf : list) {
    switch (cf.type) {
      // A push records the depth after it, and the pops below record the depth before they take
      // effect. PUSH_BEFORE, POP_AFTER, then another clause therefore get 1, 1 and 0.
      case CF_ALU_PUSH_BEFORE:
        depth++;
        highest = std::max(highest, depth);
        cf.stackDepth = depth;
        break;
      case CF_ALU_POP_AFTER: cf.stackDepth = depth; depth -= 1; break;
      case CF_ALU_POP2_AFTER: cf.stackDepth = depth; depth -= 2; break;
      case CF_POP: cf.stackDepth = depth; depth -= static_cast<s32>(cf.popCount); break;
      default: cf.stackDepth = depth;
    }
  }
  return highest;
}

// A pop below level 0 would index the mask arrays at -1.
bool depths_in_range(const std::vector<LatteCFInstruction>& list) {
  for (const auto& cf : list) {
    // Works out the lowest level the instruction touches from its recorded depth, so
    // assign_stack_depths must have run on this list. A POP with popCount 2 at depth 1 gives -1
    // and fails.
    s32 lowest = cf.stackDepth;
    if (cf.type == CF_ALU_POP_AFTER) lowest = cf.stackDepth - 1;
    if (cf.type == CF_ALU_POP2_AFTER) lowest = cf.stackDepth - 2;
    if (cf.type == CF_POP) lowest = cf.stackDepth - static_cast<s32>(cf.popCount);
    // The level below the push is used as well. A push that starts from -1 records depth 0, which
    // looks valid by itself, and is caught by this subtraction.
    if (cf.type == CF_ALU_PUSH_BEFORE) lowest = cf.stackDepth - 1;
    if (lowest < 0 || cf.stackDepth < 0) return false;
  }
  return true;
}

// Matches the shader's base hash against a fixed list; a hit makes LatteShaderAnalysis_Run set
// usesFragCoord even if the input table shows no such use.
bool is_fragcoord_hash(u64 hash) {
  static constexpr u64 kHashes[] = {
      0x21E6BC9B0CDBE8D7, 0x37040A485A29D54E, 0x37A4EC1A7DBC7391, 0x50E29E8929CEA348, 0x572A6CFA3943923D,
      0x59DF1C7E1806366C, 0x6EA8B1AA69C0B6F7, 0x88133EE405EAAE28, 0x95A5A89D62998E0D, 0x998A9F67E353657B,
      0x9F6ADB9A651F84B9, 0xA5E9D150276A805C, 0xA7F4801A8D29E333, 0xBE99D80628D31127, 0xC14019840473FF86,
      0xC612390D4C70F430, 0xCB0E6E8CBEC4502A, 0xE334517825FDD599, 0xE39A2A718BC419FE, 0xFDF33C607CD1D737,
      0xFF71DCD2AD4DEFDC};
  return std::find(std::begin(kHashes), std::end(kHashes), hash) != std::end(kHashes);
}

// Calls f for each attribute of the main groups and then of the other groups. A null fetch shader
// means no calls, so callers need no check.
template <typename F>
void for_each_attribute(const LatteVertexFetch* fetch, F&& f) {
  if (!fetch) return;
  for (const auto* groups : {&fetch->mainGroups, &fetch->otherGroups})
    for (const auto& group : *groups)
      for (s32 i = 0; i < group.attributeCount; i++) f(group.attributes[i]);
}

void compute_needs_uf_block(LatteShaderContext* ctx) {
  // The answer depends on uniformMode, the point size flags, usesFragCoord and
  // useStorageBufferStreamout, so all of them must be final before this call. Modes 0 and 3 ask
  // for no block by themselves.
  u8 mode = ctx->shader->uniformMode;
  bool needs = mode == 1 || mode == 2;
  if (ctx->shaderType == 2) needs = true;
  if (ctx->shaderType == 0) {
    // Bits 0, 2 and 4 must all be set to avoid the block; a register value of 0x05 lacks bit 4 and
    // requires it.
    if ((ctx->reg(0xA206) & 0x15) != 0x15) needs = true;
    // The shader must write a point size but does not export one itself, so the value has to come
    // from the block.
    if (ctx->writesPointSize && !ctx->exportsPointSize) needs = true;
    if (ctx->useStorageBufferStreamout && ctx->options->useGeometryShader == 0) needs = true;
  }
  if (ctx->shaderType == 1 && ((ctx->reg(0xA104) & 8) || ctx->usesFragCoord)) needs = true;
  ctx->needsUfBlock = needs;
}

void assign_bindings(LatteShaderContext* ctx) {
  LatteTranslatorOutput* out = ctx->output;
  LatteShaderResourceMapping& gl = out->resourceMapping[0];
  LatteShaderResourceMapping& vk = out->resourceMapping[1];
  // OpenGL numbers are fixed ranges per stage, while Vulkan numbers are handed out consecutively
  // from nextBindingVk. A vertex shader using units 1 and 4, with the counter at 0, gets 33 and 36
  // in OpenGL and 0 and 1 in Vulkan.
  u32 glTextureBase = ctx->shaderType == 0 ? 32 : ctx->shaderType == 1 ? 0 : 64;
  for (u32 u = 0; u < 18; u++)
    if (out->textureUnitMask & (1u << u)) gl.textureBinding[u] = static_cast<u8>(glTextureBase + u);
  vk.firstTextureBinding = static_cast<u8>(ctx->nextBindingVk);
  for (u32 u = 0; u < 18; u++) {
    if (!(out->textureUnitMask & (1u << u))) continue;
    vk.textureBinding[u] = static_cast<u8>(ctx->nextBindingVk++);
    vk.textureUnitOrder[vk.textureCount++] = static_cast<u8>(u);
  }
  // The first binding was noted before it was known whether any texture exists, so it is withdrawn
  // here if none took it.
  if (vk.textureCount == 0) vk.firstTextureBinding = 0xFF;

  compute_needs_uf_block(ctx);
  // Comes after compute_needs_uf_block, which assigns needsUfBlock outright and would overwrite an
  // earlier value. The block carries the texture scale that unnormalised lookups need.
  if (ctx->unnormalizedTextureMask) ctx->needsUfBlock = 1;
  // A pixel shader gives up one number even without the block, so its uniform buffer bindings do
  // not shift with needsUfBlock.
  if (ctx->needsUfBlock)
    vk.uniformBlockBinding = static_cast<u8>(ctx->nextBindingVk++);
  else if (ctx->shaderType == 1)
    ctx->nextBindingVk++;
  // In the other modes no uniform buffer gets a binding. In mode 3 unused buffers are skipped:
  // Vulkan packs the rest, while OpenGL keeps the index, so buffer 3 of a pixel shader is 32 + 3 =
  // 35.
  if (ctx->shader->uniformMode == 3) {
    u32 glBufferBase = ctx->shaderType == 0 ? 0 : ctx->shaderType == 1 ? 32 : 64;
    for (u32 k = 0; k < 16; k++) {
      if (!ctx->uniformBufferUsage[k].accessed && !ctx->uniformBufferUsage[k].accessedIndexed) continue;
      vk.uniformBufferBinding[k] = static_cast<u8>(ctx->nextBindingVk++);
      gl.uniformBufferBinding[k] = static_cast<u8>(glBufferBase + k);
    }
  }
  if (ctx->useStorageBufferStreamout) vk.storageBufferBinding = static_cast<u8>(ctx->nextBindingVk++);

  if (ctx->shaderType == 0) {
    // Locations are packed in ascending order of semantic id and shared by both mappings: ids 3
    // and 7 get locations 0 and 1. Ids without an attribute keep their previous entry.
    u32 location = 0;
    for (u32 id = 0; id < 256; id++) {
      if (!ctx->usedAttributeSemantics.test(id)) continue;
      gl.attributeLocation[id] = vk.attributeLocation[id] = static_cast<u8>(location++);
    }
  }
}
}  // namespace

bool LatteShaderAnalysis_IsIntegerInstruction(const LatteALUInstruction* in) {
  u32 op = in->opcode;
  // The two instruction forms number their opcodes independently, so each needs its own ranges.
  if (in->isOP3) return op >= 28 && op <= 30;
  return (op >= 12 && op <= 15) || op == 22 || op == 24 || (op >= 48 && op <= 63) || (op >= 66 && op <= 71) || op == 73 ||
         (op >= 107 && op <= 109) || (op >= 112 && op <= 115) || op == 117 || op == 121;
}

s32 LatteShaderAnalysis_GetColorTargetForExport(LatteShaderContext* ctx, u32 exportIndex) {
  // Each target owns four bits of the mask, and a target with all four clear takes no export. With
  // mask 0xF0F, targets 0 and 2 are enabled, so export 1 goes to target 2 and export 2 returns -1.
  u32 mask = ctx->reg(0xA08F);
  u32 seen = 0;
  for (u32 t = 0; t < 8; t++) {
    if (((mask >> (4 * t)) & 0xF) == 0) continue;
    if (seen == exportIndex) return static_cast<s32>(t);
    seen++;
  }
  return -1;
}

void LatteShaderAnalysis_Run(LatteShaderContext* ctx) {
  LatteTranslatedShader* shader = ctx->shader;
  LatteTranslatorOutput* out = ctx->output;
  ctx->isPointPrimitive = ctx->reg(0x2256) == 1;
  ctx->streamoutEnabled = ctx->reg(0xA2AC) != 0;
  // A vertex shader followed by a geometry shader matches neither branch, as the point size is
  // then decided by the geometry stage.
  if (ctx->shaderType == 2)
    ctx->writesPointSize = ctx->reg(0xA29B) == 0;
  else if (ctx->shaderType == 0 && ctx->options->useGeometryShader == 0)
    ctx->writesPointSize = ctx->isPointPrimitive;
  // Zero is the starting point for the maxima taken during the scan. It also means index 0, so the
  // accessed flags tell whether anything was read at all.
  ctx->highestUniformRegister = 0;
  for (auto& usage : ctx->uniformBufferUsage) usage.highestIndex = 0;

  for_each_attribute(ctx->fetchShader, [&](const LatteVertexFetchAttrib& a) {
    // Semantic id 255 marks an attribute without a semantic, which must not receive a location.
    if (a.semanticId != 255) ctx->usedAttributeSemantics.set(a.semanticId);
  });

  // All lists, subroutines included, must be scanned before the uniform mode, buffer sizes and
  // bindings are derived, because those depend on the combined usage.
  scan_list(ctx, ctx->cfInstructions);
  for (auto& sub : ctx->subroutines) scan_list(ctx, sub.instructions);
  check_structure(ctx, ctx->cfInstructions);
  for (auto& sub : ctx->subroutines) check_structure(ctx, sub.instructions);

  bool indexed = false, accessed = false;
  for (const auto& usage : ctx->uniformBufferUsage) {
    indexed |= usage.accessedIndexed != 0;
    accessed |= usage.accessed != 0;
  }
  // The most demanding access decides for the whole shader: an indexed buffer gives 3, relative
  // registers give 2, direct buffer or register reads give 1, and no uniforms give 0. A shader
  // with both relative registers and an indexed buffer gets 3.
  if (indexed)
    shader->uniformMode = 3;
  else if (accessed || ctx->usesRelativeUniformRegisters)
    shader->uniformMode = 1 + ctx->usesRelativeUniformRegisters;
  else
    shader->uniformMode = ctx->usesUniformRegisters;

  for (u32 k = 0; k < 16; k++) {
    const auto& usage = ctx->uniformBufferUsage[k];
    if (!usage.accessed && !usage.accessedIndexed) continue;
    u32 size;
    // A fixed count for this shader takes precedence over what the scan found. Otherwise an
    // indexed buffer gets 0x1000 entries, and a directly read one gets its highest index plus one.
    if (u32 fixed = LatteShader_FixedUniformCount(ctx->shaderBaseHash))
      size = fixed * 0x1000;
    else if (usage.accessedIndexed)
      size = 0x1000000;
    else
      size = (std::max(usage.highestIndex, 0) + 1) * 0x1000;
    // The size is a multiple of 0x1000, which leaves the low 12 bits for the buffer index. Buffer
    // 2 with highest index 4 is stored as 0x5002.
    shader->uniformBufferList[shader->uniformBufferCount++] = size + k;
  }

  u32 resourceBase = texture_resource_base(ctx->shaderType);
  for (u32 u = 0; u < 18; u++) {
    // 0xFF means that no colour target matches; the pixel shader pass below replaces it where one
    // does. The same value in textureUnitDim marks an unused unit.
    shader->textureUnitRenderTarget[u] = 0xFF;
    if (!(out->textureUnitMask & (1u << u))) {
      shader->textureUnitDim[u] = 0xFF;
      continue;
    }
    const u32* resource = ctx->gpuRegisters + resourceBase + 7 * u;
    shader->textureUnitDim[u] = resource[0] & 7;
    if (shader->textureUnitDim[u] == 3) ctx->usesCubeTextures = 1;
    shader->textureUnitIsInteger[u] = ((resource[4] >> 8) & 3) == 1;
    shader->textureUnitList[shader->textureUnitCount++] = static_cast<u8>(u);
  }
  shader->textureUnitMask = out->textureUnitMask;

  if (ctx->shaderType == 1) {
    struct Target {
      u32 index, address, format, tileMode;
    };
    Target targets[8];
    u32 targetCount = 0;
    // Finds textures that are also bound as colour targets of this draw. It has to follow the
    // scan, which fills the shader's colour output mask, and the loop above, which builds
    // textureUnitList.
    u8 active = LatteTargets_GetActiveColorBufferMask(shader, ctx->gpuRegisters);
    for (u32 j = 0; j < 8; j++)
      if (active & (1u << j))
        targets[targetCount++] = {j, ctx->reg(0xA010 + j) & ~0xFFu, LatteTargets_GetColorBufferFormat(j),
                                  (ctx->reg(0xA028 + j) >> 8) & 0xF};
    for (u32 i = 0; i < shader->textureUnitCount; i++) {
      u32 u = shader->textureUnitList[i];
      const u32* resource = ctx->gpuRegisters + resourceBase + 7 * u;
      // The resource holds the address in units of 256 bytes. Shifting it gives the same form as
      // the target addresses, whose low 8 bits are masked off, so the two compare directly.
      u32 address = resource[2] << 8;
      if (address == 0 || shader->textureUnitDim[u] != 1 || (resource[5] & 0xF) != 0) continue;
      u32 format = LatteTexture_GetFormatFromResource(resource[1], resource[4]);
      u32 tileMode = (resource[0] >> 3) & 0xF;
      for (u32 t = 0; t < targetCount; t++) {
        // Address, format and tile mode must all agree, and the first hit wins, so the target with
        // the lowest index is taken.
        if (targets[t].address == address && targets[t].format == format && targets[t].tileMode == tileMode) {
          shader->textureUnitRenderTarget[u] = static_cast<u8>(targets[t].index);
          break;
        }
      }
    }
  }

  // With a geometry shader the stream-out writes sit in its copy shader, so the scan of this
  // program cannot have found them.
  if (ctx->shaderType == 2 && ctx->copyShader && !ctx->copyShader->streamoutWrites.empty()) {
    ctx->hasStreamoutWrites = 1;
    ctx->streamoutEnabled = ctx->reg(0xA2AC) != 0;
    for (const auto& write : ctx->copyShader->streamoutWrites) {
      u32 b = write.bufferIndex, m = write.componentMask;
      out->streamoutBufferMask |= 1u << b;
      // The highest component written sets the end of the write, in bytes. With arrayBase 2 and
      // mask 0x3 it ends at 4 * 2 + 8 = 16, and the stride grows to the largest such end per
      // buffer.
      u32 s = (m & 8) ? 16 : (m & 4) ? 12 : (m & 2) ? 8 : (m & 1) ? 4 : 0;
      out->streamoutBufferStride[b] = std::max(out->streamoutBufferStride[b], 4 * write.arrayBase + s);
    }
  }

  const LatteShaderPSInputTable* psInputs = LatteShader_GetPSInputTable();
  u32 psInputCount = std::min<u32>(psInputs->count, 32);
  // A relative read may land on any input register, even one that no instruction names, so all
  // registers that receive inputs are marked. Otherwise their values would be missing at run time.
  if (ctx->usesRelativeGPRRead) {
    if (ctx->shaderType == 0) {
      for_each_attribute(ctx->fetchShader, [&](const LatteVertexFetchAttrib& a) {
        // The attribute whose semantic sits in slot n is loaded into register n + 1; the first
        // matching slot is taken.
        for (u32 n = 0; n < 32; n++)
          if (ctx->reg(0xA0E0 + n) == a.semanticId) {
            mark_gpr(ctx, n + 1);
            break;
          }
      });
    } else if (ctx->shaderType == 1) {
      for (u32 i = 0; i < psInputCount; i++) mark_gpr(ctx, i);
    }
  }

  if (ctx->shaderType == 1) {
    // Input i arrives in register i, so the position input counts as used if that register is used
    // or if relative reads could reach it. This must precede assign_bindings, where usesFragCoord
    // can require the uniform block.
    for (u32 i = 0; i < psInputCount; i++)
      if ((ctx->usedGPRMask.test(i) || ctx->usesRelativeGPRRead) && psInputs->import[i].semanticId == 0x40000000)
        ctx->usesFragCoord = 1;
    if (is_fragcoord_hash(ctx->shaderBaseHash)) ctx->usesFragCoord = 1;
  }

  ctx->cfStackDepth = assign_stack_depths(ctx->cfInstructions);
  bool depthsOk = depths_in_range(ctx->cfInstructions);
  for (auto& sub : ctx->subroutines) {
    sub.stackDepth = assign_stack_depths(sub.instructions);
    depthsOk &= depths_in_range(sub.instructions);
  }
  if (!depthsOk) {
    lib_bridge::log_formatted(0, "Shader {:016x} pops more control-flow levels than it pushed", ctx->shaderBaseHash);
    ctx->fail();
  }

  if (ctx->shaderType == 2 && ctx->reg(0xA232) == 0) {
    lib_bridge::log_formatted(0, "Shader {:016x} is a geometry shader with a zero vertex item size", ctx->shaderBaseHash);
    ctx->fail();
  }

  // Set once the stream-out mask is complete, copy shader writes included, and before
  // assign_bindings, which reads it for the storage buffer binding and the uniform block.
  ctx->useStorageBufferStreamout = ctx->options->streamoutUsesStorageBuffer == 1 && out->streamoutBufferMask != 0;
  out->resourceMapping[1].descriptorSet = static_cast<u8>(ctx->shaderType);
  assign_bindings(ctx);
}

void LatteShaderAnalysis_DeriveRegisterTyping(LatteShaderContext* ctx) {
  // One type holds for all registers: a single integer instruction anywhere makes them integers,
  // and otherwise they are floats. It reads flags set by LatteShaderAnalysis_Run, so it must be
  // called after that.
  ctx->defaultRegisterType = ctx->usesIntegerValues ? LATTE_TYPE_INT : LATTE_TYPE_FLOAT;
  ctx->usesIntRegisters = ctx->usesIntegerValues ? 1 : 0;
  ctx->usesFloatRegisters = ctx->usesIntegerValues ? 0 : 1;
  // A relative write needs registers that can be indexed; relative reads alone do not set this.
  ctx->useArrayGPRs = ctx->usesRelativeGPRWrite;
}
