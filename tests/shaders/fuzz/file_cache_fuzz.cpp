// libFuzzer target over the cache container: the input is a whole cache file. Opening it,
// reading every entry, deleting one and adding one must never crash, allocate without bound
// or leave a file that no longer opens.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shaders/file_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = "fuzz_file_cache.bin";
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    auto cache = FileCache::Open(path, false, 0);
    if (!cache) return 0;
    std::vector<u8> bytes;
    u64 k1 = 0, k2 = 0;
    for (s32 i = 0; i < cache->GetFileCount() && i < 4096; ++i) {
      if (cache->GetFileByIndex(i, &k1, &k2, bytes)) cache->GetFile(k1, k2, bytes);
    }
    if (k1 || k2) cache->DeleteFile(k1, k2);
    const u8 fresh[40] = {1, 2, 3};
    cache->AddFile(0x1234, 0x5678, fresh, sizeof(fresh));
    if (!cache->GetFile(0x1234, 0x5678, bytes) || bytes.size() != sizeof(fresh)) std::abort();
  }
  // What the container wrote over an accepted file opens again.
  if (!FileCache::Open(path, false, 0)) std::abort();
  return 0;
}
