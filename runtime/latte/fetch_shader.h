// The parsed fetch shader of a draw: which vertex buffers it reads, at which offsets, in
// which formats and byte orders, per vertex or per instance.
#pragma once
#include <vector>

#include "base/types.h"

// One vertex-fetch instruction (words w0, w1, w2).
struct LatteVertexFetchAttrib {
  u8 bufferIndex;    // ((w0 >> 8) & 0xFF) - 160, modulo 256: 0-15 are the vertex buffers
  u8 semanticId;     // w1 & 0xFF, 255 none
  u32 dataFormat;    // (w1 >> 22) & 0x3F
  u8 fetchType;      // (w0 >> 5) & 3: 0 per vertex, 1 per instance
  u8 numberFormat;   // (w1 >> 28) & 3: 0 normalised, 1 integer, 2 scaled
  u8 isSigned;       // (w1 >> 30) & 1
  u32 endianSwap;    // (w2 >> 16) & 3
  u8 destSel[4];     // (w1 >> 9), (w1 >> 12), (w1 >> 15), (w1 >> 18), each & 7
  s32 instanceStep;  // -1 per vertex
  u32 offset;        // w2 & 0xFFFF
};

// All attributes of one vertex buffer.
struct LatteVertexFetchGroup {
  u8 bufferIndex;
  s8 attributeCount;  // at most 127
  u8 flags;           // bit 0: some attribute per vertex, bit 1: some per instance
  u32 lowestOffset;
  u32 highestEnd;     // offset + element size
  LatteVertexFetchAttrib* attributes;  // owned by the group
};

struct LatteVertexFetch {
  std::vector<LatteVertexFetchGroup> mainGroups;   // buffers 0-15
  std::vector<LatteVertexFetchGroup> otherGroups;  // buffer ids outside 160-175
  u32 bufferMask;
  u64 layoutHash;
  u64 offsetKey;
  u64 key;
  u8 registered;
  std::vector<u64> drawStateKeys;
};
