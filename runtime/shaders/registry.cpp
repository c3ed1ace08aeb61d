#include "shaders/registry.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "host/host_file_stream.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/renderer.h"
#include "shaders/replacement_shaders.h"
#include "shaders/selection.h"
#include "shaders/text_buffer.h"
#include "shaders/translator.h"
#include "platform/utf8_path.h"

namespace {
using Registry = absl::flat_hash_map<u64, LatteTranslatedShader*>;

struct Registries {
  Registry vertex, geometry, pixel;
  bool roundModeControl = false;  // the device can set the rounding mode
  Registries() {
    vertex.reserve(256);
    geometry.reserve(256);
    pixel.reserve(256);
  }
};
Registries& registries() {
  static Registries r;
  return r;
}

// Type 0 vertex, 2 geometry, anything else pixel.
Registry& registry_of(u32 shaderType) {
  Registries& r = registries();
  return shaderType == 0 ? r.vertex : shaderType == 2 ? r.geometry : r.pixel;
}

LatteTranslatedShader* find(Registry& registry, u64 baseHash, u64 auxHash) {
  auto it = registry.find(baseHash);
  if (it == registry.end()) return nullptr;
  for (LatteTranslatedShader* s = it->second; s; s = s->next)
    if (s->auxHash == auxHash) return s;
  return nullptr;
}

void unregister(LatteTranslatedShader* shader) {
  Registry& registry = registry_of(shader->shaderType);
  auto it = registry.find(shader->baseHash);
  lib_assert(it != registry.end());
  if (it->second == shader) {
    if (shader->next)
      it->second = shader->next;
    else
      registry.erase(it);
    shader->next = nullptr;
  } else {
    LatteTranslatedShader* previous = it->second;
    while (previous->next != shader) {
      previous = previous->next;
      lib_assert(previous != nullptr);
    }
    previous->next = shader->next;
    shader->next = nullptr;
  }
  while (!shader->drawStateKeys.empty()) {
    const u64 key = shader->drawStateKeys.back();
    LatteShader_EvictDrawState(key);
    // An eviction always takes the key out of this list; never loop on one that stayed.
    if (!shader->drawStateKeys.empty() && shader->drawStateKeys.back() == key) shader->drawStateKeys.pop_back();
  }
}

void free_source(LatteTranslatedShader* shader) {
  ShaderTextBuffer_Destroy(shader->glslSource);
  shader->glslSource = nullptr;
}

// Vertex programs the renderer never receives: their GLSL crashes some drivers.
bool refused_vertex_hash(u64 baseHash) {
  return baseHash == 0x15BC7EDF9DE2ED30ull || baseHash == 0x24838B84D15A1DA1ull ||
         baseHash == 0x83A697D61A3B9202ull || baseHash == 0x97BC44A5028381C6ull;
}

u64 rotl(u64 v, u32 n) { return (v << n) | (v >> (64 - n)); }

// The key's combine: every part goes through a full 64-bit mix before it meets the others,
// so two states that differ in any part share a key only by a 64-bit chance.
u64 mix(u64 x) {
  u64 z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
u64 combine(u64 h, u64 part) { return mix(h ^ mix(part + 0x9E3779B97F4A7C15ull)); }

// The parts of the register state a program's translation depends on, by stage. The key
// mixes each; graphic packs name the program by the older sum of the parts other than the
// loop counts, which stays as it was.
bool integer_vertex_texture(const u32* r, u32 unit) { return ((r[0xE460 + 7 * unit + 4] >> 8) & 3) == 1; }
u32 pixel_texture_kind(const u32* r, u32 unit) { return r[0xE000 + 7 * unit] & 7; }
// What the translator takes from a unit's resource words: its kind (the sampler's dimension)
// and whether its number format is integer (usampler or sampler).
u32 texture_unit_part(const u32* r, u32 resourceBase, u32 unit) {
  const u32* resource = r + resourceBase + 7 * unit;
  return (resource[0] & 7) | (((resource[4] >> 8) & 3) == 1 ? 8u : 0u);
}
// A run of registers the text depends on as a whole, folded cheaply and then mixed once.
u64 fold(const u32* r, u32 first, u32 count) {
  u64 f = 0xCBF29CE484222325ull;
  for (u32 i = 0; i < count; ++i) f = (f ^ r[first + i]) * 0x100000001B3ull;
  return f;
}
constexpr u32 kStreamoutStride[4] = {0xA2B5, 0xA2B9, 0xA2BD, 0xA2C1};

u64 vertex_pack_hash(const LatteTranslatedShader* shader, const u32* r) {
  u64 s = 0;
  if (shader->hasStreamout)
    for (u32 i = 0; i < 4; ++i)
      if (shader->streamoutBufferMask & (1u << i)) s = rotl(s, 7) + r[kStreamoutStride[i]];
  u64 t = 0;
  for (u32 i = 0; i < shader->textureUnitCount && i < 18; ++i)
    if (integer_vertex_texture(r, shader->textureUnitList[i])) t = rotl(t, 7) + 0x333;
  return s + t;
}

u64 pixel_pack_hash(const LatteTranslatedShader* shader, const u32* r) {
  const u32 mask = r[0xA08F];
  const u32 alpha = r[0xA104];
  u64 h = (alpha & 8) ? rotl(static_cast<u64>(alpha & 7) + mask, 61) + 1 : mask;
  for (u32 i = 0; i < shader->textureUnitCount && i < 18; ++i) h = rotl(h, 3) + pixel_texture_kind(r, shader->textureUnitList[i]);
  return h;
}

u64 pack_hash(const LatteTranslatedShader* shader, const u32* r) {
  return shader->shaderType == 0 ? vertex_pack_hash(shader, r) : shader->shaderType == 1 ? pixel_pack_hash(shader, r) : 0;
}

bool dumps_enabled() {
  static const bool enabled = std::getenv("KS_DUMPSHADERS") != nullptr;
  return enabled;
}

// The folder is not created: without it the dump is skipped.
void write_dump(const std::string& name, const void* data, u32 size) {
  auto file = HostFileStream::Create(lib_bridge::cache_dir() / "dump" / "shaders" / ks::platform::utf8_path(name));
  if (!file) return;
  const u8* bytes = static_cast<const u8*>(data);
  while (size > 0) {
    const s32 chunk = static_cast<s32>(size > 0x40000000u ? 0x40000000u : size);
    const s32 written = file->Write(bytes, chunk);
    if (written <= 0) break;
    bytes += written;
    size -= static_cast<u32>(written);
  }
  file->Close();
}
}  // namespace

LatteTranslatedShader* LatteShader_FindVertexShader(u64 baseHash, u64 auxHash) {
  return find(registries().vertex, baseHash, auxHash);
}
LatteTranslatedShader* LatteShader_FindGeometryShader(u64 baseHash, u64 auxHash) {
  return find(registries().geometry, baseHash, auxHash);
}
LatteTranslatedShader* LatteShader_FindPixelShader(u64 baseHash, u64 auxHash) {
  return find(registries().pixel, baseHash, auxHash);
}

LatteTranslatedShader* LatteShader_FindChain(u32 shaderType, u64 baseHash) {
  Registry& registry = registry_of(shaderType);
  auto it = registry.find(baseHash);
  return it == registry.end() ? nullptr : it->second;
}

LatteTranslatedShader* LatteShader_FindByRegisters(u32 shaderType, u64 baseHash, const u32* r) {
  for (LatteTranslatedShader* s = LatteShader_FindChain(shaderType, baseHash); s; s = s->next)
    if (LatteShader_StateMatches(s, r)) return s;
  return nullptr;
}

void LatteShader_AddToRegistry(LatteTranslatedShader* shader, u64 baseHash, u64 auxHash) {
  shader->baseHash = baseHash;
  shader->auxHash = auxHash;
  Registry& registry = registry_of(shader->shaderType);
  auto [it, inserted] = registry.try_emplace(baseHash, shader);
  if (inserted) {
    shader->next = nullptr;
    return;
  }
  LatteTranslatedShader* head = it->second;
  shader->next = head->next;
  head->next = shader;
}

void LatteShader_RemoveShader(u64 baseHash, u64 auxHash, u32 shaderType) {
  LatteTranslatedShader* shader = nullptr;
  switch (shaderType) {
    case 0: shader = LatteShader_FindVertexShader(baseHash, auxHash); break;
    case 1: shader = LatteShader_FindPixelShader(baseHash, auxHash); break;
    case 2: shader = LatteShader_FindGeometryShader(baseHash, auxHash); break;
    default: return;
  }
  if (shader) unregister(shader);
}

void LatteShader_Delete(LatteTranslatedShader* shader) {
  unregister(shader);
  delete shader->rendererShader;
  shader->rendererShader = nullptr;
  free_source(shader);
  delete shader;
}

void LatteShader_UnloadAll() {
  for (Registry* registry : {&registries().vertex, &registries().geometry, &registries().pixel})
    while (!registry->empty()) LatteShader_Delete(registry->begin()->second);
  LatteShader_ClearDrawStateKeys();
  // Nothing may keep pointing at the deleted shaders.
  LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
}

void LatteShader_SetRoundModeControl(bool supported) { registries().roundModeControl = supported; }

void LatteShader_GetTranslatorOptions(LatteTranslatorOptions* options, bool useGeometryShader) {
  options->useGeometryShader = useGeometryShader ? 1 : 0;
  options->globalSwitch = 1;
  options->streamoutUsesStorageBuffer = g_renderer && g_renderer->StreamOutUsesStorageBuffer() ? 1 : 0;
  options->hasRoundModeControl = g_renderer && g_renderer->apiType == 1 && registries().roundModeControl ? 1 : 0;
}

namespace {
// The register state a stage's text is made from, part by part: `range` for a run of raw
// registers the text depends on as a whole, `value` for one value it reads. One walk serves the
// key (each part mixed in on its own), the copy a shader keeps and the exact comparison a hit
// makes, so the three never disagree on what the text depends on.
template <typename Sink>
void visit_texture_units(const LatteTranslatedShader* shader, const u32* r, u32 resourceBase, Sink& s) {
  for (u32 i = 0; i < shader->textureUnitCount && i < 18; ++i)
    s.value(texture_unit_part(r, resourceBase, shader->textureUnitList[i]));
}

// The counts of the loop constants the program's loops read, in index order.
template <typename Sink>
void visit_loop_counts(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  for (u32 mask = shader->loopConstantMask; mask; mask &= mask - 1)
    s.value(r[LatteShaderTranslator_LoopConstantRegister(shader->shaderType, u32(std::countr_zero(mask)))] & 0xFFF);
}

template <typename Sink>
void visit_streamout_strides(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  if (shader->hasStreamout)
    for (u32 i = 0; i < 4; ++i)
      if (shader->streamoutBufferMask & (1u << i)) s.value(r[kStreamoutStride[i]]);
}

// The pixel-input table (SPI_PS_IN_CONTROL_0 and the SPI_PS_INPUT_CNTL words it counts), which
// both sides of the vertex-to-pixel interface are declared from.
template <typename Sink>
void visit_ps_inputs(const u32* r, Sink& s) {
  const u32 control = r[0xA1B3] & 0x3FFFD3F;
  s.value(control);
  s.range(r, 0xA191, std::min<u32>(control & 0x3F, 32));
}

bool geometry_on(const u32* r) { return (r[0xA290] & 3) != 0; }

template <typename Sink>
void visit_vertex_state(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  // The switches the text reads one bit of: the geometry stage, the viewport transform
  // (PA_CL_VTE_CNTL bits 0, 2 and 4 all on), points, stream-out, the clip-space depth range.
  s.value((geometry_on(r) ? 1u : 0u) | ((r[0xA206] & 0x15) == 0x15 ? 2u : 0u) | (r[0x2256] == 1 ? 4u : 0u) |
          (r[0xA2AC] != 0 ? 8u : 0u) | ((r[0xA204] & (1u << 19)) ? 16u : 0u));
  visit_streamout_strides(shader, r, s);
  visit_texture_units(shader, r, 0xE460, s);
  // The output semantics of the exported parameters (SPI_VS_OUT_ID) name its varyings.
  if (shader->parameterExportMask) s.range(r, 0xA185, 10);
  // Each attribute is loaded into the register its semantic names (SQ_VTX_SEMANTIC).
  if (const LatteVertexFetch* fetch = shader->fetchShader; fetch && (!fetch->mainGroups.empty() || !fetch->otherGroups.empty()))
    s.range(r, 0xA0E0, 32);
  visit_ps_inputs(r, s);
  visit_loop_counts(shader, r, s);
}

template <typename Sink>
void visit_pixel_state(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  const u32 alpha = r[0xA104];
  s.value(r[0xA08F]);
  s.value((alpha & 8) ? 8 | (alpha & 7) : 0);
  s.value(geometry_on(r) ? 1 : 0);
  visit_texture_units(shader, r, 0xE000, s);
  // The front-face input (SPI_PS_IN_CONTROL_1): its register and channel, when it is on.
  const u32 face = r[0xA1B4];
  s.value(face & 0x100 ? 0x200 | ((face >> 8) & 0x1FF) : 0);
  visit_ps_inputs(r, s);
  visit_loop_counts(shader, r, s);
}

template <typename Sink>
void visit_geometry_state(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  s.value(r[0x2256] & 0x3F);  // the input primitive
  s.value(r[0xA29B]);         // the output primitive
  s.value(r[0xA232]);         // the ring item size
  s.value(r[0xA22B] & 0x7FFF);  // with it, the most vertices
  // The depth range of the position and stream-out.
  s.value(((r[0xA204] & (1u << 19)) ? 1u : 0u) | (r[0xA2AC] != 0 ? 2u : 0u));
  visit_streamout_strides(shader, r, s);
  visit_texture_units(shader, r, 0xE930, s);
  visit_loop_counts(shader, r, s);
}

template <typename Sink>
void visit_state(const LatteTranslatedShader* shader, const u32* r, Sink& s) {
  if (shader->shaderType == 0)
    visit_vertex_state(shader, r, s);
  else if (shader->shaderType == 2)
    visit_geometry_state(shader, r, s);
  else
    visit_pixel_state(shader, r, s);
}

// The key: every part mixed in on its own, a run folded first and mixed with its length.
struct HashSink {
  u64 h;
  void value(u32 v) { h = combine(h, v); }
  void range(const u32* r, u32 first, u32 count) { h = combine(h, fold(r, first, count) ^ (u64(count) << 56)); }
};

struct GatherSink {
  std::vector<u32>& out;
  void value(u32 v) { out.push_back(v); }
  void range(const u32* r, u32 first, u32 count) { out.insert(out.end(), r + first, r + first + count); }
};

// Compares the live registers with a shader's copy; no hashing on the hit path.
struct CompareSink {
  const u32* stored;
  size_t size;
  size_t at = 0;
  bool same = true;
  void value(u32 v) {
    same = same && at < size && stored[at] == v;
    ++at;
  }
  void range(const u32* r, u32 first, u32 count) {
    if (same && count) same = count <= size - at && std::memcmp(stored + at, r + first, 4 * size_t(count)) == 0;
    at += count;
  }
};

u64 state_hash(const LatteTranslatedShader* shader, const u32* r, u64 seed) {
  HashSink sink{seed};
  visit_state(shader, r, sink);
  return sink.h;
}
}  // namespace

u64 LatteShader_ComputeVertexAuxHash(const LatteTranslatedShader* shader, const u32* r) {
  return state_hash(shader, r, 0x5645525445584B59ull);
}

u64 LatteShader_ComputePixelAuxHash(const LatteTranslatedShader* shader, const u32* r) {
  return state_hash(shader, r, 0x504958454C4B4559ull);
}

u64 LatteShader_ComputeGeometryAuxHash(const LatteTranslatedShader* shader, const u32* r) {
  // The vertex stage's ring parameter count, which the base hash only adds in.
  return combine(state_hash(shader, r, 0x47454F4D4B4559ull), shader->vertexRingParameterCount);
}

void LatteShader_RecordState(LatteTranslatedShader* shader, const u32* r) {
  shader->stateValues.clear();
  GatherSink sink{shader->stateValues};
  visit_state(shader, r, sink);
}

bool LatteShader_StateMatches(const LatteTranslatedShader* shader, const u32* r) {
  CompareSink sink{shader->stateValues.data(), shader->stateValues.size()};
  visit_state(shader, r, sink);
  return sink.same && sink.at == sink.size;
}

u64 LatteShader_ComputePackAuxHash(const LatteTranslatedShader* shader, const u32* r) { return pack_hash(shader, r); }

u64 LatteShader_PackAuxHash(const LatteTranslatedShader* shader) { return shader->packAuxHash; }

LatteTranslatedShader* LatteShader_CreateFromTranslatorOutput(LatteTranslatorOutput* output, u64 baseHash,
                                                              bool computeAuxHash, u64 auxHash,
                                                              const u32* gpuRegisters) {
  LatteTranslatedShader* shader = output->shader;
  shader->baseHash = baseHash;
  const s32 api = g_renderer ? g_renderer->apiType : 1;
  shader->resourceMapping = output->resourceMapping[api >= 0 && api < 3 ? api : 1];
  shader->textureUnitMask = output->textureUnitMask;
  shader->streamoutBufferMask = output->streamoutBufferMask;
  shader->hasStreamout = output->streamoutBufferMask != 0;
  const LatteTranslatorUniformOffsets& vk = output->uniformOffsetsVk;
  LatteShaderUniformOffsets& u = shader->uniformOffsets;
  u.remapped = vk.remapped;
  u.uniformRegister = vk.uniformRegister;
  u.uniformRegisterCount = vk.uniformRegisterCount;
  u.alphaTestRef = vk.alphaTestRef;
  u.pointSize = vk.pointSize;
  u.fragCoordScale = vk.fragCoordScale;
  u.windowSpaceToClipSpaceTransform = vk.windowSpaceToClipSpaceTransform;
  u.verticesPerInstance = vk.verticesPerInstance;
  for (u32 i = 0; i < 4; ++i) u.streamoutBufferBase[i] = vk.streamoutBufferBase[i];
  u.uniformBlockSize = vk.uniformBlockSize;
  shader->textureScaleOffsets.clear();
  for (u32 unit = 0; unit < 18; ++unit)
    if (vk.textureScaleOffset[unit] >= 0) shader->textureScaleOffsets.push_back({unit, vk.textureScaleOffset[unit], nullptr});
  if (!computeAuxHash)
    shader->auxHash = auxHash;
  else if (shader->shaderType == 0)
    shader->auxHash = LatteShader_ComputeVertexAuxHash(shader, gpuRegisters);
  else if (shader->shaderType == 1)
    shader->auxHash = LatteShader_ComputePixelAuxHash(shader, gpuRegisters);
  else if (shader->shaderType == 2)
    shader->auxHash = LatteShader_ComputeGeometryAuxHash(shader, gpuRegisters);
  if (gpuRegisters) LatteShader_RecordState(shader, gpuRegisters);
  // A pack's replacement (and the dump a pack author names it after) serves the program
  // whatever its loop counts, by the name it had before the key mixed its parts.
  shader->packAuxHash = gpuRegisters ? pack_hash(shader, gpuRegisters) : shader->auxHash;
  return shader;
}

void LatteShader_CreateRendererShader(LatteTranslatedShader* shader) {
  if (shader->hasError) {
    lib_bridge::log_formatted(0, "Unable to compile shader {:016x}", shader->baseHash);
    return;
  }
  const u32 stage = shader->shaderType == 1 ? 1 : shader->shaderType == 2 ? 2 : 0;
  std::string source;
  if (std::optional<std::string> replacement =
          ks::graphic_packs::replacement_shader(shader->baseHash, LatteShader_PackAuxHash(shader), stage)) {
    source = std::move(*replacement);
    shader->isGfxPackShader = 1;
  } else if (shader->glslSource) {
    source = std::string(shader->glslSource->view());
  }
  if (shader->shaderType == 0 && refused_vertex_hash(shader->baseHash)) {
    lib_bridge::log_typed(0, "Filtered shader to avoid AMD crash");
    shader->rendererShader = nullptr;
    shader->hasError = 1;
    return;
  }
  shader->rendererShader = g_renderer ? g_renderer->CreateShader(stage, shader->baseHash, shader->auxHash, source,
                                                                 true, shader->isGfxPackShader != 0)
                                      : nullptr;
  if (!shader->rendererShader) shader->hasError = 1;
  free_source(shader);
}

void LatteShader_finishCompilation(LatteTranslatedShader* shader) {
  if (shader->hasError) {
    lib_bridge::log_formatted(0, "LatteShader_finishCompilation(): Skipped because of error in shader {:x}",
                              shader->baseHash);
    return;
  }
  if (shader->rendererShader) shader->rendererShader->WaitUntilReady();
  free_source(shader);
}

void LatteShader_DumpSource(u64 baseHash, u64 auxHash, const LatteTranslatedShader* shader) {
  if (!dumps_enabled()) return;
  const char* stage = shader->shaderType == 0 ? "vs" : shader->shaderType == 1 ? "ps" : shader->shaderType == 2 ? "gs" : "";
  const std::string_view text = shader->glslSource ? shader->glslSource->view() : std::string_view();
  write_dump(fmt::format("{:016x}_{:016x}_{}.txt", baseHash, auxHash, stage), text.data(), static_cast<u32>(text.size()));
}

void LatteShader_DumpBinary(u64 baseHash, u64 auxHash, u32 kind, const void* program, u32 size) {
  if (!dumps_enabled()) return;
  static constexpr const char* kWords[] = {"fs", "vs", "gs", "ps", "copy", "compute"};
  const char* word = kind < 6 ? kWords[kind] : "";
  write_dump(fmt::format("{:016x}_{:016x}_{}.bin", baseHash, auxHash, word), program, program ? size : 0);
}

u32 LatteShader_GetTextureUnitBase(u32 shaderType) {
  switch (shaderType) {
    case 0: return 18;
    case 2: return 36;
    default: return 0;
  }
}

void LatteShader_InitThread() {}
