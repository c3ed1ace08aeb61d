// The per-draw shader selection: before each draw sequence it finds the fetch, vertex, pixel
// and geometry shaders of the current registers through a cache keyed by a hash of the
// shader-relevant state, whose hit compares each shader's recorded register values with the
// live ones; only on a miss it hashes the guest programs, asks the registry and translates
// what is missing. GPU thread only.
#pragma once
#include <cstring>
#include <vector>

#include "base/types.h"
#include "latte/shader_records.h"

struct LatteDrawShaderSetVariant {
  LatteTranslatedShader* vertexShader;
  LatteTranslatedShader* pixelShader;
  LatteTranslatedShader* geometryShader;
  u8 hasError;
};

// What a draw-state hash is made from, beyond the registers each shader of a set records and
// compares itself (the pixel-input table and SPI_PS_IN_CONTROL_0 it is built from, the geometry
// stage's switch): the five programs' descriptors (byte address << 32 | byte size, 0 when
// absent) and the register bits the hash mixes in.
struct LatteDrawStateInputs {
  u64 fetch, vertex, geometry, copy, pixel;
  u32 clipAndViewportControl, streamout, primitive, frontFace, interpolation;
  u32 zero;  // no padding: the record compares as bytes
  bool operator==(const LatteDrawStateInputs& o) const { return std::memcmp(this, &o, sizeof(o)) == 0; }
};
static_assert(sizeof(LatteDrawStateInputs) == 64, "no padding");
LatteDrawStateInputs LatteShader_DrawStateInputs(const u32* registers);

// One entry of the per-draw cache: the first set seen for its draw-state hash and every set
// recorded for it (the first included). It serves only the inputs it was made from; a set
// serves a draw whose registers hold exactly the state each of its shaders was made from.
struct LatteDrawShaderSet {
  LatteDrawStateInputs inputs;
  LatteVertexFetch* fetchShader;
  LatteTranslatedShader* vertexShader;
  LatteTranslatedShader* pixelShader;
  LatteTranslatedShader* geometryShader;
  u32 lastUsedFrame;
  u8 hasError;
  std::vector<LatteDrawShaderSetVariant> variants;
};

// Selects the set of the live registers: the active selection and the shader-error flag.
void LatteShader_SelectForDraw();
// After a selection that set the shader-error flag: the base hash of the program whose shader
// failed, or 0 when a program was missing or unreadable.
u64 LatteShader_ErrorProgram();
// Once per frame: ages out entries unused for 300 frames, bounded per call.
void LatteShader_PruneDrawStateCache();
void LatteShader_EvictDrawState(u64 drawStateKey);
// Forgets the programs' memoised hashes, so that each program is hashed again.
void LatteShader_ResetProgramHashCache();
// Empties the key list the pruning walks.
void LatteShader_ClearDrawStateKeys();

// Connects the GPU core's notifications: fetch-shader destruction, the deferred queue's
// shader-removal records and the end of each frame.
void LatteShader_InstallHooks();

// The two counters the statistics overlay shows ("SHCSets: %d / %d").
u32 LatteShader_DrawStateSetCount();
u32 LatteShader_DrawStateVariantCount();
// The key list's length.
size_t LatteShader_DrawStateKeyCount();

// p and q make the program's part of a base hash (its name, which packs use too); id is a
// 64-bit FNV-1a of its words, which tells apart programs whose p + q meet (one word changed
// 32 or 64 words before the end can leave the sum as it was).
struct LatteProgramHash {
  u64 p, q, id;
};
LatteProgramHash LatteShader_HashProgram(const void* program, u32 size);
// A shader's program identity: its own program's id with that of the program beside it (the
// fetch program of a vertex shader, the copy program of a geometry shader, the geometry
// program of a pixel shader while the geometry stage is on, else 0).
u64 LatteShader_ProgramIdentity(u64 programId, u64 besideId);
// A stage's base hash from its program's hash and the registers and inputs it stands for, as
// the draw computes it and the shader cache's load checks a record's against: the vertex stage
// with its fetch shader's key and the input table's hash; the geometry stage with the vertex
// program's ring parameter count; the pixel stage with the input table's hash and, when the
// geometry stage is on, the geometry program hash's first half (else 0).
u64 LatteShader_VertexBaseHash(LatteProgramHash program, u64 fetchKey, u64 psInputHash, const u32* registers,
                               bool geometryOn);
u64 LatteShader_GeometryBaseHash(LatteProgramHash program, u32 vertexRingParameterCount, const u32* registers);
u64 LatteShader_PixelBaseHash(LatteProgramHash program, u64 psInputHash, u64 geometryProgramP);
// The draw-state hash of a register file, with the input-table hash it was rebuilt with.
u64 LatteShader_ComputeDrawStateHash(const u32* registers, u64 psInputHash);
