// libFuzzer target over the boot images' TGA decoder: any bytes give false or an image whose
// pixel bytes match its announced size.
#include <cstdint>
#include <cstdlib>

#include "shaders/boot_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TgaImage image;
  if (TgaImage_Decode(std::vector<u8>(data, data + size), image) &&
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3)
    std::abort();
  return 0;
}
