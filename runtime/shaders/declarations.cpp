// The declaration section of a generated shader: layout macros for Vulkan and OpenGL, the
// support uniforms (with their byte offsets), uniform registers or buffers, samplers,
// attributes, the varyings between stages, colour outputs and stream-out targets.
#include <algorithm>
#include <bitset>

#include "host/lib_support.h"
#include "shaders/operands.h"
#include "shaders/ps_input_table.h"

namespace {
// Writes the text that must precede a shader's main code, in one source that serves both APIs
// through #ifdef VULKAN. The macros come first because the buffer, texture, attribute and
// stream-out sections are written in terms of them. The support uniforms are emitted once for each
// API, recording byte offsets in a separate table each time, since sizes and alignment differ. The
// stage interface comes last and gives both sides of a stage boundary matching locations, drawing
// on the shared pixel input table or the copy shader. Problems are reported through the context's
// fail or refuse, and the later sections still run.
const char* stage_suffix(u32 shaderType) {
  static const char* kStage[3] = {"VS", "PS", "GS"};
  return kStage[shaderType < 3 ? shaderType : 0];
}

u32 gs_max_vertices(LatteShaderContext* ctx) {
  // Both registers count dwords and are scaled to bytes, so 16 for the item and 64 for the total
  // give 256 / 64 = 4 vertices. A zero item size returns 0 before the division.
  u32 itemSize = ctx->reg(0xA232) * 4;
  if (itemSize == 0) return 0;
  return ((ctx->reg(0xA22B) * 4) & 0x1FFFC) / itemSize;
}

void emit_defines(LatteShaderContext* ctx) {
  ShaderTextBuffer* out = ctx->glslOut;
  u32 t = ctx->shaderType;
  const LatteTranslatorOptions* opt = ctx->options;
  out->line("#ifdef VULKAN");
  out->line("#define ATTR_LAYOUT(__location) layout(location = __location)");
  out->line("#define UNIFORM_BUFFER_LAYOUT(__glLocation, __vkSet, __vkLocation) layout(set = __vkSet, binding = __vkLocation, std140)");
  out->line("#define TEXTURE_LAYOUT(__glLocation, __vkSet, __vkLocation) layout(set = __vkSet, binding = __vkLocation)");
  if (t == 0 || t == 2) {
    out->line("#define gl_VertexID gl_VertexIndex");
    out->line("#define gl_InstanceID gl_InstanceIndex");
    if (ctx->hasStreamoutWrites)
      out->line("#define XFB_BLOCK_LAYOUT(__bufferIndex, __stride, __location) layout(location = __location, xfb_buffer = __bufferIndex, xfb_stride = __stride, xfb_offset = 0)");
    // Vulkan clips depth to 0..w. Unless the register bit is set, z is taken as -w..w and
    // remapped: z = -w becomes 0 and z = w stays w. That form of the macro expands to two
    // statements, so it must not be the unbraced body of an if.
    if (ctx->reg(0xA204) & (1u << 19))
      out->line("#define SET_POSITION(_v) gl_Position = _v");
    else
      out->line("#define SET_POSITION(_v) gl_Position = _v; gl_Position.z = (gl_Position.z + gl_Position.w) / 2.0");
    if (opt->useGeometryShader == 1) out->line("#define V2G_LAYOUT layout(location = 0)");
  } else if (t == 1 && ctx->usesFragCoord) {
    // The Vulkan form takes .xy because uf_fragCoordScale is a vec4 there, while OpenGL declares a
    // vec2. This must agree with the declaration in emit_support_uniforms.
    out->line("#define GET_FRAGCOORD() vec4(gl_FragCoord.xy*uf_fragCoordScale.xy,gl_FragCoord.z, 1.0/gl_FragCoord.w)");
  }
  if (opt->hasRoundModeControl == 1) {
    // Only the 32-bit mode: glslang keeps just the last execution-mode line, and shaders
    // compute in 32-bit floats.
    out->line("#extension GL_EXT_spirv_intrinsics: enable");
    out->line("spirv_execution_mode(capabilities = [4467], extensions = [\"SPV_KHR_float_controls\"], 4462, 32);");
  }
  out->line("#else");
  out->line("#define ATTR_LAYOUT(__location) layout(location = __location)");
  out->line("#define UNIFORM_BUFFER_LAYOUT(__glLocation, __vkSet, __vkLocation) layout(binding = __glLocation, std140) ");
  out->line("#define TEXTURE_LAYOUT(__glLocation, __vkSet, __vkLocation) layout(binding = __glLocation)");
  if (t == 0 || t == 2) {
    if (ctx->hasStreamoutWrites)
      out->line("#define XFB_BLOCK_LAYOUT(__bufferIndex, __stride, __location) layout(xfb_buffer = __bufferIndex, xfb_stride = __stride)");
    out->line("#define SET_POSITION(_v) gl_Position = _v");
    if (opt->useGeometryShader == 1) out->line("#define V2G_LAYOUT");
  } else if (t == 1 && ctx->usesFragCoord) {
    out->line("#define GET_FRAGCOORD() vec4(gl_FragCoord.xy*uf_fragCoordScale,gl_FragCoord.zw)");
  }
  out->line("#endif");
  if (t != 2) return;
  // Input primitives by the classes the pipeline draws them as.
  const char* in = nullptr;
  switch (ctx->reg(0x2256) & 0x3F) {
    case 1: in = "points"; break;
    case 2: case 3: case 18: in = "lines"; break;
    case 10: case 11: in = "lines_adjacency"; break;
    case 4: case 5: case 6: case 17: case 19: case 20: in = "triangles"; break;
  }
  static const char* kOut[3] = {"points", "line_strip", "triangle_strip"};
  u32 outType = ctx->reg(0xA29B);
  // An input type outside the switch leaves in null. Failing here also keeps outType within the
  // three entries of kOut.
  if (!in || outType > 2) {
    lib_bridge::log_formatted(0, "Shader {:016x}: geometry primitive types {} and {} have no GLSL layout", ctx->shaderBaseHash,
                              ctx->reg(0x2256) & 0x3F, outType);
    ctx->fail();
    return;
  }
  out->linef("layout({}) in;", in);
  u32 v = gs_max_vertices(ctx);
  // Without loops the number of emit instructions bounds the output, so a ring size that allows 8
  // vertices shrinks to 4 when the program emits only 4. With loops an instruction may run many
  // times, so the ring size decides.
  if (!ctx->hasLoops && ctx->emitVertexCount < v) v = ctx->emitVertexCount;
  // glslang's limit: gl_MaxGeometryOutputVertices, 256.
  if (v > 256) return ctx->refuse(fmt::format("a geometry program of {} output vertices (at most 256 can be declared)", v));
  out->linef("layout ({}, max_vertices={}) out;", kOut[outType], v);
}

void emit_support_uniforms(LatteShaderContext* ctx, bool vulkan, LatteTranslatorUniformOffsets& U) {
  ShaderTextBuffer* out = ctx->glslOut;
  LatteTranslatedShader* S = ctx->shader;
  const LatteTranslatorOptions* opt = ctx->options;
  u32 t = ctx->shaderType;
  const char* stage = stage_suffix(t);
  // o is the running byte offset of the next member and has to follow the declaration order
  // exactly. A new uniform needs its text, its alignment and its size added together, or the
  // recorded offsets after it no longer fit the GLSL.
  u32 o = 0;
  // Rounds o up to a multiple of n: 20 aligned to 16 becomes 32.
  auto align = [&](u32 n) { o = (o + n - 1) / n * n; };
  // Only Vulkan wraps the uniforms in a block, as it does not accept loose non-opaque uniforms; in
  // OpenGL they stay separate.
  bool block = vulkan && ctx->needsUfBlock;
  if (block) {
    out->linef("layout(set = {}, binding = {}) uniform ufBlock", ctx->output->resourceMapping[1].descriptorSet,
               ctx->output->resourceMapping[1].uniformBlockBinding);
    out->line("{");
  }
  if (S->uniformMode == 2) {
    u32 n = LatteShader_FixedUniformCount(ctx->shaderBaseHash);
    // Without a fixed count the array covers what the shader can reach: all 256 registers for
    // relative addressing, or up to the highest one used, so that register 12 gives 13 entries and
    // 208 bytes. One entry is the least, since GLSL forbids an array of size zero.
    if (n == 0)
      n = ctx->usesRelativeUniformRegisters ? 256
          : ctx->usesUniformRegisters       ? std::max(ctx->highestUniformRegister, 0) + 1
                                            : 1;
    out->linef("uniform ivec4 uf_uniformRegister{}[{}];", stage, n);
    U.uniformRegister = 0;
    U.uniformRegisterCount = n;
    o = 16 * n;
  } else if (S->uniformMode == 1) {
    u32 m = static_cast<u32>(S->remappedUniforms.size());
    out->linef("uniform ivec4 uf_remapped{}[{}];", stage, m);
    U.remapped = 0;
    o = 16 * m;
  }
  if (t == 0 && (ctx->reg(0xA206) & 0x15) != 0x15) {
    out->line("uniform vec2 uf_windowSpaceToClipSpaceTransform;");
    // No alignment is needed for this vec2, because o is still 0 or a multiple of 16 here.
    U.windowSpaceToClipSpaceTransform = o;
    o += 8;
  }
  if (t == 1 && (ctx->reg(0xA104) & 8)) {
    align(4);
    out->line("uniform float uf_alphaTestRef;");
    U.alphaTestRef = o;
    o += 4;
  }
  // Only the last stage before rasterization sets the point size: the geometry shader, or the
  // vertex shader when there is none. CF_EMIT_VERTEX uses this uniform under the same two
  // point-size flags.
  if (ctx->writesPointSize && !ctx->exportsPointSize && (t == 2 || (t == 0 && opt->useGeometryShader == 0))) {
    align(4);
    out->line("uniform float uf_pointSize;");
    U.pointSize = o;
    o += 4;
  }
  // In a pixel shader the texture scales follow a slot for uf_fragCoordScale whether or not it is
  // used, so their offsets don't depend on it. With o = 20 on Vulkan, the slot is at 32 and the
  // first scale at 48 either way.
  bool filler = false;
  if (t == 1) {
    filler = true;
    if (ctx->usesFragCoord) {
      align(vulkan ? 16 : 8);
      out->line(vulkan ? "uniform vec4 uf_fragCoordScale;" : "uniform vec2 uf_fragCoordScale;");
      U.fragCoordScale = o;
      o += vulkan ? 16 : 8;
      filler = false;
    }
  }
  for (u32 u = 0; u < 18; u++) {
    if (!(ctx->unnormalizedTextureMask & (1u << u))) continue;
    // The padding is written only before the first texture scale; with none, nothing needs to be
    // kept in place.
    if (filler) {
      align(vulkan ? 16 : 8);
      out->line(vulkan ? "uniform vec4 uf_fragCoordScaleCompatPadding;" : "uniform vec2 uf_fragCoordScaleCompatPadding;");
      o += vulkan ? 16 : 8;
      filler = false;
    }
    align(8);
    out->linef("uniform vec2 uf_tex{}Scale;", u);
    U.textureScaleOffset[u] = o;
    o += 8;
  }
  // The ints from here on need no alignment, as every size added so far is a multiple of 4.
  if (t == 2 || (t == 0 && ctx->useStorageBufferStreamout && opt->useGeometryShader == 0)) {
    out->line("uniform int uf_verticesPerInstance;");
    U.verticesPerInstance = o;
    o += 4;
    for (u32 b = 0; b < 4; b++) {
      if (!(ctx->output->streamoutBufferMask & (1u << b))) continue;
      out->linef("uniform int uf_streamoutBufferBase{};", b);
      U.streamoutBufferBase[b] = o;
      o += 4;
    }
  }
  // This is the end of the last member, not rounded up to 16 bytes.
  U.uniformBlockSize = o;
  if (block) out->line("};");
}

void emit_uniform_buffers(LatteShaderContext* ctx) {
  if (ctx->shader->uniformMode != 3) return;
  ShaderTextBuffer* out = ctx->glslOut;
  const auto& gl = ctx->output->resourceMapping[0];
  const auto& vk = ctx->output->resourceMapping[1];
  for (u32 k = 0; k < 16; k++) {
    const auto& usage = ctx->uniformBufferUsage[k];
    // Direct and indexed access are tracked apart, and either one is enough to need the buffer.
    if (!usage.accessed && !usage.accessedIndexed) continue;
    out->addf("UNIFORM_BUFFER_LAYOUT({}, {}, {}) ", gl.uniformBufferBinding[k], vk.descriptorSet, vk.uniformBufferBinding[k]);
    out->linef("uniform {}{}", LatteShaderEmit_GetUniformBlockName(ctx->shaderType), k);
    out->line("{");
    u32 size = LatteShader_FixedUniformCount(ctx->shaderBaseHash);
    if (size == 0)
      size = usage.accessedIndexed                          ? 4096
             : (usage.accessed && usage.highestIndex > 0) ? usage.highestIndex + 1
                                                           : 1;
    out->linef("vec4 {}{}[{}];", LatteShaderEmit_GetUniformBufferName(ctx->shaderType), k, size);
    out->line("};");
    out->line("");
    out->line("");
  }
}

void emit_textures(LatteShaderContext* ctx) {
  ShaderTextBuffer* out = ctx->glslOut;
  const LatteTranslatedShader* S = ctx->shader;
  const auto& gl = ctx->output->resourceMapping[0];
  const auto& vk = ctx->output->resourceMapping[1];
  // Multisample kinds are read as their single-sample forms; every kind has an integer form.
  static const char* kFloat[8] = {"sampler1D", "sampler2D", "sampler3D", "samplerCubeArray",
                                  "sampler1DArray", "sampler2DArray", "sampler2D", "sampler2D"};
  static const char* kInteger[8] = {"usampler1D", "usampler2D", "usampler3D", "usamplerCubeArray",
                                    "usampler1DArray", "usampler2DArray", "usampler2D", "usampler2D"};
  for (u32 u = 0; u < 18; u++) {
    if (!(ctx->output->textureUnitMask & (1u << u))) continue;
    u32 d = S->textureUnitDim[u] & 7;
    bool shadow = S->textureUnitDepthCompare[u] == 1;
    // GLSL has no shadow form of 3D or integer samplers. The loop goes on after failing, so each
    // such unit gets logged.
    if (shadow && (d == 2 || S->textureUnitIsInteger[u])) {
      lib_bridge::log_formatted(0, "Shader {:016x}: texture unit {} has no depth-compare sampler", ctx->shaderBaseHash, u);
      ctx->fail();
      continue;
    }
    out->addf("TEXTURE_LAYOUT({}, {}, {}) uniform ", gl.textureBinding[u], vk.descriptorSet, vk.textureBinding[u]);
    out->add(S->textureUnitIsInteger[u] ? kInteger[d] : kFloat[d]);
    // The suffix completes the type name written just before, turning sampler2D into
    // sampler2DShadow.
    if (shadow) out->add("Shadow");
    out->linef(" {}{};", LatteShaderEmit_GetTextureUnitName(ctx->shaderType), u);
  }
}

void emit_attributes(LatteShaderContext* ctx) {
  if (ctx->shaderType != 0) return;
  for (u32 i = 0; i < 256; i++)
    if (ctx->usedAttributeSemantics.test(i))
      ctx->glslOut->linef("ATTR_LAYOUT({}) in uvec4 attrDataSem{};", ctx->output->resourceMapping[1].attributeLocation[i], i);
}

// These qualifiers belong between the layout and the in or out keyword. Without a geometry shader
// both stages take them from the same table entry, which keeps the two declarations alike.
void interpolation(ShaderTextBuffer* out, const LattePSInput& input) {
  if (input.flat) out->add("flat ");
  if (input.linear) out->add("noperspective ");
}

void emit_stage_interface(LatteShaderContext* ctx) {
  ShaderTextBuffer* out = ctx->glslOut;
  u32 t = ctx->shaderType;
  const LatteTranslatorOptions* opt = ctx->options;
  const LatteShaderPSInputTable* ps = LatteShader_GetPSInputTable();
  u32 psCount = std::min<u32>(ps->count, 32);
  u32 nextLocation = 0;  // first output location above the varyings
  // Records a location as taken: after used(3) the next free one is at least 4, in whatever order
  // the calls come.
  auto used = [&](u32 location) { nextLocation = std::max(nextLocation, location + 1); };
  // A varying declared twice cannot compile.
  std::bitset<256> declared;
  // Returns true the first time an id is seen. A repeat refuses the shader and returns false, and
  // the callers then leave the whole function, so no later outputs are declared.
  auto once = [&](u32 id) {
    if (!declared.test(id & 255)) return declared.set(id & 255), true;
    ctx->refuse(fmt::format("the semantic {} is declared twice", id));
    return false;
  };
  if (t == 2 || (t == 0 && opt->useGeometryShader == 0)) {
    out->line("out gl_PerVertex");
    out->line("{");
    out->line("\tvec4 gl_Position;");
    if (ctx->writesPointSize) out->line("\tfloat gl_PointSize;");
    out->line("};");
  }
  if (opt->useGeometryShader == 1) {
    // The vertex shader writes this block and the geometry shader reads it as an array over the
    // primitive's vertices. The two counts come from different fields but must be equal, or the
    // blocks do not match.
    u32 c = t == 0 ? ctx->shader->ringParameterCount : ctx->shader->vertexRingParameterCount;
    // A block without members cannot be declared; with no ring item nothing reads it.
    if ((t == 0 || t == 2) && c) {
      out->line(t == 2 ? "V2G_LAYOUT in Vertex" : "V2G_LAYOUT out Vertex");
      out->line("{");
      for (u32 n = 0; n < c; n++) out->linef(" ivec4 passV2GParameter{};", n);
      out->line(t == 0 ? "}v2g;" : "}v2g[];");
      if (t == 0) used(c);  // the block's members take locations 0 to c - 1
    }
    if (t == 1) {
      for (u32 i = 0; i < psCount; i++) {
        const LattePSInput& input = ps->import[i];
        if (input.semanticId > 255) continue;
        // The id is masked before the check because the location uses only its low seven bits; ids
        // 5 and 0x85 would share location 5 and are refused.
        if (!once(input.semanticId & 0x7F)) return;
        out->addf("layout(location = {}) ", input.semanticId & 0x7F);
        interpolation(out, input);
        out->linef("in vec4 passG2PParameter{};", input.semanticId & 0x7F);
      }
    }
    if (t == 2 && ctx->copyShader) {
      u32 declared[4] = {};  // one output per parameter index, however many loads name it
      for (u32 i = 0; i < ctx->copyShader->ringLoadCount; i++) {
        const auto& load = ctx->copyShader->ringLoads[i];
        // Only loads exported with type 2 become varyings; a load that was never exported still
        // has type 0 and is passed over.
        if (load.exportType != 2) continue;
        if (declared[load.exportIndex >> 5] & (1u << (load.exportIndex & 31))) continue;
        declared[load.exportIndex >> 5] |= 1u << (load.exportIndex & 31);
        out->linef("layout(location = {}) out vec4 passG2PParameter{};", load.exportIndex & 0x7F, load.exportIndex);
        used(load.exportIndex & 0x7F);
      }
    }
  } else if (t == 1) {
    for (u32 j = 0; j < psCount; j++) {
      const LattePSInput& input = ps->import[j];
      if (input.semanticId > 255) continue;
      if (!once(input.semanticId)) return;
      // Here the location is the entry's position in the pixel input table, not its semantic. The
      // vertex side searches the same table, so a semantic 9 found in entry 0 gets location 0 in
      // both stages.
      out->addf("layout(location = {}) ", j);
      interpolation(out, input);
      out->linef("in vec4 passParameterSem{};", input.semanticId);
    }
  } else if (t == 0) {
    for (u32 i = 0; i < 32; i++) {
      if (!(ctx->shader->parameterExportMask & (1u << i))) continue;
      u32 s = LatteShaderEmit_GetVSOutputSemantic(ctx->gpuRegisters, i);
      for (u32 j = 0; j < psCount; j++) {
        // An export whose semantic the pixel shader does not import finds no entry and is not
        // declared.
        if (ps->import[j].semanticId != s) continue;
        if (!once(s)) return;
        out->addf("layout(location = {}) ", j);
        interpolation(out, ps->import[j]);
        out->linef("out vec4 passParameterSem{};", ps->import[j].semanticId);
        used(j);
        break;
      }
    }
  }
  if (t == 1)
    for (u32 i = 0; i < 8; i++)
      if (ctx->shader->pixelColorOutputMask & (1u << i)) out->linef("layout(location = {}) out vec4 passPixelColor{};", i, i);
  if ((t == 0 || t == 2) && ctx->streamoutEnabled) {
    LatteTranslatorOutput* O = ctx->output;
    if (opt->streamoutUsesStorageBuffer == 0) {
      // Transform-feedback blocks follow the varyings so their locations never overlap.
      u32 w = nextLocation;
      for (u32 b = 0; b < 4; b++) {
        if (!(O->streamoutBufferMask & (1u << b))) continue;
        u32 stride = O->streamoutBufferStride[b];
        // glslang's limit: 64 interleaved components.
        if (stride == 0 || stride > 256 || stride % 4)
          return ctx->refuse(fmt::format("a stream-out stride of {} bytes for buffer {} (4 to 256 can be declared)", stride, b));
        out->linef("XFB_BLOCK_LAYOUT({}, {}, {}) out XfbBlock{} ", b, stride, w, b);
        out->line("{");
        out->linef("layout(xfb_buffer = {}, xfb_offset = 0) int sb{}[{}];", b, b, stride / 4);
        out->line("};");
        // An int array takes one location per element, so the next block starts stride / 4 further
        // on. With three varyings at 0 to 2, a stride of 32 bytes puts the first block at 3 and
        // the next at 11.
        w += stride / 4;
      }
    } else if (ctx->useStorageBufferStreamout && ctx->hasStreamoutWrites) {
      out->linef("layout(set = {}, binding = {}) buffer StreamoutBuffer", O->resourceMapping[1].descriptorSet,
                 O->resourceMapping[1].storageBufferBinding);
      out->line("{");
      // A single unsized int array serves all the stream-out buffers in this mode, in place of one
      // block for each.
      out->line("int sb_buffer[];");
      out->line("};");
    }
  }
}
}  // namespace

void LatteShaderTranslator_EmitDeclarations(LatteShaderContext* ctx) {
  ShaderTextBuffer* out = ctx->glslOut;
  bool dump = LatteShaderTranslator_DumpFlag();
  // The marker comments appear only when dumping, so the generated text differs between dumping
  // and normal runs.
  if (dump) out->line("// start of shader inputs/outputs, predetermined by Kestrel. Do not touch");
  emit_defines(ctx);
  out->line("#ifdef VULKAN");
  emit_support_uniforms(ctx, true, ctx->output->uniformOffsetsVk);
  out->line("#else");
  emit_support_uniforms(ctx, false, ctx->output->uniformOffsetsGl);
  out->line("#endif");
  emit_uniform_buffers(ctx);
  emit_textures(ctx);
  emit_attributes(ctx);
  emit_stage_interface(ctx);
  if (dump) out->line("// end of shader inputs/outputs");
}
