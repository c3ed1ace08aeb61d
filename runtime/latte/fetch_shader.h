// Fetch shaders as data: the small GPU programs that load vertex attributes, parsed once per
// distinct program into a LatteVertexFetch (which vertex buffers, offsets, formats, byte
// orders, per vertex or per instance), kept in a registry keyed by a hash of the program's
// words and found per draw through a table indexed by the program's address. An object serves
// only the exact words (and step rates) it was parsed from: the hash picks the bucket, a chain
// of the objects whose keys meet. The shader translator and the pipeline builder read these
// records.
#pragma once
#include <memory>
#include <vector>

#include "base/types.h"

// One vertex-fetch instruction.
struct LatteVertexFetchAttrib {
  u8 bufferIndex;  // buffer id - 160, modulo 256
  u8 semanticId;
  u32 dataFormat;
  u8 fetchType;  // 0 per vertex, 1 per instance
  u8 numberFormat;
  u8 isSigned;
  u32 endianSwap;  // 0 none, 1 within 16-bit units, 2 within 32-bit units
  u8 dstSel[4];    // X, Y, Z, W
  s32 instanceStep;  // -1 per vertex
  u32 offset;
};
static_assert(sizeof(LatteVertexFetchAttrib) == 28);

// All attributes read from one vertex buffer.
struct LatteVertexFetchGroup {
  u8 bufferIndex;
  s8 attributeCount;  // at most 127
  u8 flags;           // bit 0: some attribute per vertex; bit 1: some per instance
  u32 minOffset;      // lowest attribute offset
  u32 maxEnd;         // highest attribute offset + element size
  std::unique_ptr<LatteVertexFetchAttrib[]> attributes;
};
static_assert(sizeof(LatteVertexFetchGroup) == 24);

inline constexpr u8 LATTE_FETCH_GROUP_PER_VERTEX = 1, LATTE_FETCH_GROUP_PER_INSTANCE = 2;

struct LatteVertexFetch {
  std::vector<LatteVertexFetchGroup> mainGroups;   // buffers 0..15
  std::vector<LatteVertexFetchGroup> otherGroups;  // buffer ids outside 160..175
  u32 bufferMask;  // bit (buffer index AND 31) per group
  u64 layoutHash;
  u64 offsetKey;
  u64 registryKey;  // the program hash it was created for
  u8 registered;
  std::vector<u64> drawStateKeys;  // filled by the shader selection
  // What it was parsed from, which a hit compares: the program's readable bytes and the
  // instance step-rate registers its attributes took (bit 0 of the mask: VGT_INSTANCE_STEP_RATE_0,
  // bit 1: _1).
  std::vector<u8> programBytes;
  u32 stepRates[2];
  u8 stepRateMask;
  LatteVertexFetch* next;  // the next object registered under the same key
};

// Element size in bytes of a vertex data format; 0 for formats without one.
u32 LatteVertexFormat_GetElementSize(u32 dataFormat);

// The fetch shader of the current SQ_PGM_START_FS / SQ_PGM_SIZE_FS registers; never null.
LatteVertexFetch* LatteVertexFetch_FindByGPUState();
// Parses and registers under key (or returns the object registered before from the same words
// and step rates). With byte size 0 the new object is returned unparsed and unregistered.
LatteVertexFetch* LatteVertexFetch_Create(u64 key, const u32* registers, const void* words, u32 byteSize);
u64 LatteVertexFetch_CalculateHash(const void* words, u32 byteSize);
// The first object registered under key, or null.
LatteVertexFetch* LatteVertexFetch_FindByKey(u64 key);
// The object registered under key that was parsed from exactly these words and the step rates
// these registers hold, or null.
LatteVertexFetch* LatteVertexFetch_Find(u64 key, const u32* registers, const void* words, u32 byteSize);
// Whether the object was parsed from exactly these words and the step rates these registers hold.
bool LatteVertexFetch_MadeFrom(const LatteVertexFetch& fetch, const u32* registers, const void* words, u32 byteSize);
u32 LatteVertexFetchGroup_GetStride(const LatteVertexFetchGroup& group, const u32* registers);
void LatteVertexFetch_Destroy(LatteVertexFetch* fetch);
u64 LatteVertexFetch_ComputeLayoutHash(const LatteVertexFetch& fetch);
u64 LatteVertexFetch_ComputeOffsetKey(const LatteVertexFetch& fetch);

// The shader selection evicts the draw states that use a destroyed fetch shader; it sets
// this once at start (null: nothing to evict).
void LatteVertexFetch_SetEvictDrawStateHook(void (*evict)(u64 drawStateKey));
