// The menu-art readers on arbitrary bytes: the input as a pack (Yaz0, SARC) and every
// member, and the input itself, as a BFLIM image.
#include <cstddef>
#include <cstdint>

#include "ui/menu_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace art = ks::menu_art;
  const std::vector<u8> bytes(data, data + size);
  art::Image img;
  art::decode_bflim(bytes, img);
  for (const auto& [name, member] : art::read_sarc(art::yaz0_decompress(bytes))) {
    art::Image m;
    art::decode_bflim(art::yaz0_decompress(member), m);
  }
  return 0;
}
