#include <cstddef>
#include <cstdint>
#include <string>

#include "core/guest_memory.h"
#include "mods/cheats.h"

// Any cheat text parses; its writes then apply to guest memory without leaving it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool reserved = [] {
    ks::mem::reserve_guest_memory();
    return true;
  }();
  (void)reserved;
  std::vector<ks::cheats::Cheat> list;
  ks::cheats::parse_source(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt", list);
  std::map<std::string, bool> on;
  for (const auto& c : list) on[c.name] = true;
  ks::cheats::apply_cheats(list, on);
  return 0;
}
