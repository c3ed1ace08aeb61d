// Entry points and the common body of a translation: decode, analyse, type, write GLSL and
// build the uniform range lists, skipping every step after a failure.
#include "shaders/translator.h"

#include <mutex>
#include <unordered_set>

#include "host/lib_support.h"
#include "latte/renderer.h"
#include "shaders/context.h"

// Running total over all sessions, in the units of cpu_timestamp; each Session adds its share when
// it is destroyed.
u64 g_shader_translation_ticks = 0;

namespace {
u64 g_translation_start = 0;

// Programs whose refusal was logged: a program is translated again for every state variant,
// and the reason does not change with the state.
struct RefusedPrograms {
  std::mutex lock;
  std::unordered_set<u64> hashes;
};
// The local static is built on first use and then shared by all translations, so the log limit
// holds across contexts.
RefusedPrograms& refused_programs() {
  static RefusedPrograms r;
  return r;
}

// The caller owns the result, which LatteTranslatedShader_Free releases. No text buffer is created
// here.
LatteTranslatedShader* new_shader(u32 shaderType) {
  auto* shader = new LatteTranslatedShader();
  shader->shaderType = shaderType;
  shader->resourceMapping.SetEmpty();
  for (u16& s : shader->textureUnitSampler) s = 255;
  return shader;
}

// Turns remapped entries into byte offsets at 16 bytes per index: index 3 remapped to 1 gives {48,
// 16}. Kind 1 goes to one flat list, the rest to one group per buffer, keyed by buffer index times
// 28. The 16-bit offsets hold indices up to 4095.
void build_uniform_ranges(LatteTranslatedShader* shader) {
  for (const auto& e : shader->remappedUniforms) {
    if (e.kind == 1) {
      shader->uniformRegisterRanges.push_back({e.index * 16, e.remappedIndex * 16});
      continue;
    }
    u16 key = static_cast<u16>(e.bufferIndex * 28);
    // Looked up anew for each entry, since emplace_back may move the groups and leave an older
    // pointer dangling.
    LatteUniformBufferRangeGroup* group = nullptr;
    for (auto& g : shader->uniformBufferRanges)
      if (g.resourceKey == key) group = &g;
    if (!group) group = &shader->uniformBufferRanges.emplace_back(LatteUniformBufferRangeGroup{e.bufferIndex, key, {}});
    group->ranges.push_back({static_cast<u16>(e.index * 16), static_cast<u16>(e.remappedIndex * 16)});
  }
}

// One entry-point call: times itself, owns the context, and hands the new shader to the output.
struct Session {
  LatteShaderContext ctx{};
  LatteTranslatedShader* shader;
  // The context has to be initialised and linked to its shader before Translate runs, which reads
  // ctx.shader at once. The output receives the shader before any step can fail, so the caller
  // gets one to free even after a refusal.
  Session(u32 shaderType, u64 hash, const u32* registers, const LatteTranslatorOptions* options, LatteTranslatorOutput* output) {
    g_translation_start = lib_bridge::cpu_timestamp();
    LatteShaderContext_Init(&ctx, options, output, shaderType, hash, registers);
    shader = new_shader(shaderType);
    output->shader = shader;
    ctx.shader = shader;
  }
  ~Session() {
    g_shader_translation_ticks += lib_bridge::cpu_timestamp() - g_translation_start;
    LatteShaderContext_Destroy(&ctx);
  }
};
}  // namespace

// Each call marks the failure, but logging is limited twice: refusalLogged allows one reason per
// context, and the hash set one per program. The lock covers only the insertion and is released
// before the log call.
void LatteShaderContext::refuse(const std::string& reason) {
  fail();
  if (refusalLogged) return;
  refusalLogged = 1;
  RefusedPrograms& r = refused_programs();
  {
    std::lock_guard guard(r.lock);
    if (!r.hashes.insert(shaderBaseHash).second) return;
  }
  lib_bridge::log_formatted(0, "Shader {:016x} is refused: {}", shaderBaseHash, reason);
}

// Without a renderer the result is 1, one of the two values for which Translate writes GLSL.
s32 LatteShaderTranslator_ApiType() { return g_renderer ? g_renderer->apiType : 1; }

