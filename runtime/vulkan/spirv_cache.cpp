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
constexpr u64 kTypeSalt[3] = {0x0A16374C, 0x008752DE, 0x0065A035};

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

// A cache of an earlier translator revision holds SPIR-V of other text: its version differs,
// so it is replaced by an empty one rather than drawn wrong.
u32 SpirvCache_GetVersion(u32 translatorSetting) {
  return 133u * translatorSetting - 2113232619u + kLatteShaderTranslatorRevision;
}

void SpirvCache_MakeKey(u32 type, u64 baseHash, u64 auxHash, u64& key1, u64& key2) {
  key1 = baseHash;
  key2 = auxHash + (type < 3 ? kTypeSalt[type] : 0);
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

bool SpirvCache_Lookup(u32 type, u64 baseHash, u64 auxHash, std::vector<u32>& words) {
  words.clear();
  if (!g_spirvCacheLoadingPhase) return false;
  u64 key1 = 0, key2 = 0;
  SpirvCache_MakeKey(type, baseHash, auxHash, key1, key2);
  std::vector<u8> bytes;
  {
    std::lock_guard lock(g_spirvCacheLock);
    if (!g_spirvCache || !g_spirvCache->GetFile(key1, key2, bytes)) return false;
  }
  // Nothing that is not SPIR-V reaches the driver: the fresh compile then stores over it.
  u32 magic = 0;
  if (bytes.empty() || bytes.size() % 4 != 0) return false;
  std::memcpy(&magic, bytes.data(), 4);
  if (magic != kSpirvMagic) return false;
  words.resize(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return true;
}

void SpirvCache_Store(u32 type, u64 baseHash, u64 auxHash, const std::vector<u32>& words) {
  u64 key1 = 0, key2 = 0;
  SpirvCache_MakeKey(type, baseHash, auxHash, key1, key2);
  std::lock_guard lock(g_spirvCacheLock);
  if (g_spirvCache)
    g_spirvCache->AddFile(key1, key2, reinterpret_cast<const u8*>(words.data()), s32(words.size() * 4));
}
