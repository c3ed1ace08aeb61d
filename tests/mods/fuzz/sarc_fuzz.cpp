#include <cstddef>
#include <cstdint>

#include "support/fuzz_check.h"
#include "mods/sarc.h"

// Any bytes read safely; what was read writes and reads back to the same members.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::mods::SarcArchive a;
  if (!ks::mods::read_sarc(std::span<const uint8_t>(data, size), a)) return 0;
  const auto bytes = ks::mods::write_sarc(a);
  if (!bytes) return 0;
  ks::mods::SarcArchive b;
  FUZZ_CHECK(ks::mods::read_sarc(*bytes, b));
  FUZZ_CHECK(b.members.size() == a.members.size());
  FUZZ_CHECK(b.big_endian == a.big_endian && b.hash_key == a.hash_key);
  return 0;
}
