// libFuzzer target over the cache records: the first byte picks a stored register block, a
// compressed blob or a whole shader record; the rest is the stored bytes. Damage must give
// false, never a crash or an unbounded allocation.
#include <cstdint>

#include "shaders/cache_records.h"
#include "shaders/registry.h"
#include "shaders/shader_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CacheStreamReader reader(data + 1, u32(size - 1));
  switch (data[0] % 3) {
    case 0: {
      RegisterBlock::Values values;
      if (RegisterBlock::Read(values, reader)) {
        // A block that decodes writes back to one that decodes to the same values.
        CacheStreamWriter w;
        RegisterBlock::Write(values, w);
        RegisterBlock::Values again;
        CacheStreamReader r(w.Data().data(), u32(w.Data().size()));
        if (!RegisterBlock::Read(again, r) || again != values) __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<u8> out;
      ReadCompressedBlob(reader, out);
      break;
    }
    default:
      LatteShaderCache_LoadEntry(data + 1, u32(size - 1));
      LatteShader_UnloadAll();
      break;
  }
  return 0;
}