// Stores the pointers without copying what they point to, and sets only these fields; the others
// rely on the context having been value-initialised, as Session does.
void LatteShaderContext_Init(LatteShaderContext* ctx, const LatteTranslatorOptions* options, LatteTranslatorOutput* output,
                             u32 shaderType, u64 shaderBaseHash, const u32* gpuRegisters) {
  ctx->options = options;
  ctx->output = output;
  ctx->shaderType = shaderType;
  ctx->shaderBaseHash = shaderBaseHash;
  ctx->gpuRegisters = gpuRegisters;
  ctx->contextRegisters = gpuRegisters;
  output->shaderType = shaderType;
}

// Each step uses what the previous one left in the context, so the order is fixed and the error
// flag is tested again before each. Mixed uniform use is only logged and does not stop the
// translation. The decoded instructions are released on failure too, after the GLSL writer is done
// with them.
void LatteShaderTranslator_Translate(LatteShaderContext* ctx, const u32* program, u32 programSize) {
  LatteTranslatedShader* shader = ctx->shader;
  if (!shader->hasError) LatteShaderTranslator_DecodeCFProgram(ctx, program, programSize);
  if (!shader->hasError) LatteShaderTranslator_ParseClauses(ctx, program);
  if (!shader->hasError) LatteShaderAnalysis_Run(ctx);
  if (!shader->hasError) LatteShaderAnalysis_DeriveRegisterTyping(ctx);
  if ((ctx->usesUniformRegisters || ctx->usesRelativeUniformRegisters) &&
      (ctx->uniformBufferUsage[0].accessed || ctx->uniformBufferUsage[0].accessedIndexed))
    lib_bridge::log_formatted(2,
                              "Shader {:08x} accesses both uniform registers and uniform blocks. Latte does not support using "
                              "both at the same time (uniform mode is configured via GX2SetShaderModeEx)",
                              ctx->shaderBaseHash);
  s32 api = LatteShaderTranslator_ApiType();
  if (!shader->hasError && (api == 0 || api == 1)) LatteShaderTranslator_EmitGLSL(ctx, shader);
  LatteShaderTranslator_ReleaseCFInstructions(ctx);
  if (!shader->hasError) build_uniform_ranges(shader);
}

void LatteShaderTranslator_ReleaseCFInstructions(LatteShaderContext* ctx) { ctx->cfInstructions.clear(); }

// Deletes the copy shader, which the context owns, but not the translated shader, which outlives
// it. Clearing the pointer makes a second call harmless.
void LatteShaderContext_Destroy(LatteShaderContext* ctx) {
  ctx->subroutines.clear();
  ctx->cfInstructions.clear();
  delete ctx->copyShader;
  ctx->copyShader = nullptr;
}

void LatteShaderTranslator_TranslateVertexShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                 u32 programSize, const LatteVertexFetch* fetchShader,
                                                 const LatteTranslatorOptions* options, LatteTranslatorOutput* output) {
  Session s(0, shaderBaseHash, gpuRegisters, options, output);
  s.ctx.fetchShader = fetchShader;
  s.shader->fetchShader = const_cast<LatteVertexFetch*>(fetchShader);
  LatteShaderTranslator_Translate(&s.ctx, program, programSize);
}

void LatteShaderTranslator_TranslateGeometryShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                   u32 programSize, const u32* copyProgram, u32 copyProgramSize,
                                                   u32 vertexRingItemSize, const LatteTranslatorOptions* options,
                                                   LatteTranslatorOutput* output) {
  Session s(2, shaderBaseHash, gpuRegisters, options, output);
  // emit_vertex_fetch checks ring fetches against this count, so it must be set before the
  // translation starts.
  s.shader->vertexRingParameterCount = vertexRingItemSize;
  if (!copyProgram) {
    s.ctx.refuse("its geometry program has no copy program");
  } else {
    s.ctx.copyShader = LatteCopyShader_Parse(copyProgram, copyProgramSize);
    // A copy shader the parser refuses leaves the stages nothing to read.
    if (!s.ctx.copyShader) s.ctx.refuse("its copy program cannot be read");
  }
  LatteShaderTranslator_Translate(&s.ctx, program, programSize);
}

void LatteShaderTranslator_TranslatePixelShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                u32 programSize, const LatteTranslatorOptions* options,
                                                LatteTranslatorOutput* output) {
  Session s(1, shaderBaseHash, gpuRegisters, options, output);
  LatteShaderTranslator_Translate(&s.ctx, program, programSize);
}

// The text buffer is a separate allocation and goes first; it may be null when no GLSL was
// written, which ShaderTextBuffer_Destroy accepts.
void LatteTranslatedShader_Free(LatteTranslatedShader* shader) {
  if (!shader) return;
  ShaderTextBuffer_Destroy(shader->glslSource);
  delete shader;
}
