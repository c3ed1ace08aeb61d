/*
 * Loads cheats from text files once, then writes the switched-on ones into guest memory on each
 * tick. scan runs run_scan a single time, which feeds the .txt files of the folder to parse_source
 * and fills the shared CheatState with full cheats and a shorter list for display. on_tick copies
 * the switches out of the settings and hands both to apply_cheats. Guest values are big-endian, so
 * reads and writes go byte by byte through read_guest_be and store_be.
 */
#include "mods/cheats.h"

#include <bit>
#include <mutex>
#include <system_error>

#include "core/guest_memory.h"
#include "core/log.h"
#include "core/paths.h"
#include "mods/c_numbers.h"
#include "mods/file_read.h"
#include "mods/limits.h"
#include "os/guest_paths.h"
#include "platform/folder_walk.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"

namespace ks::cheats {
namespace fs = std::filesystem;

namespace {
struct CheatState {
  std::once_flag once;
  std::vector<Cheat> cheats;
  std::vector<CheatInfo> infos;
};
// The state sits behind a pointer because a once_flag cannot be reset: reset_for_test has to
// replace the whole object to allow another scan.
CheatState*& state_slot() {
  static CheatState* s = new CheatState;
  return s;
}
CheatState& state() { return *state_slot(); }

// Built-in cheats of this build: none.
constexpr std::string_view kBuiltIn = "";

fs::path cheats_dir() {
  if (auto dir = platform::get_env("KS_CHEATS_DIR")) return platform::utf8_path(*dir);
  return paths().app_data / "cheats";
}

// Writes the low size bytes of value, highest first; a size other than 1 or 2 writes four. The
// address is not checked here, so callers test the range first.
void store_be(u32 address, u32 value, u32 size) {
  u8* p = mem::host_ptr(address);
  if (size == 1) {
    p[0] = static_cast<u8>(value);
  } else if (size == 2) {
    p[0] = static_cast<u8>(value >> 8), p[1] = static_cast<u8>(value);
  } else {
    p[0] = static_cast<u8>(value >> 24), p[1] = static_cast<u8>(value >> 16), p[2] = static_cast<u8>(value >> 8),
    p[3] = static_cast<u8>(value);
  }
}

void run_scan() {
  CheatState& s = state();
  parse_source(kBuiltIn, "built-in", s.cheats);
  const fs::path dir = cheats_dir();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    // The platform's walk, which reaches folders past Windows' 260 characters.
    for (const platform::FolderEntry& e : platform::folder_entries(dir, ec)) {
      const fs::path file = dir / e.name;
      if (file.extension() != ".txt" || e.folder) continue;
      // A link in the cheats folder must not read a file from elsewhere.
      if (e.link && !hle::stays_inside(file, dir)) continue;
      // A file that cannot be read or is over the cap becomes empty text and adds no cheats; the
      // scan goes on with the next one.
      const std::string text = mods::read_text_capped(file, mods::kCheatFileMax).value_or(std::string());
      parse_source(text, platform::path_utf8(file.filename()), s.cheats);
    }
  }
  // Built after the parsing is complete, so infos has the same order and length as cheats.
  for (const Cheat& c : s.cheats) s.infos.push_back(CheatInfo{c.name, c.description, c.source});
  log::info("cheats: {} available", s.cheats.size());
}
}  // namespace

std::string trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(blanks) - b + 1));
}

// Base 0 with wrapping to 32 bits, so "-4" gives 0xFFFFFFFC. Used as a pointer offset, that moves
// the target 4 bytes back when the sum wraps.
u32 parse_number(std::string_view text) { return static_cast<u32>(mods::c_strtoull(trim(text), 0)); }

