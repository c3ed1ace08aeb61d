/*
 * Serialises translated shaders' guest programs and registers into records and queues them for the
 * cache file. Each writer builds header, stage fields, registers and compressed programs in a
 * fixed order, then a shared step appends the checksum and submits the record. Writers do nothing
 * while no cache is open.
 */
#include "shaders/shader_cache.h"

#include "shaders/cache_records.h"
#include "shaders/file_cache.h"
#include "shaders/shader_cache_state.h"

namespace {
// The low half 2: the record ends with its check word.
constexpr u8 kVertexRecord = 0x02;
// The high half numbers the stage as the entry keys do: 0 vertex, 1 geometry, 2 pixel. The
// registry's chains number pixel 1 and geometry 2, so the two must not be mixed.
constexpr u8 kGeometryRecord = 0x12;
constexpr u8 kPixelRecord = 0x22;

void write_header(CacheStreamWriter& w, u8 type, u64 baseHash, u64 auxHash) {
  w.Reserve(131072);
  w.WriteU8(type);
  w.WriteU64(baseHash);
  w.WriteU64(auxHash);
}

void write_registers(CacheStreamWriter& w, const u32* registers) {
  RegisterBlock::Values values;
  RegisterBlock::Gather(registers, values);
  RegisterBlock::Write(values, w);
}

// The checksum covers all bytes before it and so must be written last. The cache must be open, as
// the file pointer is not tested here.
void queue(u64 baseHash, u64 auxHash, u64 programIdentity, u32 type, CacheStreamWriter& w) {
  w.WriteU64(LatteShaderCache_RecordChecksum(w.Data().data(), u32(w.Data().size())));
  g_shaderCacheFile->AddFileAsync(LatteShaderCache_MakeEntryKey(baseHash, type),
                                  LatteShaderCache_RecordKey(auxHash, programIdentity), w.Data().data(),
                                  s32(w.Data().size()));
}

u64 mix(u64 x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

std::unique_ptr<FileCache> g_shaderCacheFile;

ShaderCacheBackend& LatteShaderCache_Backend() {
  static ShaderCacheBackend backend{};
  return backend;
}

bool LatteShaderCache_IsOpen() { return g_shaderCacheFile != nullptr; }

u32 LatteShaderCache_ExtraVersion(u64 titleId) {
  return u32(titleId) * 3u + u32(titleId >> 32) + 0xE97AF1AEu;
}

u64 LatteShaderCache_RecordChecksum(const u8* data, u32 size) {
  u64 h = 0xCBF29CE484222325ull;
  for (u32 i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

// The stage takes the top three bits and replaces those of the base hash: type 2 with a hash of
// all ones gives 0x5FFFFFFFFFFFFFFF. The record's header holds the full hash.
u64 LatteShaderCache_MakeEntryKey(u64 baseHash, u32 type) {
  return (u64(type) << 61) | (baseHash & 0x1FFFFFFFFFFFFFFFull);
}

// Tells apart records that share an entry key, by register state through the aux hash and by
// program contents through the identity.
u64 LatteShaderCache_RecordKey(u64 auxHash, u64 programIdentity) { return auxHash ^ mix(programIdentity); }

void LatteShaderCache_WriteVertexShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* fetchProgram,
                                        u32 fetchSize, const u8* program, u32 size, const u32* registers,
                                        bool usesGeometryShader) {
  if (!LatteShaderCache_IsOpen()) return;
  CacheStreamWriter w;
  write_header(w, kVertexRecord, baseHash, auxHash);
  w.WriteU8(usesGeometryShader ? 1 : 0);
  write_registers(w, registers);
  WriteCompressedBlob(fetchProgram, fetchSize, w);
  WriteCompressedBlob(program, size, w);
  queue(baseHash, auxHash, programIdentity, 0, w);
}

// The copy program is written before the geometry program, and the ring parameter count takes the
// place of the other stages' geometry flag; a reader must follow the same order.
void LatteShaderCache_WriteGeometryShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* program, u32 size,
                                          const u8* copyProgram, u32 copySize, const u32* registers, const u32*,
                                          u32 vertexRingParameterCount) {
  if (!LatteShaderCache_IsOpen()) return;
  CacheStreamWriter w;
  write_header(w, kGeometryRecord, baseHash, auxHash);
  w.WriteU16(u16(vertexRingParameterCount));
  write_registers(w, registers);
  WriteCompressedBlob(copyProgram, copySize, w);
  WriteCompressedBlob(program, size, w);
  queue(baseHash, auxHash, programIdentity, 1, w);
}

void LatteShaderCache_WritePixelShader(u64 baseHash, u64 auxHash, u64 programIdentity, const u8* program, u32 size,
                                       const u32* registers, bool usesGeometryShader) {
  if (!LatteShaderCache_IsOpen()) return;
  CacheStreamWriter w;
  write_header(w, kPixelRecord, baseHash, auxHash);
  w.WriteU8(usesGeometryShader ? 1 : 0);
  write_registers(w, registers);
  WriteCompressedBlob(program, size, w);
  queue(baseHash, auxHash, programIdentity, 2, w);
}

// Once the file is reset, LatteShaderCache_IsOpen is false and later writes return early. The
// backend's close callbacks are optional and run even if no file was open.
void LatteShaderCache_Close() {
  // The records of this run are kept: destroying the cache alone would drop queued ones.
  if (g_shaderCacheFile) FileCache_FlushAsync();
  g_shaderCacheFile.reset();
  const ShaderCacheBackend& backend = LatteShaderCache_Backend();
  if (backend.closeSpirvCache) backend.closeSpirvCache();
  if (backend.closePipelineCache) backend.closePipelineCache();
}
