#include <sstream>

#include "filetypes/yaz0.h"
#include "fuzz/fuzz_support.h"

// Encoding searches a 4 KiB window for every byte: beyond a few windows an input only costs
// time the fuzzer could spend on other inputs.
constexpr size_t kMaxInput = 16 * 1024;

// Any bytes decode safely; any bytes encode to a file that decodes back to them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::stringstream in(bytes), decoded;
  (void)yaz0Decode(in, decoded);
  std::stringstream plain(bytes), encoded;
  FUZZ_CHECK(yaz0Encode(plain, encoded) == YAZ0Error::NONE);
  std::stringstream back;
  FUZZ_CHECK(yaz0Decode(encoded, back) == YAZ0Error::NONE);
  FUZZ_CHECK(back.str() == bytes);
  return 0;
}
