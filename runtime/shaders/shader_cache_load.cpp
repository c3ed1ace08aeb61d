// The start-up half of the transferable shader cache: opening the file and turning every
// record back into a registered, compiling shader.
#include <absl/container/flat_hash_map.h>

#include <charconv>
#include <cstring>
#include <chrono>
#include <deque>
#include <system_error>

#include "host/game_identity.h"
#include "host/lib_support.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/renderer.h"
#include "platform/committed_memory.h"
#include "shaders/boot_screen.h"
#include "shaders/cache_records.h"
#include "shaders/ps_input_table.h"
#include "shaders/registry.h"
#include "shaders/selection.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_cache_state.h"
#include "shaders/translator.h"

namespace {
// At most 32 shaders whose compilation the load waits for, oldest first.
struct ShaderCompileQueue {
  // Slot 0 is the oldest; a null entry is dropped by DrainTo without a wait.
  LatteTranslatedShader* entries[32];
  u32 count = 0;

  // During the load a step first drains to 30 and then pushes at most one shader, so the count
  // peaks at 31 and the assertion holds. A caller that pushes more than once per step has to drain
  // further.
  void Push(LatteTranslatedShader* shader) {
    lib_assert(count < 32);
    entries[count++] = shader;
  }
  void DrainTo(u32 n) {
    // The front shader is finished, then the rest move down one slot to keep the order of age.
    // With count 31 and n 30, entries[0] is finished and 30 pointers shift; with count already at
    // or below n nothing happens.
    while (count > n) {
      if (entries[0]) LatteShader_finishCompilation(entries[0]);
      for (u32 i = 1; i < count; ++i) entries[i - 1] = entries[i];
      --count;
    }
  }
};
ShaderCompileQueue g_compileQueue;

// A record's base hash is checked against the one its program and registers give, so a damaged
// record never serves another state. A pixel record made with the geometry stage on holds the
// geometry program's hash only inside its base hash: it must name a geometry record of the
// file, so those records are loaded first.
// The loaded geometry programs' ids by the p half of their hash.
absl::flat_hash_map<u64, u64> g_geometryProgramHashes;

// 1 byte of type, 8 of base hash and 8 of aux hash put the flag at byte 17.
constexpr u32 kPixelGeometryFlagOffset = 17;  // after the type and both hashes

// Looks at the raw bytes before the check word or hashes are tested, so the result only decides
// the order of loading. The size test comes first because byte 17 must exist; an empty or short
// entry gives false and is then refused by LatteShaderCache_LoadEntry.
bool is_pixel_record_after_geometry(const std::vector<u8>& entry) {
  return entry.size() > kPixelGeometryFlagOffset && (entry[0] == 0x21 || entry[0] == 0x22) &&
         entry[kPixelGeometryFlagOffset] != 0;
}

// Rounds up to whole words and pads with zero bytes: 10 bytes become 3 words, the last two bytes
// zero. Callers pass the byte size on separately, so the padding is not counted as program. An
// empty blob gives an empty vector and skips the copy.
std::vector<u32> words_of(const std::vector<u8>& bytes) {
  std::vector<u32> words((bytes.size() + 3) / 4, 0);
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// Only a shader that got a renderer object is queued, since there is nothing to wait for without
// one.
void LatteShaderCache_FinishLoadedShader(LatteTranslatedShader* shader) {
  LatteShader_CreateRendererShader(shader);
  if (shader->rendererShader) g_compileQueue.Push(shader);
}

// The register file a record was translated under: zero except its registers.
std::vector<u32> register_file(CacheStreamReader& reader, bool& ok) {
  // The special state words follow the registers in the same array, so one pointer serves the
  // hashes and the translator. If the block can't be read, the file stays all zero and ok is
  // false; callers test ok before they use it.
  std::vector<u32> file(LATTE_REGISTER_COUNT + LATTE_SPECIAL_STATE_COUNT, 0);
  RegisterBlock::Values values;
  ok = RegisterBlock::Read(values, reader) && !reader.HasError();
  if (ok) RegisterBlock::Scatter(file.data(), values);
  return file;
}

// The key comes from the record's registers as a draw computes it, not from the record's own
// field: a record written under an earlier form of the key is found by the draws it serves.
void complete(LatteTranslatorOutput& output, u64 baseHash, u64 identity, const u32* registers, u32 kind,
              const std::vector<u32>& program, u32 programSize) {
  // The last step for all three stages. The kind passed to the dump is 1 vertex, 2 geometry and 3
  // pixel, one more than the type in a record's first byte.
  LatteTranslatedShader* shader = LatteShader_CreateFromTranslatorOutput(&output, baseHash, true, 0, registers);
  shader->programIdentity = identity;
  LatteShader_DumpSource(baseHash, LatteShader_PackAuxHash(shader), shader);
  LatteShader_DumpBinary(baseHash, LatteShader_PackAuxHash(shader), kind, program.data(), programSize);
  LatteShaderCache_FinishLoadedShader(shader);
  // Registered under the aux hash of the shader just built; the one stored in the record was read
  // past and dropped.
  LatteShader_AddToRegistry(shader, baseHash, shader->auxHash);
}

LatteTranslatorOutput fresh_output() {
  LatteTranslatorOutput output;
  output.Reset();
  return output;
}

// Fields are read in stored order: base hash, aux hash, geometry flag, registers, fetch program,
// program. Each test that can refuse the record comes before the fetch shader is created and the
// program translated, so a refused record leaves no shader in the registry.
bool LatteShaderCache_LoadVertexShader(CacheStreamReader& reader) {
  const u64 baseHash = reader.ReadU64();
  reader.ReadU64();  // the aux hash it was written under
  bool geometryOn = reader.ReadU8() != 0;
  bool ok = false;
  std::vector<u32> registers = register_file(reader, ok);
  std::vector<u8> fetch, program;
  // The blobs are read in this order by short circuit, and bytes left over after the last one also
  // make the record invalid.
  if (!ok || !ReadCompressedBlob(reader, fetch) || !ReadCompressedBlob(reader, program) || reader.HasError() ||
      !reader.IsAtEnd())
    return false;
  // The base hash below takes in the hash of the shared pixel input table, so the table has to be
  // brought up to this record's registers first. Otherwise the hash would be tested against the
  // table of the record loaded before.
  LatteShader_UpdatePSInputs(registers.data());
  std::vector<u32> fetchWords = words_of(fetch), programWords = words_of(program);
  // The fetch program is hashed in two ways: this key goes into the base hash and names the fetch
  // shader, while its program hash id goes into the identity.
  const u64 fetchKey = LatteVertexFetch_CalculateHash(fetchWords.data(), u32(fetch.size()));
  const LatteProgramHash programHash = LatteShader_HashProgram(programWords.data(), u32(program.size()));
  if (LatteShader_VertexBaseHash(programHash, fetchKey, LatteShader_GetPSInputTable()->hash, registers.data(),
                                 geometryOn) != baseHash)
    return false;
  const u64 identity =
      LatteShader_ProgramIdentity(programHash.id, LatteShader_HashProgram(fetchWords.data(), u32(fetch.size())).id);
  LatteVertexFetch* fetchShader = LatteVertexFetch_Create(fetchKey, registers.data(), fetchWords.data(), u32(fetch.size()));
  LatteTranslatorOptions options;
  LatteShader_GetTranslatorOptions(&options, geometryOn);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslateVertexShader(baseHash, registers.data(), programWords.data(), u32(program.size()),
                                              fetchShader, &options, &output);
  complete(output, baseHash, identity, registers.data(), 1, programWords, u32(program.size()));
  return true;
}

// Follows the vertex path, with a ring item size in place of the flag and a copy program in place
// of the fetch program.
bool LatteShaderCache_LoadGeometryShader(CacheStreamReader& reader) {
  const u64 baseHash = reader.ReadU64();
  reader.ReadU64();  // the aux hash it was written under
  // Part of the base hash as well as an input to the translator, so a changed size makes the
  // record fail the comparison.
  u16 ringItemSize = reader.ReadU16();
  bool ok = false;
  std::vector<u32> registers = register_file(reader, ok);
  std::vector<u8> copy, program;
  if (!ok || !ReadCompressedBlob(reader, copy) || !ReadCompressedBlob(reader, program) || reader.HasError() ||
      !reader.IsAtEnd())
    return false;
  LatteShader_UpdatePSInputs(registers.data());
  std::vector<u32> copyWords = words_of(copy), programWords = words_of(program);
  const LatteProgramHash programHash = LatteShader_HashProgram(programWords.data(), u32(program.size()));
  if (LatteShader_GeometryBaseHash(programHash, ringItemSize, registers.data()) != baseHash) return false;
  // Noted only after the base hash matched, so a damaged geometry record cannot vouch for a pixel
  // record.
  g_geometryProgramHashes[programHash.p] = programHash.id;
  const u64 identity =
      LatteShader_ProgramIdentity(programHash.id, LatteShader_HashProgram(copyWords.data(), u32(copy.size())).id);
  LatteTranslatorOptions options;
  // The geometry stage is on by definition here, so the record holds no flag for it.
  LatteShader_GetTranslatorOptions(&options, true);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslateGeometryShader(baseHash, registers.data(), programWords.data(), u32(program.size()),
                                                copyWords.data(), u32(copy.size()), ringItemSize, &options, &output);
  complete(output, baseHash, identity, registers.data(), 2, programWords, u32(program.size()));
  return true;
}

// With the geometry stage on, the base hash can't be recomputed from this record alone. The loader
// instead works out which geometry program it implies and looks for that one among those already
// loaded.
bool LatteShaderCache_LoadPixelShader(CacheStreamReader& reader) {
  const u64 baseHash = reader.ReadU64();
  reader.ReadU64();  // the aux hash it was written under
  bool geometryOn = reader.ReadU8() != 0;
  bool ok = false;
  std::vector<u32> registers = register_file(reader, ok);
  std::vector<u8> program;
  if (!ok || !ReadCompressedBlob(reader, program) || reader.HasError() || !reader.IsAtEnd()) return false;
  LatteShader_UpdatePSInputs(registers.data());
  std::vector<u32> programWords = words_of(program);
  const LatteProgramHash programHash = LatteShader_HashProgram(programWords.data(), u32(program.size()));
  const u64 withoutGeometry = LatteShader_PixelBaseHash(programHash, LatteShader_GetPSInputTable()->hash, 0);
  u64 geometryId = 0;
  if (geometryOn) {
    // The stored hash is the hash without geometry plus the geometry program's p, so the
    // difference gives p back: stored 0x80 and 0x50 without geometry look up 0x30. Unsigned
    // wraparound keeps this right when the sum overflowed.
    auto it = g_geometryProgramHashes.find(baseHash - withoutGeometry);
    if (it == g_geometryProgramHashes.end()) return false;
    geometryId = it->second;
  } else if (withoutGeometry != baseHash) {
    return false;
  }
  // The geometry id stays 0 when the stage is off.
  const u64 identity = LatteShader_ProgramIdentity(programHash.id, geometryId);
  LatteTranslatorOptions options;
  LatteShader_GetTranslatorOptions(&options, geometryOn);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslatePixelShader(baseHash, registers.data(), programWords.data(), u32(program.size()),
                                             &options, &output);
  complete(output, baseHash, identity, registers.data(), 3, programWords, u32(program.size()));
  return true;
}

// Owns its bytes and keeps both keys, so a record put off until later can still be deleted from
// the file if it proves invalid. The index serves only the log.
struct DeferredEntry {
  s32 index;
  u64 key1, key2;
  std::vector<u8> bytes;
};

// The index is the next slot to read. The processed count takes in refused records too, and a
// deferred record is counted when it is loaded, not when it is put off.
struct LoadProgress {
  s32 index = 0;
  u32 processed = 0;
  std::deque<DeferredEntry> deferred;  // pixel records made with the geometry stage on
};

void load_entry(const DeferredEntry& entry) {
  if (!LatteShaderCache_LoadEntry(entry.bytes.data(), u32(entry.bytes.size()))) {
    lib_bridge::log_formatted(0, "Shader cache entry {} invalid, deleting...", entry.index);
    // Removed by its keys, so that the next start does not meet the same invalid record.
    g_shaderCacheFile->DeleteFile(entry.key1, entry.key2);
  }
}

// Handles one slot per call so the boot screen can draw between steps. All slots are read first,
// then the deferred pixel records are loaded in the order found; false comes only when both are
// used up.
bool LatteShaderCache_LoadStep(LoadProgress& progress) {
  if (progress.index >= g_shaderCacheFile->GetFileCount()) {
    if (progress.deferred.empty()) return false;
    // Leaves room for the one shader this step may push.
    g_compileQueue.DrainTo(30);
    load_entry(progress.deferred.front());
    progress.deferred.pop_front();
    ++progress.processed;
    return true;
  }
  g_compileQueue.DrainTo(30);
  // Both keys start at zero, which lets the code below tell an unused slot from one whose read
  // failed after its keys were known.
  DeferredEntry entry{progress.index, 0, 0, {}};
  bool present = g_shaderCacheFile->GetFileByIndex(progress.index, &entry.key1, &entry.key2, entry.bytes);
  // A slot the container refuses to read (damaged) is dropped the same way.
  if (!present && (entry.key1 != 0 || entry.key2 != 0)) entry.bytes.clear(), present = true;
  // Advanced before the returns below, so an unused or deferred slot is not read again.
  ++progress.index;
  if (!present) return true;
  // The geometry record it names may sit in a later slot.
  if (is_pixel_record_after_geometry(entry.bytes)) {
    progress.deferred.push_back(std::move(entry));
    return true;
  }
  load_entry(entry);
  ++progress.processed;
  return true;
}
}  // namespace

// Parsing stops at the first character that is not a hex digit: "1A2" gives 0x1A2. An empty text,
// one without leading digits or one too large for 64 bits leaves the title 0.
u64 LatteShaderCache_TitleId() {
  const std::string& id = ks::game_identity().usa_title_id;
  u64 title = 0;
  std::from_chars(id.data(), id.data() + id.size(), title, 16);
  return title;
}

// The title is padded to 16 lower-case digits, so 0x1A2 names 00000000000001a2_shaders.bin.
std::filesystem::path LatteShaderCache_FilePath(u64 titleId) {
  return lib_bridge::cache_dir() / "shaderCache" / "transferable" / fmt::format("{:016x}_shaders.bin", titleId);
}

bool LatteShaderCache_LoadEntry(const u8* data, u32 size) {
  if (size < 8) return false;
  // A record with a check word is read only when the word matches; one of an earlier build
  // (without it) is checked against its own hashes alone.
  const u8 form = data[0] & 0xF;
  if (form == 2) {
    // The 8-byte check word needs at least 8 bytes of record before it.
    if (size < 16) return false;
    // From here the size leaves out the check word, so the checksum covers only the bytes before
    // it and the stage loaders find the end of the stream right after their last blob.
    size -= 8;
    u64 stored = 0;
    // The word is stored high byte first: six zero bytes, 01 and 02 read as 0x0102.
    for (u32 i = 0; i < 8; ++i) stored = stored << 8 | data[size + i];
    if (stored != LatteShaderCache_RecordChecksum(data, size)) return false;
  } else if (form != 1) {
    return false;
  }
  CacheStreamReader reader(data, size);
  u8 type = reader.ReadU8();
  // The high half of the byte is the stage and the low half the form, so 0x12 is a geometry record
  // with a check word.
  switch (type >> 4) {
    case 0: return LatteShaderCache_LoadVertexShader(reader);
    case 1: return LatteShaderCache_LoadGeometryShader(reader);
    case 2: return LatteShaderCache_LoadPixelShader(reader);
    default: return false;
  }
}

u32 LatteShaderCache_Load() {
  const auto start = std::chrono::steady_clock::now();
  const u64 memoryAtStart = ks::platform::committed_memory_bytes();
  // The queue and the geometry ids belong to one load; what an earlier one left must not count
  // here.
  g_compileQueue.count = 0;
  g_geometryProgramHashes.clear();
  const u64 title = LatteShaderCache_TitleId();
  const ShaderCacheBackend& backend = LatteShaderCache_Backend();
  // A failure to create the folders is not reported here; it shows when the cache file can't be
  // opened below.
  std::error_code ignored;
  std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache" / "transferable", ignored);
  std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache" / "precompiled", ignored);
  if (backend.openSpirvCache) backend.openSpirvCache(title);

  const std::filesystem::path path = LatteShaderCache_FilePath(title);
  g_shaderCacheFile = FileCache::OpenOrCreate(path, false, 2);
  // Tried only when the first call gave no file, this time with the title's own extra version.
  if (!g_shaderCacheFile) g_shaderCacheFile = FileCache::OpenOrCreate(path, true, LatteShaderCache_ExtraVersion(title));
  if (!g_shaderCacheFile) {
    lib_bridge::log_formatted(0, "Unable to open or create shader cache file \"{}\"", lib_bridge::to_utf8_slashes(path));
    // The SPIR-V cache was already opened, so its loading phase is ended on this way out too. The
    // cache file stays null, and the pipeline replay is skipped.
    if (backend.endSpirvCacheLoading) backend.endSpirvCacheLoading();
    return 0;
  }
  g_shaderCacheFile->useCompression = false;
  void* tvTexture = LatteShaderCache_LoadBootTexture(true);
  void* padTexture = LatteShaderCache_LoadBootTexture(false);

  LoadProgress progress;
  LatteShaderCache_RunBootScreen([&] { return LatteShaderCache_LoadStep(progress); }, tvTexture, padTexture);
  // Waits for the last shaders still queued, so the time logged and the end of SPIR-V loading come
  // after their compilation.
  g_compileQueue.DrainTo(0);
  // Signed, because committed memory may have shrunk during the load.
  const s64 memoryMb = (s64(ks::platform::committed_memory_bytes()) - s64(memoryAtStart)) / 1048576;
  const s64 ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
                 1000000;
  lib_bridge::log_formatted(0, "Shader cache loaded with {} shaders. Commited mem {}MB. Took {}ms", progress.processed,
                            memoryMb, ms);
  if (backend.endSpirvCacheLoading) backend.endSpirvCacheLoading();

  // Pipelines are replayed after the shaders have been registered. A null pipelineStep ends the
  // replay at its first step.
  if (backend.beginPipelineLoading) {
    backend.beginPipelineLoading(title);
    LatteShaderCache_RunBootScreen([&] { return backend.pipelineStep && backend.pipelineStep(); }, tvTexture,
                                   padTexture);
    if (backend.endPipelineLoading) backend.endPipelineLoading();
  }

  // The closing frame, then the images go.
  if (g_renderer) {
    g_renderer->AcquireSwapImage(true);
    if (g_renderer->BeginOverlay(true)) {
      LatteShaderCache_DrawBootBackground(tvTexture, 1280, 720);
      g_renderer->EndOverlay();
    }
    g_renderer->AcquireSwapImage(false);
    if (g_renderer->BeginOverlay(false)) {
      LatteShaderCache_DrawBootBackground(padTexture, 854, 480);
      g_renderer->EndOverlay();
    }
    // Both closing images are presented before the textures they were drawn from are deleted.
    g_renderer->PresentFrame(true, true);
    if (tvTexture) g_renderer->DeleteOverlayTexture(tvTexture);
    if (padTexture) g_renderer->DeleteOverlayTexture(padTexture);
  }
  return progress.processed;
}
