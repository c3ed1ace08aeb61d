/*
 * Copies guest memory as stored before and after a stretch of game code and prints the words that
 * differ. For a logic tick the first copy waits in the shared State between tick_diff_before and
 * tick_diff_after; draw_diff keeps both copies local around one pass. The report builders work on
 * copies alone and pair regions by index, so both copies must list the regions in the same order.
 * Byte order is swapped for counting and printing, not for finding differences.
 */
#include "highfps/memory_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "highfps/frame_state.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
constexpr u32 kLow = 0x10000000;
constexpr u64 kHigh = 0x50000000;

// Gives 0 both for an absent variable and for text that atoi can't read as a number, which is why
// the tick and draw diffs treat 0 as off.
u32 env_number(const char* name) {
  auto v = platform::get_env(name);
  return v ? static_cast<u32>(std::atoi(v->c_str())) : 0;
}
f32 stored_float(u32 stored) { return as_float(mem::byte_swap(stored)); }

struct State {
  std::vector<std::vector<u32>> counter_snapshots;
  bool counter_done = false;
  bool tick_done = false;
  bool tick_pending = false;
  MemorySnapshot tick_before;
  // Each pair is a process's first word and its halfword at +8. As sets, two frames compare equal
  // even if the draw order changed.
  std::set<std::pair<u32, u16>> drawn, previous_drawn;
  u32 drawn_frame = 0;
  bool overlap_done = false;
};
State& st() {
  static State s;
  return s;
}
}  // namespace

MemorySnapshot take_memory_snapshot() {
  MemorySnapshot out;
  if (!mem::guest_base) return out;
  for (const auto& r : mem::guest_regions) {
    // The end is computed in 64 bits so that a region reaching the top of the 32-bit address space
    // doesn't wrap to 0. A region at 0x0F000000 of size 0x02000000 is clipped to
    // 0x10000000..0x11000000, which is 0x400000 words.
    const u64 begin = std::max<u64>(r.base, kLow), end = std::min<u64>(static_cast<u64>(r.base) + r.size, kHigh);
    if (begin >= end) continue;
    MemoryRegion region;
    region.start = static_cast<u32>(begin);
    region.words.resize((end - begin) / 4);
    std::memcpy(region.words.data(), mem::host_ptr(region.start), region.words.size() * 4);
    out.push_back(std::move(region));
  }
  return out;
}

// Word j is printed as address kLow + 4 * j, so each snapshot must begin at kLow, and the later
// ones must be at least as long as the first. A word reading 7, 8, 9, 10, 11, 12 is listed with
// its last value, 12. The sum is unsigned, so 0xFFFFFFFF followed by 0 also counts.
std::string counter_report(const std::vector<std::vector<u32>>& snaps) {
  std::string text = "counters (+1 every frame for 5 frames):";
  if (snaps.empty()) return text;
  for (size_t j = 0; j < snaps[0].size(); ++j) {
    bool counts = true;
    for (size_t k = 1; k < snaps.size() && counts; ++k)
      counts = mem::byte_swap(snaps[k][j]) == mem::byte_swap(snaps[k - 1][j]) + 1;
    if (counts) text += fmt::format(" {:08X}={}", kLow + 4 * j, mem::byte_swap(snaps.back()[j]));
  }
  return text;
}

void counter_search(u32 frame) {
  if (!platform::has_env("KS_60FPS_COUNTERFIND")) return;
  static const u32 n = env_number("KS_60FPS_COUNTERFIND");
  State& s = st();
  // Frame n is only the lower bound. The six copies come from six successive calls, so the caller
  // must call once per frame for the steps to mean frames.
  if (s.counter_done || frame < n || s.counter_snapshots.size() >= 6) return;
  std::vector<u32> snap((0x10500000 - kLow) / 4);
  std::memcpy(snap.data(), mem::host_ptr(kLow), snap.size() * 4);
  s.counter_snapshots.push_back(std::move(snap));
  if (s.counter_snapshots.size() == 6) {
    s.counter_done = true;
    log::write(1, {}, counter_report(s.counter_snapshots));
  }
}

std::string tick_diff_report(u32 frame, const MemorySnapshot& before, const MemorySnapshot& after) {
  std::string text = fmt::format("logic frame {} changed:", frame);
  for (size_t r = 0; r < before.size() && r < after.size(); ++r) {
    const auto& o = before[r].words;
    const auto& n = after[r].words;
    const size_t size = std::min(o.size(), n.size());
    size_t i = 0;
    while (i < size) {
      if (o[i] == n[i]) {
        ++i;
        continue;
      }
      const size_t start = i;
      size_t equal_run = 0;
      // A run ends only after eight equal words in a row, so shorter gaps stay inside one block.
      // With words 0 to 29 changed and 30 to 37 equal, i stops at 38 and equal_run is 8, which
      // leaves a length of 30.
      while (i < size && equal_run < 8) {
        equal_run = o[i] == n[i] ? equal_run + 1 : 0;
        ++i;
      }
      const size_t length = i - start - equal_run;
      // The minimum of 24 also keeps the 15 values printed below inside the block.
      if (length >= 24) {
        text += fmt::format("\n  {:08X} {:6} words:", before[r].start + 4 * start, length);
        for (size_t k = 0; k < 15; ++k) text += fmt::format(" {:.6g}", stored_float(n[start + k]));
      }
    }
  }
  return text;
}

