/*
 * Formats log lines about uniform writes, each kind gated by a switch that is read from the
 * environment on first use and then kept in one static object. Functions taking a UniformWrite
 * filter it by frame, address, caller or flags and log straight away. note_copied_field and
 * note_field_jump instead gather counts under a mutex and print a table from inside a later call,
 * once enough guest ticks have gone by, so counts stay unprinted if no further call comes. Mutable
 * state that outlives a call is either locked or atomic.
 */
#include "highfps/uniform_diagnostics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/log.h"
#include "core/os/guest_time.h"
#include "core/os/thread.h"
#include "highfps/frame_state.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
// Compared with differences of os::guest_ticks(); going by the name, one second is 310781250 / 5 =
// 62156250 ticks.
constexpr u64 kFiveSeconds = 310781250;

// An unset or unparsable variable leaves x at 0, which the switches treat as off. The %x
// conversion takes digits with or without a 0x prefix.
u32 env_hex(const char* name) {
  auto v = platform::get_env(name);
  unsigned int x = 0;
  if (v) std::sscanf(v->c_str(), "%x", &x);
  return x;
}
u32 env_dec(const char* name) {
  auto v = platform::get_env(name);
  unsigned int x = 0;
  if (v) std::sscanf(v->c_str(), "%u", &x);
  return x;
}

// Built once by sw(), so later changes to the environment have no effect. The two ranges and the
// field filter default to zeros, which means off, unless the constructor finds their variable.
struct Switches {
  u32 trace = env_hex("KS_60FPS_TRACELR");
  FrameAddressRange write_log;
  u32 write_log_lr = env_hex("KS_60FPS_WRITELOG_LR");
  bool field_stats = platform::has_env("KS_60FPS_FIELDSTATS");
  bool per_frame_log = platform::has_env("KS_60FPS_PERFRAMELOG");
  u32 no_prev_log = env_dec("KS_60FPS_NOPREVLOG");
  bool log_lr = platform::has_env("KS_60FPS_LOGLR");
  bool jump_log = platform::has_env("KS_60FPS_JUMPLOG");
  u32 dump_at = env_dec("KS_60FPS_DUMPAT");
  bool shadow_log = platform::has_env("KS_60FPS_SHADOWLOG");
  FrameAddressRange block_log;
  FieldLogFilter field_log;
  Switches() {
    if (auto v = platform::get_env("KS_60FPS_WRITELOG")) write_log = parse_frame_address_range(v->c_str());
    if (auto v = platform::get_env("KS_60FPS_BLOCKLOG")) block_log = parse_frame_address_range(v->c_str());
    if (auto v = platform::get_env("KS_60FPS_FIELDLOG")) field_log = parse_field_log(v->c_str());
  }
};
const Switches& sw() {
  static const Switches s;
  return s;
}

// The pattern f formats one value and has to bring its own separator, as " {:.4g}" does.
std::string floats(const u32* w, u32 n, const char* f) {
  std::string s;
  for (u32 i = 0; i < n; ++i) s += fmt::format(fmt::runtime(f), as_float(w[i]));
  return s;
}
// A null vector or an index past its end reads as 0, so the logs can print fixed positions such as
// 3, 7 and 11 without checking sizes.
f32 word(const Words* v, u32 i) { return v && i < v->size() ? as_float((*v)[i]) : 0.0f; }
const char* phase() { return logic_frame.load() ? "logic" : "draw"; }
// Both frame bounds are inclusive, end_address is exclusive, and last_frame 0 selects nothing.
// With 100-200:1000-1010, destination 0x100C in frame 200 matches, but 0x1010 does not.
bool selected(const FrameAddressRange& r, u32 frame, u32 dest) {
  return r.last_frame != 0 && r.first_frame <= frame && frame <= r.last_frame && r.first_address <= dest &&
         dest < r.end_address;
}

std::atomic<u32> g_trace_count{0};
std::mutex g_per_frame_mutex;
std::set<u64> g_per_frame_keys;
std::mutex g_caller_mutex;
std::set<u64> g_caller_keys;

struct CopiedEntry {
  u32 changed = 0, writes = 0;
  std::string sample;
};
// The counts in entries are emptied after each report, while last_words keeps the latest contents
// of each destination, so the first write after a report can still count as a change.
struct CopiedStats {
  std::mutex mutex;
  std::map<std::tuple<u32, u32, u32>, CopiedEntry> entries;
  std::unordered_map<u32, std::vector<u32>> last_words;
  u64 last_report = 0;
};
CopiedStats& copied() {
  static CopiedStats s;
  return s;
}
struct JumpStats {
  std::mutex mutex;
  std::map<std::pair<u32, u32>, std::pair<u32, u32>> entries;  // big, all
  u64 last_report = 0;
};
JumpStats& jumps() {
  static JumpStats s;
  return s;
}
// Together these number the transform writes within one frame for shadow_log.
std::atomic<u32> g_shadow_frame{0}, g_shadow_index{0};
}  // namespace