// Accepts "address = .type value", or "*address + offset = .type value" for a target behind a
// pointer. out is assigned only on success, so a refused line leaves it as it was.
bool parse_write_line(std::string_view line, CheatWrite& out) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string target = trim(line.substr(0, eq));
  const std::string rest = trim(line.substr(eq + 1));
  if (target.empty() || rest.empty() || rest[0] != '.') return false;
  CheatWrite w;
  if (target[0] == '*') {
    w.pointer = 1;
    const std::string_view inner = std::string_view(target).substr(1);
    const size_t plus = inner.find('+');
    w.address = parse_number(inner.substr(0, plus));
    if (plus != std::string_view::npos) w.offset = parse_number(inner.substr(plus + 1));
  } else {
    w.address = parse_number(target);
  }
  // rest is already trimmed, so a blank found here means that some value follows the type.
  const size_t blank = rest.find_first_of(" \t");
  if (blank == std::string::npos) return false;
  const std::string type = rest.substr(1, blank - 1);
  if (type == "u8" || type == "byte") w.size = 1;
  else if (type == "short" || type == "u16") w.size = 2;
  else if (type == "int" || type == "uint" || type == "u32") w.size = 4;
  else if (type == "float") w.size = 4, w.is_float = 1;
  else return false;
  const std::string value = trim(std::string_view(rest).substr(blank + 1));
  if (!value.empty() && value[0] == '@') {
    w.is_copy = 1;
    w.source = parse_number(std::string_view(value).substr(1));
  } else if (w.is_float) {
    // Floats are kept as their bit pattern, so apply_cheats can store them like integers: ".float
    // 1.5" gives 0x3FC00000.
    w.value = std::bit_cast<u32>(static_cast<float>(mods::c_strtod(value)));
  } else {
    // Read as 64 bits and cut to 32, which accepts both -1 and 4294967295 as 0xFFFFFFFF.
    w.value = static_cast<u32>(mods::c_strtoll(value, 0));
  }
  out = w;
  return true;
}

void parse_source(std::string_view text, const std::string& source, std::vector<Cheat>& list) {
  Cheat* current = nullptr;
  for (const std::string& raw : mods::split_lines(std::string(text))) {
    std::string_view cut = raw;
    cut = cut.substr(0, cut.find(';'));
    cut = cut.substr(0, cut.find('#'));
    const std::string line = trim(cut);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      list.push_back(Cheat{trim(std::string_view(line).substr(1, line.size() - 2)), {}, source, {}});
      // Points into list, whose growth may move its elements; it stays valid because it is set
      // again right after each push_back.
      current = &list.back();
      continue;
    }
    // Lines before the first [name] header belong to no cheat and are dropped without a warning.
    if (!current) continue;
    if (line.size() > 10 && line.compare(0, 11, "description") == 0 && line.find('=') != std::string::npos) {
      // The description keeps ';' and '#': it is taken from the line as read.
      current->description = trim(std::string_view(raw).substr(raw.find('=') + 1));
      continue;
    }
    CheatWrite w;
    if (parse_write_line(line, w)) current->writes.push_back(w);
    else log::warn("cheats: {}: can't read \"{}\"", source, trim(raw));
  }
}

u32 read_guest_be(u32 address, u32 size) {
  const u8* p = mem::host_ptr(address);
  if (size == 1) return p[0];
  if (size == 2) return u32(p[0]) << 8 | p[1];
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

void scan() { std::call_once(state().once, run_scan); }

// References obtained from all_sources before this call dangle afterwards.
void reset_for_test() {
  delete state_slot();
  state_slot() = new CheatState;
}

const std::vector<CheatInfo>& all_sources() {
  scan();
  return state().infos;
}

void apply_cheats(const std::vector<Cheat>& list, const std::map<std::string, bool>& enabled) {
  for (const Cheat& c : list) {
    // The switch is looked up by name alone, so cheats with the same name in different files go on
    // and off together.
    auto it = enabled.find(c.name);
    if (it == enabled.end() || !it->second) continue;
    for (const CheatWrite& w : c.writes) {
      u32 target = w.address;
      if (w.pointer) {
        if (!mem::is_guest_range(w.address, 4)) continue;
        const u32 pointer = read_guest_be(w.address, 4);
        // A null pointer skips this write for the tick; the pointer is read anew on the next one.
        if (pointer == 0) continue;
        target = pointer + w.offset;
      }
      // Checked after the pointer is resolved, since store_be writes to host memory unchecked.
      if (!mem::is_guest_range(target, w.size)) continue;
      u32 value = w.value;
      if (w.is_copy) {
        if (!mem::is_guest_range(w.source, w.size)) continue;
        value = read_guest_be(w.source, w.size);
      }
      store_be(target, value, w.size);
    }
  }
}

void on_tick() {
  scan();
  std::map<std::string, bool> enabled;
  {
    std::lock_guard lock(settings::mutex());
    // The map is copied so that the settings lock is not held while guest memory is written.
    enabled = settings::live().cheats;
  }
  apply_cheats(state().cheats, enabled);
}
}  // namespace ks::cheats
