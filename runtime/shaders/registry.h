// The shader registry: every translated vertex, geometry and pixel shader, kept for the life
// of the process in one map per stage from its base hash to a chain of shaders that differ
// in aux hash. Also the steps that make a translation usable: completing the record from the
// translator's output, the debug dumps, the back-end shader, waiting for its compile, and
// the bulk unload. GPU thread only, except that the three lookups may also run on the
// pipeline-cache loader threads while nothing registers.
#pragma once
#include "base/types.h"
#include "latte/shader_records.h"

LatteTranslatedShader* LatteShader_FindVertexShader(u64 baseHash, u64 auxHash);
LatteTranslatedShader* LatteShader_FindGeometryShader(u64 baseHash, u64 auxHash);
LatteTranslatedShader* LatteShader_FindPixelShader(u64 baseHash, u64 auxHash);
// The head of the chain of a stage (0 vertex, 1 pixel, 2 geometry) and base hash; null when
// none. The chain continues through `next`.
LatteTranslatedShader* LatteShader_FindChain(u32 shaderType, u64 baseHash);

// The shader of a stage and base hash whose recorded state the registers hold exactly, as a
// draw finds it; null when none. For records that name a shader by an aux hash of an earlier
// form. Without the programs it cannot tell apart programs that share a base hash: it takes the
// first.
LatteTranslatedShader* LatteShader_FindByRegisters(u32 shaderType, u64 baseHash, const u32* gpuRegisters);

// Stores both hashes and links the shader directly behind its chain's head, or makes it the
// head of a new chain.
void LatteShader_AddToRegistry(LatteTranslatedShader* shader, u64 baseHash, u64 auxHash);
// Unregisters the shader of that type (0 vertex, 1 pixel, 2 geometry) and hashes when there
// is one; the record stays allocated.
void LatteShader_RemoveShader(u64 baseHash, u64 auxHash, u32 shaderType);
// Unregisters, destroys the back-end shader and frees the record.
void LatteShader_Delete(LatteTranslatedShader* shader);
// Deletes every shader, clears the active selection and the per-draw cache's key list.
void LatteShader_UnloadAll();

void LatteShader_GetTranslatorOptions(LatteTranslatorOptions* options, bool useGeometryShader);
// The device's rounding-mode control, which the back end reports once it has a device.
void LatteShader_SetRoundModeControl(bool supported);

// Completes the output's new shader. With computeAuxHash the aux hash comes from the register
// block by stage, otherwise it is the given one. A stage's aux hash is its key among the
// translations of one program: it mixes every register the translation reads, each as a part
// of its own, those the base hash adds up included (a pixel program's colour-buffer mask, alpha
// test, front-face input, each unit's kind and number format and the pixel-input table; a
// vertex program's geometry, viewport, point, stream-out and depth-range switches, stream-out
// strides, units, output and attribute semantics and the pixel-input table; a geometry
// program's primitive types, ring item size, maximum vertex count, position depth range,
// stream-out switch and strides, units and the vertex stage's ring parameter count; and for
// every stage the counts of the loop constants its loops read), so two states that differ
// share it only by a 64-bit chance.
LatteTranslatedShader* LatteShader_CreateFromTranslatorOutput(LatteTranslatorOutput* output, u64 baseHash,
                                                              bool computeAuxHash, u64 auxHash,
                                                              const u32* gpuRegisters);
// A shader keeps the exact values of the registers its text was made from (the parts its aux
// hash mixes); a hit compares them with the live registers, the hashes only pick the chain.
// The completion records them from its register block.
void LatteShader_RecordState(LatteTranslatedShader* shader, const u32* gpuRegisters);
bool LatteShader_StateMatches(const LatteTranslatedShader* shader, const u32* gpuRegisters);
u64 LatteShader_ComputeVertexAuxHash(const LatteTranslatedShader* shader, const u32* gpuRegisters);
u64 LatteShader_ComputePixelAuxHash(const LatteTranslatedShader* shader, const u32* gpuRegisters);
u64 LatteShader_ComputeGeometryAuxHash(const LatteTranslatedShader* shader, const u32* gpuRegisters);
// The name graphic packs' replacements and shader dumps give the program: the sum of its
// state's parts without the loop counts, as it always was, so one replacement serves every
// count. Computed from the registers, and kept in the record by its completion.
u64 LatteShader_ComputePackAuxHash(const LatteTranslatedShader* shader, const u32* gpuRegisters);
u64 LatteShader_PackAuxHash(const LatteTranslatedShader* shader);

// Hands the GLSL (or a graphic pack's replacement) to the renderer; the shader gets hasError
// when it is refused or the renderer makes nothing. The text is freed afterwards.
void LatteShader_CreateRendererShader(LatteTranslatedShader* shader);
// Waits for the back-end compile of a shader without error and frees its text.
void LatteShader_finishCompilation(LatteTranslatedShader* shader);

// With KS_DUMPSHADERS set: the GLSL and the guest program under "dump/shaders" in the cache
// folder. Program kinds: 0 fetch, 1 vertex, 2 geometry, 3 pixel, 4 copy, 5 compute.
void LatteShader_DumpSource(u64 baseHash, u64 auxHash, const LatteTranslatedShader* shader);
void LatteShader_DumpBinary(u64 baseHash, u64 auxHash, u32 kind, const void* program, u32 size);

// The stage's first sampler slot: pixel 0, vertex 18, geometry 36.
u32 LatteShader_GetTextureUnitBase(u32 shaderType);
// The GPU thread's per-thread hook; nothing to prepare.
void LatteShader_InitThread();
