// Exports (colours with the alpha test, depth, position, point size, parameters) and the
// memory writes: stream-out stores and the rings between vertex, geometry and copy shader.
#include <fmt/format.h>

#include "shaders/operands.h"

namespace {
constexpr u8 F = LATTE_TYPE_FLOAT, I = LATTE_TYPE_INT;

// False (and the program refused) for a word past the transform-feedback block of its buffer.
bool streamout_target(LatteShaderContext* ctx, u32 buffer, u32 word) {
  // The storage-buffer form only opens the assignment with an index relative to the buffer's base.
  // The stride test below is for the transform-feedback blocks, which are declared per buffer.
  if (ctx->options->streamoutUsesStorageBuffer == 1) {
    ctx->glslOut->addf("sb_buffer[sbBase{} + {}]", buffer, word);
    return true;
  }
  // The stride is in bytes and the word index in 32-bit words, so a stride of 16 allows words 0 to
  // 3. The buffer number is tested first because it indexes the stride table.
  if (buffer > 3 || word >= ctx->output->streamoutBufferStride[buffer] / 4) {
    ctx->refuse(fmt::format("a stream-out write of word {} past the stride of buffer {}", word, buffer));
    return false;
  }
  ctx->glslOut->addf("sb{}[{}]", buffer, word);
  return true;
}

// Finishes the statement that streamout_target began, so it may only follow a call that returned
// true. The register is converted to an integer, the form in which the words are stored.
void store_channel(LatteShaderContext* ctx, u32 gpr, u32 channel) {
  ShaderTextBuffer* out = ctx->glslOut;
  out->add(" = ");
  LatteShaderEmit_OpenConversion(ctx, ctx->defaultRegisterType, I);
  out->add(LatteShaderEmit_GetRegisterName(ctx, gpr, -1));
  out->add('.');
  out->add("xyzw"[channel]);
  LatteShaderEmit_CloseConversion(ctx, ctx->defaultRegisterType, I);
  out->line(";");
}
}  // namespace

// Writes the export's source as a constructor expression, with offset choosing the register within
// a burst. Ring writes pack just the masked channels: a mask of 0b1010 gives a two-part vector of
// y and w. The other kinds give four parts, following the swizzle.
void LatteShaderTranslator_ExportSourceVector(LatteShaderContext* ctx, LatteCFInstruction* cf, u8 type, u32 offset) {
  ShaderTextBuffer* out = ctx->glslOut;
  u8 list[4];
  u32 c = 0;
  if (cf->type == CF_MEM_RING) {
    for (u32 j = 0; j < 4; j++)
      if (cf->memWriteMask & (1u << j)) list[c++] = static_cast<u8>(j);
  } else {
    for (u32 j = 0; j < 4; j++) list[c++] = cf->exportSwizzle[j];
  }
  // GLSL has no one-part vector type, so a single channel uses the scalar constructor. An empty
  // mask would produce a vector of zero parts, which is why EmitRingWrite returns early on it.
  if (c == 1)
    out->add(type == F ? "float(" : "int(");
  else
    out->addf(fmt::runtime(type == F ? "vec{}(" : "ivec{}("), c);
  for (u32 j = 0; j < c; j++) {
    if (j) out->add(", ");
    u8 s = list[j];
    // Selectors 0 to 3 read a channel and 5 is the constant one. The rest, including the masked 7,
    // become zero so that the vector keeps its four parts.
    if (s <= 3)
      LatteShaderEmit_WriteRegisterAccess(ctx, cf->exportSourceGPR + offset, s, 4, 4, 4, type);
    else if (s == 5)
      out->add(type == F ? "1.0" : "1");
    else
      out->add('0');
  }
  out->add(')');
}