// Frames are decimal and addresses hexadecimal. Values the text does not reach stay 0, so text
// ending before the second frame leaves the range off.
FrameAddressRange parse_frame_address_range(const char* text) {
  FrameAddressRange r;
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text, "%u-%u:%x-%x", &a, &b, &c, &d);
  r = {a, b, c, d};
  return r;
}

FieldLogFilter parse_field_log(const char* text) {
  unsigned a = 0, b = 0, f = 0, l = 0;
  // Only the form with two callers fills all four values. For "2790120:5-9" this scan stops at the
  // missing comma after one match; the second pattern then yields caller 0x2790120 and frames 5 to
  // 9, with b still 0.
  if (std::sscanf(text, "%x,%x:%u-%u", &a, &b, &f, &l) != 4) {
    unsigned a1 = 0, f1 = 0, l1 = 0;
    std::sscanf(text, "%x:%u-%u", &a1, &f1, &l1);
    a = a1;
    f = f1;
    l = l1;
  }
  return {a, b, f, l};
}

// The switch write_log_lr is left out because it only narrows write_log. A range counts as set
// through last_frame, the field filter through caller_a.
bool uniform_logs_on() {
  const Switches& s = sw();
  return s.trace || s.write_log.last_frame || s.field_stats || s.per_frame_log || s.no_prev_log || s.log_lr ||
         s.jump_log || s.dump_at || s.shadow_log || s.block_log.last_frame || s.field_log.caller_a;
}

void trace_write(u32 caller, u32 source, u32 count) {
  const u32 traced = sw().trace;
  if (traced == 0 || traced != caller || count < 3) return;
  // Up to 12 words of 4 bytes are read below, hence 48 bytes.
  if (!mem::is_guest_range(source, 48)) return;
  const u32 w3 = read32(source + 12), w7 = read32(source + 28);
  // Dropping the sign bit makes -0.0 count as zero. A source whose words 3 and 7 are both zero is
  // skipped before it uses up any of the line budget.
  if (((w3 | w7) & 0x7FFFFFFF) == 0) return;
  // fetch_add returns the count before the addition, so 0 to 300 pass, which allows 301 lines per
  // process.
  if (g_trace_count.fetch_add(1) > 300) return;
  u32 words[12];
  const u32 k = std::min(4 * count, 12u);
  for (u32 i = 0; i < k; ++i) words[i] = read32(source + 4 * i);
  log::write(1, {},
             fmt::format("trace {:08X} t={:.4f} frame {} src {:08X}:{}", caller, steady_ns() / 1e9, frame_count.load(),
                         source, floats(words, k, " {:.5g}")));
}

void write_log(const UniformWrite& w) {
  const Switches& s = sw();
  if (!selected(s.write_log, w.frame, w.destination) || (s.write_log_lr && s.write_log_lr != w.caller)) return;
  u32 words[12];
  // The cap keeps the copy inside the fixed buffer: 4 components by 16 rows would be 64 words, of
  // which 12 are shown.
  const u32 k = std::min(w.count * w.components, 12u);
  for (u32 i = 0; i < k; ++i) words[i] = read32(w.source + 4 * i);
  const os::Thread* t = w.ctx ? os::thread_of(w.ctx) : nullptr;
  log::write(1, {},
             fmt::format("write t {} frame {} {} step {:.2f} lr {:08X} f{} type {} {}x{} dest {:08X} src {:08X}:{} "
                         "thread {} core {}",
                         steady_ns(), w.frame, phase(), blend_step.load(), w.caller, w.field, w.type, w.components,
                         w.count, w.destination, w.source, floats(words, k, " {:.4g}"), t ? t->name : "",
                         w.ctx ? w.ctx->core_index : 0));
  // The dump reads 16 words, so all 64 bytes must lie in guest memory first.
  if (w.field == 4 && mem::is_guest_range(w.layout, 64)) {
    std::string words16;
    for (u32 i = 0; i < 16; ++i) words16 += fmt::format(" {:08X}", read32(w.layout + 4 * i));
    log::write(1, {}, fmt::format("  layout object {:08X}:{}", w.layout, words16));
  }
}

