#include "vulkan/spirv_cache.h"

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "host/lib_support.h"
#include "shaders/file_cache.h"
#include "shaders/shader_cache.h"
#include "shaders/translator.h"

namespace {
constexpr u32 kSpirvMagic = 0x07230203;
constexpr u32 kTextKeyForm = 0x10000;
constexpr u32 kLengthBytes = 8;

u64 mix(u64 x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The cache is opened and closed by the GPU thread and read by every compiling thread; the
// container locks its own operations, this lock only guards the pointer.
std::mutex g_spirvCacheLock;
std::unique_ptr<FileCache> g_spirvCache;
std::atomic<bool> g_spirvCacheLoadingPhase{false};

// The shader cache's load drives this cache.
[[maybe_unused]] const bool g_hooked = [] {
  ShaderCacheBackend& backend = LatteShaderCache_Backend();
  backend.openSpirvCache = SpirvCache_Open;
  backend.endSpirvCacheLoading = SpirvCache_EndLoading;
  backend.closeSpirvCache = SpirvCache_Close;
  return true;
}();
}  // namespace

// A cache of an earlier translator revision or key form holds SPIR-V of other text under its
// keys: its version differs, so it is replaced by an empty one rather than drawn wrong.
u32 SpirvCache_GetVersion(u32 translatorSetting) {
  return 133u * translatorSetting - 2113232619u + kLatteShaderTranslatorRevision + kTextKeyForm;
}

void SpirvCache_MakeKey(u32 type, std::string_view glsl, u64& key1, u64& key2) {
  // A byte-wise FNV-1a and a word-wise multiply-mix: neither shares the other's weaknesses.
  u64 a = 0xCBF29CE484222325ull ^ type;
  for (const char c : glsl) a = (a ^ static_cast<u8>(c)) * 0x100000001B3ull;
  u64 b = mix(0x9E3779B97F4A7C15ull + type);
  size_t i = 0;
  for (; i + 8 <= glsl.size(); i += 8) {
    u64 w;
    std::memcpy(&w, glsl.data() + i, 8);
    b = (b ^ mix(w)) * 0xC2B2AE3D27D4EB4Full;
  }
  u64 tail = 0;
  if (i < glsl.size()) std::memcpy(&tail, glsl.data() + i, glsl.size() - i);
  key1 = mix(a ^ glsl.size());
  key2 = mix(b ^ mix(tail ^ (u64(glsl.size()) << 3)));
}

std::filesystem::path SpirvCache_FilePath(u64 titleId) {
  return lib_bridge::cache_dir() / "shaderCache" / "precompiled" / fmt::format("{:016x}_spirv.bin", titleId);
}

void SpirvCache_Open(u64 titleId) {
  const std::filesystem::path path = SpirvCache_FilePath(titleId);
  {
    std::lock_guard lock(g_spirvCacheLock);
    g_spirvCache.reset();
    g_spirvCache = FileCache::OpenOrCreate(path, true, SpirvCache_GetVersion());
    if (!g_spirvCache) lib_bridge::log_typed(0, fmt::format("Unable to open SPIR-V cache {}", lib_bridge::to_utf8_slashes(path)));
  }
  g_spirvCacheLoadingPhase = true;
}

void SpirvCache_EndLoading() { g_spirvCacheLoadingPhase = false; }

void SpirvCache_Close() {
  std::lock_guard lock(g_spirvCacheLock);
  g_spirvCache.reset();
}

bool SpirvCache_IsLoadingPhase() { return g_spirvCacheLoadingPhase; }

bool SpirvCache_Lookup(u32 type, std::string_view glsl, std::vector<u32>& words) {
  words.clear();
  if (!g_spirvCacheLoadingPhase) return false;
  u64 key1 = 0, key2 = 0;
  SpirvCache_MakeKey(type, glsl, key1, key2);
  std::vector<u8> bytes;
  {
    std::lock_guard lock(g_spirvCacheLock);
    if (!g_spirvCache || !g_spirvCache->GetFile(key1, key2, bytes)) return false;
  }
  // Nothing but SPIR-V compiled from this very text reaches the driver: the fresh compile then
  // stores over it.
  if (bytes.size() < kLengthBytes) return false;
  u64 length = 0;
  for (u32 i = 0; i < kLengthBytes; ++i) length |= u64(bytes[i]) << (8 * i);
  if (length != glsl.size() || bytes.size() - kLengthBytes < length) return false;
  if (length && std::memcmp(glsl.data(), bytes.data() + kLengthBytes, length) != 0) return false;
  const size_t at = kLengthBytes + length, size = bytes.size() - at;
  if (size < 4 || size % 4 != 0) return false;
  u32 magic = 0;
  std::memcpy(&magic, bytes.data() + at, 4);
  if (magic != kSpirvMagic) return false;
  words.resize(size / 4);
  std::memcpy(words.data(), bytes.data() + at, size);
  return true;
}

void SpirvCache_Store(u32 type, std::string_view glsl, const std::vector<u32>& words) {
  u64 key1 = 0, key2 = 0;
  SpirvCache_MakeKey(type, glsl, key1, key2);
  std::vector<u8> bytes(kLengthBytes + glsl.size() + words.size() * 4);
  for (u32 i = 0; i < kLengthBytes; ++i) bytes[i] = u8(u64(glsl.size()) >> (8 * i));
  if (!glsl.empty()) std::memcpy(bytes.data() + kLengthBytes, glsl.data(), glsl.size());
  if (!words.empty()) std::memcpy(bytes.data() + kLengthBytes + glsl.size(), words.data(), words.size() * 4);
  std::lock_guard lock(g_spirvCacheLock);
  if (g_spirvCache) g_spirvCache->AddFile(key1, key2, bytes.data(), s32(bytes.size()));
}
