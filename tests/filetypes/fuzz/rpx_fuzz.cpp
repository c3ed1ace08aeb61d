#include <sstream>

#include "filetypes/elf.h"
#include "filetypes/wiiurpx.h"
#include "fuzz/fuzz_support.h"

// Any RPX converts safely; an image that inflates converts back, and the result inflates.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::stringstream in(bytes), image;
  if (decompressRPX(in, image) != RPXError::NONE) {
    std::stringstream asImage(bytes), rpx;
    (void)compressRPX(asImage, rpx);
    return 0;
  }
  std::stringstream imageIn(image.str()), rpx;
  if (compressRPX(imageIn, rpx) != RPXError::NONE) return 0;
  std::stringstream again;
  FUZZ_CHECK(decompressRPX(rpx, again) == RPXError::NONE);
  return 0;
}
