#include <cstddef>
#include <cstdint>

#include "support/fuzz_check.h"
#include "mods/yaz0.h"

// Any bytes decode without reading outside them, to at most what the input can produce;
// any bytes encode to a stream that decodes back to them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::span<const uint8_t> in(data, size);
  const std::vector<uint8_t> decoded = ks::mods::yaz0_decompress(in);
  FUZZ_CHECK(decoded.size() <= size * 88 + 273 + 16);
  const std::vector<uint8_t> packed = ks::mods::yaz0_compress(in);
  FUZZ_CHECK(ks::mods::yaz0_decompress(packed) == std::vector<uint8_t>(data, data + size));
  return 0;
}
