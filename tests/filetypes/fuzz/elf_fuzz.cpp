#include "filetypes/elf.h"
#include "fuzz/fuzz_support.h"

// Larger inputs find nothing small ones do not, and would spend the fuzzing time on copying.
constexpr size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  checkIdempotent<FileTypes::ELF>(data, size);
  return 0;
}