// Compares the source words with those last seen for the same destination and counts the result
// under caller, type and row count. The lock is held to the end, report included.
void note_copied_field(u32 caller, u32 type, u32 components, u32 count, u32 destination, u32 source) {
  if (!sw().field_stats) return;
  CopiedStats& cs = copied();
  std::lock_guard lock(cs.mutex);
  const u32 n = components * count;
  std::vector<u32> words(n);
  for (u32 i = 0; i < n; ++i) words[i] = read32(source + 4 * i);
  CopiedEntry& e = cs.entries[{caller, type, count}];
  e.writes += 1;
  std::vector<u32>& last = cs.last_words[destination];
  // A destination seen for the first time, or last seen with another word count, has nothing to
  // compare with; the write is counted but not as a change.
  if (last.size() == n && last != words) {
    e.changed += 1;
    // Only the first change since the last report is sampled, as old>new pairs for up to eight
    // words.
    if (e.sample.empty())
      for (u32 i = 0; i < std::min(n, 8u); ++i) e.sample += fmt::format(" {:.4g}>{:.4g}", as_float(last[i]), as_float(words[i]));
  }
  last = words;
  const u64 t = os::guest_ticks();
  // The first call only starts the clock; a report needs a later call.
  if (cs.last_report == 0) {
    cs.last_report = t;
    return;
  }
  if (t - cs.last_report <= kFiveSeconds) return;
  cs.last_report = t;
  // The pointers lead into the map's nodes, so entries must not be cleared until the text is
  // built.
  std::vector<std::pair<std::tuple<u32, u32, u32>, CopiedEntry*>> changed;
  for (auto& [k, v] : cs.entries)
    if (v.changed > 0) changed.push_back({k, &v});
  // Most changed first. Ties fall back to the key, which is unique, so the order is fully
  // determined.
  std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) {
    if (a.second->changed != b.second->changed) return a.second->changed > b.second->changed;
    return a.first > b.first;
  });
  std::string text = "copied uniform fields that changed (changed/writes, caller, type, words x rows):";
  for (size_t i = 0; i < changed.size() && i < 25; ++i) {
    const auto& [key, e] = changed[i];
    const u32 ty = std::get<1>(key);
    // The component count is not part of the key, so it is looked up in guest memory by type, at a
    // stride of 3 bytes; an address out of range prints 0.
    const u32 comps = mem::is_guest_range(0x10169D50 + 3 * ty, 1) ? read8(0x10169D50 + 3 * ty) : 0;
    text += fmt::format("\n  {:6}/{:<6} {:08X} t{} {}x{}{}", e->changed, e->writes, std::get<0>(key), ty, comps,
                        std::get<2>(key), e->sample);
  }
  log::write(1, {}, text);
  cs.entries.clear();
}

void per_frame_log(const UniformWrite& w) {
  if (!sw().per_frame_log) return;
  // Caller, field and word count share one key: field 4 with 12 words gives the low half
  // 0x0004000C. Each key is logged once per process.
  const u64 key = (static_cast<u64>(w.caller) << 32) | (static_cast<u64>(w.field) << 16) | w.n;
  {
    std::lock_guard lock(g_per_frame_mutex);
    if (!g_per_frame_keys.insert(key).second) return;
  }
  // Unlike word(), this reads raw directly, so raw must be set and hold at least min(n, 8) words.
  log::write(1, {},
             fmt::format("per-frame field: caller {:08X} field {} words {} src {:08X}:{}", w.caller, w.field, w.n,
                         w.source, floats(w.raw->data(), std::min(w.n, 8u), " {:.4g}")));
}

void unblended_log(const UniformWrite& w) {
  const u32 n0 = sw().no_prev_log;
  // Covers two frames, n0 and n0 + 1: a value of 500 logs frames 500 and 501.
  if (n0 == 0 || !w.blend || !w.transform || w.frame < n0 || w.frame >= n0 + 2) return;
  if (!(w.moved || w.per_frame || !w.have_previous)) return;
  log::write(1, {},
             fmt::format("unblended frame {} lr {:08X} f{} n {} dest {:08X} src {:08X} moved {} perFrame {} havePrev {} "
                         "t=({:.1f},{:.1f},{:.1f})",
                         w.frame, w.caller, w.field, w.n, w.destination, w.source, w.moved, w.per_frame,
                         w.have_previous, word(w.raw, 3), word(w.raw, 7), word(w.raw, 11)));
}

void log_blended_caller(u32 caller, bool transform) {
  if (!sw().log_lr) return;
  // The transform flag sits in bit 32, above the caller, so one caller can appear twice, once for
  // each kind.
  const u64 key = caller | (static_cast<u64>(transform) << 32);
  {
    std::lock_guard lock(g_caller_mutex);
    if (!g_caller_keys.insert(key).second) return;
  }
  log::write(1, {}, fmt::format("interpolated uniform caller {:08X} {}", caller, transform ? "transform" : "param"));
}

