#include <sstream>

#include "filetypes/dds.h"
#include "fuzz/fuzz_support.h"

// No writer: a load must not crash, and a loaded image's data must hold what it claims.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  DDSImage image;
  if (image.load(in, size % 2 == 0) == DDSError::NONE) FUZZ_CHECK(image.imageSize <= image.data.size() || image.data.empty());
  return 0;
}