void tick_diff_before(u32 frame, bool logic) {
  static const u32 n = env_number("KS_60FPS_TICKDIFF");
  State& s = st();
  // Arms once, on the first logic frame at or after n, so the copy is not repeated on later ticks.
  if (n == 0 || s.tick_done || !logic || frame < n) return;
  s.tick_before = take_memory_snapshot();
  s.tick_pending = true;
}

void tick_diff_after(u32 frame) {
  State& s = st();
  if (!s.tick_pending) return;
  s.tick_pending = false;
  s.tick_done = true;
  log::write(1, {}, tick_diff_report(frame, s.tick_before, take_memory_snapshot()));
  // Frees the region copies, which can be very large, since State lives as long as the process.
  s.tick_before.clear();
}

std::string draw_diff_report(u32 frame, const MemorySnapshot& before, const MemorySnapshot& after) {
  struct Page {
    u32 changes = 0;
    std::string text;
  };
  // Changes are grouped by 4 KiB page, and the ordered map lists pages by ascending address. A
  // change at 0x10012344 falls under 0x10012000.
  std::map<u32, Page> pages;
  for (size_t r = 0; r < before.size() && r < after.size(); ++r)
    for (size_t i = 0; i < before[r].words.size() && i < after[r].words.size(); ++i) {
      const u32 o = before[r].words[i], n = after[r].words[i];
      if (o == n) continue;
      const u32 address = before[r].start + 4 * static_cast<u32>(i);
      Page& p = pages[address & ~0xFFFu];
      // Every change is counted, but only the first four of a page are spelled out, which keeps
      // the report short.
      if (p.changes++ < 4) p.text += fmt::format(" {:08X}:{:.5g}>{:.5g}", address, stored_float(o), stored_float(n));
    }
  std::string text = fmt::format("draw-only frame {} changed {} pages:", frame, pages.size());
  for (const auto& [page, p] : pages) text += fmt::format("\n  {:08X} {:5}{}", page, p.changes, p.text);
  return text;
}

void draw_diff(GuestContext* ctx, void (*pass)(GuestContext*)) {
  static const u32 n = env_number("KS_60FPS_DRAWDIFF");
  const u32 frame = frame_count.load();
  // With n = 500 the passes on frames 500 and 501 are compared. On either path the pass runs
  // exactly once, so the switch doesn't alter what is drawn.
  if (n == 0 || frame < n || frame >= n + 2) return pass(ctx);
  const MemorySnapshot before = take_memory_snapshot();
  pass(ctx);
  log::write(1, {}, draw_diff_report(frame, before, take_memory_snapshot()));
}

void draw_node_diagnostics(u32 node) {
  static const bool draw_log = platform::has_env("KS_60FPS_DRAWLOG");
  static const bool find_overlap = platform::has_env("KS_60FPS_FINDOVERLAP");
  if (!draw_log && !find_overlap) return;
  // Ten bytes cover the word at +0 and the halfword at +8, the only fields read here.
  if (!mem::is_guest_range(node, 10)) return;
  State& s = st();
  if (draw_log) {
    const u32 frame = frame_count.load();
    // The first node of a new frame closes the set of the frame before it. If that set held B and
    // C and the one before it A and B, the line shows +C and -A; equal sets log nothing.
    if (frame != s.drawn_frame) {
      if (s.drawn != s.previous_drawn) {
        std::string text;
        for (const auto& e : s.drawn)
          if (!s.previous_drawn.count(e)) text += fmt::format(" +{:08X}/{:04X}", e.first, e.second);
        for (const auto& e : s.previous_drawn)
          if (!s.drawn.count(e)) text += fmt::format(" -{:08X}/{:04X}", e.first, e.second);
        log::write(1, {},
                   fmt::format("draw-only processes on frame {} ({} drawn):{}", s.drawn_frame, s.drawn.size(), text));
        s.previous_drawn = s.drawn;
      }
      s.drawn.clear();
      s.drawn_frame = frame;
    }
    s.drawn.insert({read32(node), read16(node + 8)});
  }
  // Runs once, for the first node whose halfword at +8 is 6 or less, because the scan below reads
  // 8 MiB word by word.
  if (find_overlap && !s.overlap_done && read16(node + 8) <= 6) {
    s.overlap_done = true;
    std::string text;
    for (u32 a = kLow; a <= 0x107FFFFF; a += 4)
      if (read32(a) == node) text += fmt::format(" {:08X}", a);
    log::write(1, {}, fmt::format("overlap process {:08X} (name {:04X}) referenced at:{}", node, read16(node + 8), text));
  }
}
}  // namespace ks::fps60