void LatteShaderTranslator_EmitExport(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  ShaderTextBuffer* out = ctx->glslOut;
  out->line("// export");
  if (ctx->shaderType == 1) {
    if (cf->exportType != 0) return;
    if (cf->arrayBase < 8) {
      u32 alpha = ctx->reg(0xA104);
      // burstCount is one less than the number of exports, so 0 still emits one.
      for (u32 i = 0; i <= cf->burstCount; i++) {
        s32 target = LatteShaderAnalysis_GetColorTargetForExport(ctx, cf->arrayBase + i);
        if (target < 0) continue;  // no colour buffer takes this export
        // The alpha test applies to colour target 0 alone and must come before its assignment. Bit
        // 3 enables it and the low three bits pick the comparison: 0xC is enabled with function 4,
        // ">". Function 0 discards outright and function 7 passes, so it emits nothing.
        if (target == 0 && (alpha & 8)) {
          u32 func = alpha & 7;
          static const char* kOps[8] = {"", "<", "==", "<=", ">", "!=", ">=", ""};
          if (func == 0) {
            out->line("discard;");
          } else if (func != 7) {
            out->add("if( ((");
            LatteShaderTranslator_ExportSourceVector(ctx, cf, F, i);
            out->addf(").a {} uf_alphaTestRef) == false) discard;", kOps[func]);
            out->add("\r\n");
          }
        }
        out->addf("passPixelColor{} = ", target);
        LatteShaderTranslator_ExportSourceVector(ctx, cf, F, i);
        out->line(";");
      }
    } else if (cf->arrayBase == 61) {
      out->add("gl_FragDepth = ");
      LatteShaderTranslator_ExportSourceVector(ctx, cf, F, 0);
      out->line(".x;");
    }
    return;
  }
  if (ctx->shaderType != 0) return;
  if (cf->exportType == 1) {
    if (cf->arrayBase == 60) {
      // With bits 0, 2 and 4 all set the position is passed on as exported. Otherwise it is taken
      // as window space and mapped to clip space: with a factor of 2/1280, x = 640 becomes 0 and x
      // = 1280 becomes 1.
      if ((ctx->reg(0xA206) & 0x15) == 0x15) {
        out->add("SET_POSITION(");
        LatteShaderTranslator_ExportSourceVector(ctx, cf, F, 0);
        out->line(");");
      } else {
        // A block of its own: a program may export the position more than once.
        out->line("{");
        out->add("vec4 finalPos = ");
        LatteShaderTranslator_ExportSourceVector(ctx, cf, F, 0);
        out->line(";");
        out->add("finalPos.xy = finalPos.xy * uf_windowSpaceToClipSpaceTransform - vec2(1.0,1.0);");
        out->add("SET_POSITION(finalPos);");
        out->line("");
        out->line("}");
      }
    } else if (cf->arrayBase == 61 && ctx->writesPointSize) {
      out->add("gl_PointSize = (");
      LatteShaderTranslator_ExportSourceVector(ctx, cf, F, 0);
      out->line(").x;");
    }
  } else if (cf->exportType == 2 && cf->arrayBase <= 31) {
    // A burst is cut off at parameter 31: base 30 with a burst count of 3 emits 30 and 31 only.
    for (u32 i = 0; i <= cf->burstCount && cf->arrayBase + i <= 31; i++) {
      u32 id = LatteShaderEmit_GetVSOutputSemantic(ctx->gpuRegisters, cf->arrayBase + i);
      if (id == 255) {
        out->line("// skipped export to semanticId 255");
        continue;
      }
      char mask[5];
      u32 n = 0;
      // Collects the channels that are really exported. Masked ones come out of the source vector
      // as zero, and the same mask on both sides of the assignment drops them, so they keep their
      // earlier value.
      for (u32 j = 0; j < 4; j++)
        if (cf->exportSwizzle[j] != 7) mask[n++] = "xyzw"[j];
      mask[n] = '\0';
      // With every channel masked there is nothing to assign, and GLSL has no empty swizzle.
      if (n == 0) continue;
      if (n == 4) {
        out->addf("passParameterSem{} = ", id);
        LatteShaderTranslator_ExportSourceVector(ctx, cf, F, i);
      } else {
        out->addf("passParameterSem{}.{} = ", id, mask);
        LatteShaderTranslator_ExportSourceVector(ctx, cf, F, i);
        out->addf(".{}", mask);
      }
      out->line(";");
    }
  }
}

