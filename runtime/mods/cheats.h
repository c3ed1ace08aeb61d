// Cheats: named groups of guest-memory writes kept in text files in the cheats folder,
// listed in the menu and written on every logic tick while switched on.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::cheats {
struct CheatWrite {
  u8 pointer = 0;  // 1: the target is the pointer at address, plus offset
  u32 address = 0;
  u32 offset = 0;
  u32 size = 4;
  u8 is_float = 0;
  u8 is_copy = 0;  // 1: the value is read from source on every tick
  u32 source = 0;
  u32 value = 0;
};

struct Cheat {
  std::string name;
  std::string description;
  std::string source;
  std::vector<CheatWrite> writes;
};

struct CheatInfo {
  std::string name;
  std::string description;
  std::string source;
};

const std::vector<CheatInfo>& all_sources();
void on_tick();
void scan();
// Tests: forgets the scan, so the next call scans the folder anew.
void reset_for_test();
// Appends the text's cheats to list.
void parse_source(std::string_view text, const std::string& source, std::vector<Cheat>& list);
bool parse_write_line(std::string_view line, CheatWrite& out);
u32 parse_number(std::string_view text);
std::string trim(std::string_view text);
u32 read_guest_be(u32 address, u32 size);
// Writes every switched-on cheat of list once.
void apply_cheats(const std::vector<Cheat>& list, const std::map<std::string, bool>& enabled);
}  // namespace ks::cheats