void note_field_jump(u32 caller, u32 field, const Words& previous, const Words& words) {
  if (!sw().jump_log) return;
  f32 largest = 0;
  for (size_t i = 0; i < words.size() && i < previous.size(); ++i) {
    const f32 p = as_float(previous[i]), q = as_float(words[i]);
    if (!usable_float(p) || !usable_float(q)) continue;
    // The change is relative to the larger magnitude, but never to less than 1, so small values do
    // not look like jumps. From 10 to 13 gives 3 / 13 = 0.23, above the 0.2 limit; from 0.1 to
    // 0.25 gives only 0.15.
    largest = std::max(largest, std::fabs(q - p) / std::max({std::fabs(p), std::fabs(q), 1.0f}));
  }
  JumpStats& js = jumps();
  std::lock_guard lock(js.mutex);
  auto& e = js.entries[{caller, field}];
  e.second += 1;
  if (largest > 0.2f) e.first += 1;
  const u64 t = os::guest_ticks();
  // Same scheme as in note_copied_field: the first call sets the start, and a later one prints and
  // clears.
  if (js.last_report == 0) {
    js.last_report = t;
    return;
  }
  if (t - js.last_report <= kFiveSeconds) return;
  js.last_report = t;
  std::string text = "interpolated fields with big jumps (big/all, caller, field):";
  for (const auto& [k, v] : js.entries)
    if (v.first > 0) text += fmt::format("\n  {:6}/{:<6} {:08X} f{}", v.first, v.second, k.first, k.second);
  log::write(1, {}, text);
  js.entries.clear();
}

void transform_dump(const UniformWrite& w) {
  const u32 n0 = sw().dump_at;
  if (n0 == 0 || !w.transform || w.frame < n0 || w.frame >= n0 + 2 || !w.blend) return;
  std::string text = fmt::format("transform {:08X} f{} dest {:08X} src {:08X} moved {} perFrame {} prev/cur:", w.caller,
                                 w.field, w.destination, w.source, w.moved, w.per_frame);
  // Breaks the line after every four words; a missing previous vector prints as zeros through
  // word().
  for (u32 i = 0; i < w.n; ++i)
    text += fmt::format("{}{:.5g}/{:.5g}", i % 4 == 0 ? "\n   " : " ", word(w.previous, i), word(w.raw, i));
  log::write(1, {}, text);
}

void shadow_log(const UniformWrite& w) {
  if (!w.transform || !sw().shadow_log) return;
  // The exchange stores the new frame and returns the old one, so the first transform write of a
  // different frame restarts the numbering at 0.
  if (g_shadow_frame.exchange(w.frame) != w.frame) g_shadow_index.store(0);
  const u32 i = g_shadow_index.fetch_add(1);
  // Filtered only after numbering, so the logged index is the write's place among all transform
  // writes of the frame, not just those of these callers.
  if (w.caller != 0x02790120 && w.caller != 0x02790158 && w.caller != 0x027FBA00 && w.caller != 0x027FB8BC) return;
  log::write(1, {},
             fmt::format("shadow {:08X} dest {:08X} frame {} write {} logic {} prev {} n {} -> {} t=({:.0f},{:.0f},{:.0f})",
                         w.caller, w.destination, w.frame, i, w.blend, w.have_previous, w.n,
                         w.rebased ? "rebased" : w.have_previous ? "lerped" : "raw", word(w.raw, 3), word(w.raw, 7),
                         word(w.raw, 11)));
}

void block_and_field_logs(const UniformWrite& w) {
  const Switches& s = sw();
  // Twelve words are required because the line prints word 11.
  if (selected(s.block_log, w.frame, w.destination) && w.transform && w.n >= 12)
    log::write(1, {},
               fmt::format("block frame {} {} lr {:08X} f{} dest {:08X} src {:08X} prev {} raw t=({:.1f},{:.1f},{:.1f}) "
                           "out t=({:.1f},{:.1f},{:.1f})",
                           w.frame, phase(), w.caller, w.field, w.destination, w.source, w.have_previous, word(w.raw, 3),
                           word(w.raw, 7), word(w.raw, 11), word(w.out, 3), word(w.out, 7), word(w.out, 11)));
  const FieldLogFilter& f = s.field_log;
  // The block log above is independent of this filter, so this return must stay below it.
  if (f.caller_a == 0 || (w.caller != f.caller_a && w.caller != f.caller_b) || w.frame < f.first_frame ||
      w.frame > f.last_frame)
    return;
  auto list = [&](const Words* v) {
    std::string t;
    for (u32 i = 0; i < std::min(w.n, 12u); ++i) t += fmt::format(" {:.4g}", word(v, i));
    return t;
  };
  log::write(1, {},
             fmt::format("field frame {} {} lr {:08X} f{} {}x{} dest {:08X} src {:08X} prevSrc {:08X} perFrame {} "
                         "haveSrcPrev {} havePrev {} rebased {}\n   prev{}\n   raw {}\n   out {}",
                         w.frame, phase(), w.caller, w.field, w.components, w.count, w.destination, w.source,
                         w.previous_source, w.per_frame, w.have_source_previous, w.have_previous, w.rebased,
                         list(w.previous), list(w.raw), list(w.out)));
}
}  // namespace ks::fps60