void LatteShaderTranslator_EmitStreamoutWrite(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  if (!ctx->streamoutEnabled || ctx->shaderType != 0) return;
  u32 buffer = cf->type == CF_MEM_STREAM1 ? 1 : 0;
  // memArraySize is one less than the number of words. Each set mask bit stores its own word,
  // leaving gaps untouched: base 8 with mask 0b0101 writes words 8 and 10.
  for (u32 i = 0; i < 4 && i <= cf->memArraySize; i++) {
    if (!(cf->memWriteMask & (1u << i))) continue;
    if (!streamout_target(ctx, buffer, cf->arrayBase + i)) return;
    store_channel(ctx, cf->exportSourceGPR, i);
  }
}

void LatteShaderTranslator_EmitRingWrite(LatteShaderContext* ctx, LatteCFInstruction* cf) {
  ShaderTextBuffer* out = ctx->glslOut;
  if (cf->memWriteMask == 0) return;  // a write of no channel has no vector
  // The register holds the ring item size in words, turned into bytes here. Zero is raised to one
  // because the size is used as a divisor below.
  u32 itemSize = ctx->reg(0xA232) * 4;
  if (itemSize == 0) itemSize = 1;
  if (ctx->shaderType == 0) {
    for (u32 i = 0; i <= cf->burstCount; i++) {
      // arrayBase counts words and a parameter holds four, so base 8 with a burst count of 1
      // writes parameters 2 and 3.
      out->addf("v2g.passV2GParameter{}.", i + cf->arrayBase / 4);
      ShaderTextBuffer_AppendMask(out, cf->memWriteMask);
      out->add(" = ");
      LatteShaderTranslator_ExportSourceVector(ctx, cf, I, i);
      out->line(";");
    }
    return;
  }
  if (ctx->shaderType != 2 || !ctx->copyShader) return;
  const LatteCopyShader* copy = ctx->copyShader;
  if (ctx->streamoutEnabled) {
    for (u32 j = 0; j <= cf->burstCount; j++) {
      if (copy->streamoutWrites.empty()) return;
      // The offset is matched in bytes within one ring item, 16 per register. With an item size of
      // 64, base 20 and j = 1 give (16 + 80) % 64 = 32.
      u32 ringOffset = (j * 16 + cf->arrayBase * 4) % itemSize;
      const LatteCopyShaderStreamoutWrite* entry = nullptr;
      for (const auto& w : copy->streamoutWrites)
        if (w.ringOffset == ringOffset) {
          entry = &w;
          break;
        }
      // An offset that the copy shader does not stream out ends the whole burst, not just this
      // register.
      if (!entry) return;
      for (u32 k = 0; k < 4; k++) {
        if (!(cf->memWriteMask & (1u << k))) continue;
        if (!streamout_target(ctx, entry->bufferIndex, entry->arrayBase + k)) return;
        store_channel(ctx, cf->exportSourceGPR + j, k);
      }
    }
    return;
  }
  u32 base = (cf->arrayBase * 4) % itemSize;
  for (u32 j = 0; j <= cf->burstCount; j++) {
    // Each register of the burst advances by the element size, stored as one less than its words:
    // a field of 3 steps by 16 bytes.
    u32 ringOffset = base + (cf->memElemSize + 1) * 4 * j;
    u8 type = 0, index = 0;
    // The copy shader decides what a ring offset means, so the same write becomes a position or a
    // parameter depending on how that shader reads it back.
    if (!LatteCopyShader_FindRingOffset(copy, ringOffset, &type, &index)) return;
    if (type == 1 && index == 60) {
      out->line("{");
      // The defaults matter when the mask is partial: writing only xyz leaves w at 1.
      out->line("vec4 pos = vec4(0.0,0.0,0.0,1.0);");
      out->add("pos.");
      ShaderTextBuffer_AppendMask(out, cf->memWriteMask);
      out->add(" = ");
      LatteShaderTranslator_ExportSourceVector(ctx, cf, F, j);
      out->line(";");
      out->line("SET_POSITION(pos);");
      out->line("}");
    } else if (type == 2 && index < 16) {
      out->addf("passG2PParameter{}.", index);
      ShaderTextBuffer_AppendMask(out, cf->memWriteMask);
      out->add(" = ");
      LatteShaderTranslator_ExportSourceVector(ctx, cf, F, j);
      out->line(";");
    }
  }
}
