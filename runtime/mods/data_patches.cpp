// Data patches of a pack's patches.txt: the subset this runtime can apply (values at data
// addresses; code patches count as unsupported), written into guest memory with the
// original of every written byte kept for the reload.
#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/guest_memory.h"
#include "core/log.h"
#include "mods/c_numbers.h"
#include "mods/file_read.h"
#include "mods/graphic_packs.h"
#include "mods/internal/pack_state.h"
#include "mods/limits.h"

namespace ks::graphic_packs {
namespace fs = std::filesystem;

namespace {
constexpr u32 kCodeEnd = 0x10000000;
constexpr std::string_view kTypes[] = {"float", "double", "int",    "uint", "short",
                                       "byte",  "string", "u32", "u16",  "u8"};

// Casting a double outside the s64 range is undefined in C++, so NaN and values beyond ±2^63 are
// settled before the cast.
s64 truncate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  if (v < -9.2233720368547758e18) return INT64_MIN;
  return static_cast<s64>(v);
}

// Appends the low bytes of v, highest first: 0x12345678 with bytes = 2 appends 0x56, 0x78.
void put_be(std::vector<u8>& out, u64 v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<u8>(v >> (8 * i)));
}
}  // namespace

// A line starting with [ opens a section, and the lines after it go to that section. A section's
// applies is set only by a moduleMatches entry equal to module_id; patches are gathered either
// way, and collect_patches drops the sections that do not apply.
std::vector<PatchSection> read_patches_text(const std::string& text, u32 module_id) {
  std::vector<PatchSection> sections;
  for (const std::string& raw : mods::split_lines(text)) {
    const std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line[0] == '[') {
      sections.emplace_back();
      continue;
    }
    if (sections.empty()) continue;
    PatchSection& s = sections.back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      ++s.unsupported;
      continue;
    }
    const std::string key = trim(std::string_view(line).substr(0, eq));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    const std::string lower = to_lower(key);
    if (lower == "codecavesize") {
      ++s.unsupported;
      continue;
    }
    if (lower == "modulematches") {
      size_t pos = 0;
      // With <= an empty value still makes one pass, whose empty piece is skipped. The last piece
      // sets comma to the size, so pos ends one past it and the loop stops.
      while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        const std::string piece = trim(std::string_view(value).substr(pos, comma - pos));
        // Base 16 takes the prefix or leaves it: "0x1A, 2B" is compared as 26 and 43.
        if (!piece.empty() && mods::c_strtoul(piece, 16) == module_id) s.applies = true;
        pos = comma + 1;
      }
      continue;
    }
    // Other keys are ignored without being counted as unsupported.
    if (lower.size() < 2 || lower.compare(0, 2, "0x") != 0) continue;
    const u32 address = mods::c_strtoul(key, 16);
    if (value.empty() || value[0] != '.') {
      ++s.unsupported;
      continue;
    }
    const size_t blank = value.find_first_of(" \t");
    DataPatch patch;
    patch.address = address;
    // The type runs from after the dot to the first blank: in ".float 1.5" the blank is at 6, so
    // five characters are taken. Without a blank the rest is the type and the value stays empty.
    patch.type = to_lower(value.substr(1, blank == std::string::npos ? std::string::npos : blank - 1));
    patch.value = blank == std::string::npos ? std::string() : trim(std::string_view(value).substr(blank + 1));
    if (address < kCodeEnd) {
      ++s.unsupported;
      continue;
    }
    bool known = false;
    for (std::string_view t : kTypes) known = known || patch.type == t;
    if (!known) {
      ++s.unsupported;
      continue;
    }
    s.patches.push_back(std::move(patch));
  }
  return sections;
}

std::vector<PatchSection> read_patches(const fs::path& file) {
  auto text = mods::read_text_capped(file, mods::kPatchesMax);
  if (!text) return {};
  return read_patches_text(*text, module_patch_id());
}

// Gives the bytes as the guest stores them, big-endian; strings get a closing NUL. An unknown type
// gives an empty vector, which apply_data_patches skips.
std::vector<u8> patch_bytes(const DataPatch& patch) {
  std::vector<u8> out;
  const std::string& t = patch.type;
  if (t == "string") {
    const std::string text = unquote(patch.value);
    out.assign(text.begin(), text.end());
    out.push_back(0);
    return out;
  }
  const double v = mods::c_strtod(patch.value);
  // Integers drop their fraction and then keep only the low bytes: for u8, 300 becomes 0x2C and -1
  // becomes 0xFF.
  if (t == "u8" || t == "byte") put_be(out, static_cast<u64>(truncate(v)), 1);
  else if (t == "u16" || t == "short") put_be(out, static_cast<u64>(truncate(v)), 2);
  else if (t == "int" || t == "uint" || t == "u32") put_be(out, static_cast<u64>(truncate(v)), 4);
  else if (t == "float") put_be(out, std::bit_cast<u32>(static_cast<float>(v)), 4);
  else if (t == "double") put_be(out, std::bit_cast<u64>(v), 8);
  return out;
}

namespace internal {
std::vector<DataPatch> collect_patches(const PackInfo& pack, EvalContext& ctx) {
  std::vector<DataPatch> out;
  const fs::path file = pack.folder / "patches.txt";
  if (!inside_pack(file, pack.folder)) return out;
  for (PatchSection& s : read_patches(file)) {
    if (!s.applies) continue;
    for (DataPatch& p : s.patches) {
      // Expressions are worked out here, while the pack's variables are at hand, and kept as text.
      // Seventeen significant digits let patch_bytes read back the identical double; 0.1 is stored
      // as 0.10000000000000001. Strings are left alone because they are not expressions.
      if (p.type != "string") p.value = fmt::format("{:.17g}", evaluate_text(ctx, p.value));
      out.push_back(std::move(p));
    }
  }
  return out;
}
}  // namespace internal

void apply_data_patches() {
  internal::PackState& s = internal::state();
  // Held for the whole pass, since both the groups and the saved bytes live in the shared state.
  std::lock_guard lock(s.mutex);
  for (const PatchGroup& group : s.groups) {
    for (const DataPatch& patch : group.patches) {
      if (!mem::is_guest_range(patch.address, 8)) continue;
      const std::vector<u8> bytes = patch_bytes(patch);
      // The first check covers the widest number, 8 bytes; a string can be longer, so its real
      // length is tested before any byte is touched.
      if (bytes.empty() || !mem::is_guest_range(patch.address, static_cast<u32>(bytes.size()))) continue;
      u8* at = mem::host_ptr(patch.address);
      // Exactly the bytes written are saved, once, so the reload restores them and leaves
      // neighbouring bytes (another patch's, the game's live data) alone.
      for (u32 i = 0; i < bytes.size(); ++i) s.saved.try_emplace(patch.address + i, at[i]);
      // Must come after the saving loop, which reads the bytes about to be overwritten. Where two
      // patches overlap, try_emplace keeps the byte from before the first, not the first patch's
      // own value.
      std::memcpy(at, bytes.data(), bytes.size());
    }
  }
  if (!s.groups.empty()) log::info("graphic packs: data patches applied");
}
}  // namespace ks::graphic_packs
