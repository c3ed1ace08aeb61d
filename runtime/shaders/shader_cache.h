// The transferable shader cache: every shader the registry translates is recorded, with the
// guest programs and the registers it was translated under, in
// "shaderCache/transferable/<title>_shaders.bin"; at the next start the GPU thread translates
// and compiles all of them before the game runs. The writers do nothing while no cache is open.
#pragma once
#include <filesystem>

#include "base/types.h"

class FileCache;

// The renderer's caches that the load drives; the Vulkan renderer fills these in. Any may be
// null. `pipelineStep` returns false once nothing is left to replay.
struct ShaderCacheBackend {
  void (*openSpirvCache)(u64 titleId);
  void (*endSpirvCacheLoading)();
  void (*closeSpirvCache)();
  void (*beginPipelineLoading)(u64 titleId);
  bool (*pipelineStep)();
  void (*endPipelineLoading)();
  void (*closePipelineCache)();
  // The GPU thread's stop request, which ends the load early.
  bool (*stopRequested)();
};
ShaderCacheBackend& LatteShaderCache_Backend();

// True while a transferable cache file is open.
bool LatteShaderCache_IsOpen();
// Each record is stored under its stage and base hash (key 1) and the key 2 of its aux hash and
// program identity.
void LatteShaderCache_WriteVertexShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* fetchProgram,
                                        u32 fetchSize, const u8* program, u32 size, const u32* registers,
                                        bool usesGeometryShader);
void LatteShaderCache_WriteGeometryShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* program, u32 size,
                                          const u8* copyProgram, u32 copySize, const u32* registers,
                                          const u32* specialState, u32 vertexRingParameterCount);
void LatteShaderCache_WritePixelShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* program, u32 size,
                                       const u32* registers, bool usesGeometryShader);

// The build's title identifier, which names the cache files and feeds their extra versions.
u64 LatteShaderCache_TitleId();
u32 LatteShaderCache_ExtraVersion(u64 titleId);
// A record's check word: a 64-bit FNV-1a of its bytes before it. Records end with it (their
// kind byte's low half 2); those of earlier builds have none (low half 1).
u64 LatteShaderCache_RecordChecksum(const u8* data, u32 size);
// Shader type 0 vertex, 1 geometry, 2 pixel in bits 61-63.
u64 LatteShaderCache_MakeEntryKey(u64 baseHash, u32 type);
// A record's key 2: its aux hash mixed with the identity of its programs, so that programs
// whose base and aux hashes meet keep a record each. Records of earlier builds, under their
// aux hash alone, load as they are.
u64 LatteShaderCache_RecordKey(u64 auxHash, u64 programIdentity);
std::filesystem::path LatteShaderCache_FilePath(u64 titleId);

// GPU thread, at start-up: opens (or creates) the cache, loads every record into the registry
// and replays the renderer's pipeline cache. Returns the number of entries processed.
u32 LatteShaderCache_Load();
// One record into the registry; false for a damaged one, or one whose stored base hash is not
// the one its program and registers give (a pixel record made with the geometry stage on must
// name a geometry program loaded before it in this load).
bool LatteShaderCache_LoadEntry(const u8* data, u32 size);
// GPU thread, on exit.
void LatteShaderCache_Close();
