/*
 * Feeds arbitrary bytes to the JPC reader and checks that rewriting is stable.
 */
#include "filetypes/jpc.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkIdempotent<FileTypes::JPC>(data, size);
  return 0;
}
