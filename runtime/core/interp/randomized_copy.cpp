/*
 * Loads the copy's RPX into guest memory and tells the interpreter which code in it differs from
 * the dump. The dump is hashed and parsed but never placed; its sections serve as the baseline for
 * the checks and the comparison. Control runs one way: verify the dump, parse the copy, check its
 * .text, place it, compare, then register the ranges. Failed checks end in log::fatal.
 */
#include "core/interp/randomized_copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_table.h"
#include "core/interp/interpreter.h"
#include "core/loaded_module.h"
#include "core/log.h"
#include "platform/utf8_path.h"

namespace ks::rpx {
namespace {
// The result points into the caller's vector, so that vector must not be resized or destroyed
// while the pointer is in use. The first match wins; null means no such section.
const Section* find_text(const std::vector<Section>& sections) {
  for (const Section& s : sections) {
    if (s.name == ".text") return &s;
  }
  return nullptr;
}

// The module's function starts, ascending; a start listed twice counts once so that no
// function ends where it begins.
std::vector<u32> function_starts() {
  std::vector<u32> starts;
  if (const FunctionEntry* f = game_module::loaded.functions) {
    // An entry with a null function ends the table. Without a table the list stays empty, which
    // skips the word comparison in load_randomized but not the registration of appended code.
    for (; f->function; ++f) starts.push_back(f->guest_address);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// The copy's code runs in the interpreter, so it must be placed code at the original's
// address and end before the runtime's thunks.
void check_copy_text(const std::filesystem::path& copy, const Section* text, const Section& original) {
  if (!text) log::fatal("{} has no .text section; it is not a copy of this game", platform::path_utf8(copy));
  if (!(text->sh_flags & SHF_ALLOC) || text->sh_type == SHT_NOBITS || text->data.empty())
    log::fatal("{} has no loadable .text section; it is not a copy of this game", platform::path_utf8(copy));
  if (text->sh_addr != original.sh_addr)
    log::fatal("{} is not a copy of this game: its .text lies at {:08X}, the original's at {:08X}",
               platform::path_utf8(copy), text->sh_addr, original.sh_addr);
  // The sum is taken in 64 bits so that a large size cannot wrap past zero and pass. Code ending
  // exactly at kThunkAreaBegin is accepted.
  if (u64(text->sh_addr) + text->data.size() > dispatch::kThunkAreaBegin)
    log::fatal("RPX section .text ({:08X}+{:X}) reaches the runtime thunk area", text->sh_addr,
               text->data.size());
}
}  // namespace

LoadResult load_randomized(const std::filesystem::path& dump_rpx, const std::filesystem::path& copy_rpx) {
  std::vector<Section> original;
  {
    const std::vector<u8> image = read_file(dump_rpx);
    const char* expected = game_module::loaded.game_info.rpx_sha1;
    if (!expected || sha1_hex(image) != expected)
      log::fatal(
          "{} does not match the version this build was recompiled from.\nKestrel supports The "
          "Starfold HD (USA, WUP-P-QXVE) v0 only.",
          platform::path_utf8(dump_rpx));
    original = parse_sections(image);
  }
  std::vector<Section> copy;
  {
    const std::vector<u8> image = read_file(copy_rpx);
    copy = parse_sections(image);
  }
  const Section* dump_text = find_text(original);
  if (!dump_text) log::fatal("{} has no .text section", platform::path_utf8(dump_rpx));
  const Section* copy_text = find_text(copy);
  check_copy_text(copy_rpx, copy_text, *dump_text);

  std::vector<Rel24Fixup> fixups;
  const LoadResult result = place_and_relocate(copy, &fixups);

  const std::vector<u32> starts = function_starts();
  const u32 text_addr = dump_text->sh_addr;
  const u64 text_end = u64(text_addr) + dump_text->data.size();
  std::vector<u32> changed;
  std::vector<CodeRange> ranges;
  // Rounding the shorter size down to a multiple of 4 keeps each four-byte compare inside both
  // sections: sizes 0x1006 and 0x1010 give 0x1004.
  const size_t compared = std::min(dump_text->data.size(), copy_text->data.size()) & ~size_t(3);
  for (size_t off = 0; off < compared && !starts.empty(); off += 4) {
    if (std::memcmp(dump_text->data.data() + off, copy_text->data.data() + off, 4) == 0) continue;
    const u32 address = text_addr + static_cast<u32>(off);
    // upper_bound finds the first start above the address, so the entry before it owns the word.
    // With starts 0x100 and 0x140, a difference at 0x13C belongs to 0x100 and one at 0x140 to
    // 0x140.
    auto next = std::upper_bound(starts.begin(), starts.end(), address);
    if (next == starts.begin()) continue;  // before the first function
    const u32 start = *std::prev(next);
    // Addresses only rise, so further differences in one function arrive in succession and
    // checking the last entry is enough.
    if (!changed.empty() && changed.back() == start) continue;
    // The last function reaches the end of the code section, and no function reaches past it.
    const u64 end = std::min<u64>(next == starts.end() ? text_end : *next, text_end);
    changed.push_back(start);
    ranges.push_back({start, static_cast<u32>(end)});
  }
  u32 added = 0;
  // Appended code gets a range but no entry in changed, so ranges can be one longer. Sizes 0x1000
  // and 0x1200 give 0x200 added bytes, starting where the last original function's range is
  // capped.
  if (copy_text->data.size() > dump_text->data.size()) {
    added = static_cast<u32>(copy_text->data.size() - dump_text->data.size());
    ranges.push_back({static_cast<u32>(copy_text->sh_addr + dump_text->data.size()),
                      static_cast<u32>(copy_text->sh_addr + copy_text->data.size())});
  }
  interp::set_patched_ranges(changed, ranges, fixups);
  log::info(
      "loaded {} over the original (data ends at {:08X}, {} relocations, {} changed functions, {} bytes "
      "of added code)",
      platform::path_utf8(copy_rpx), result.data_end, result.relocations, changed.size(), added);
  return result;
}
}  // namespace ks::rpx
