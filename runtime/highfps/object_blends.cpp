// Blends of the two object-matrix writers, whose destination differs every frame: an object
// is known by its rounded position, the field and its occurrence within the frame.
#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/log.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/uniform_blocks.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
// The first three words are the rounded position. The fourth has the field in its upper half and
// the occurrence number in its lower half.
struct Key {
  u32 k[4];
  bool operator==(const Key& o) const { return k[0] == o.k[0] && k[1] == o.k[1] && k[2] == o.k[2] && k[3] == o.k[3]; }
};
struct KeyHash {
  size_t operator()(const Key& key) const {
    u64 h = static_cast<u64>(key.k[0]) * 0x9E3779B97F4A7C15ull ^ static_cast<u64>(key.k[1]) * 0xC2B2AE3D27D4EB4Full ^
            static_cast<u64>(key.k[2]) * 0x165667B19E3779F9ull ^ key.k[3];
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
// Counts the calls that share a position and field within one frame, so that objects at the same
// spot get separate histories.
struct Occurrence {
  u32 frame = 0, count = 0;
};
// Holds the matrices of the last two ticks. While the frame number is below per_frame_until, the
// object is written through unblended.
struct ObjectHistory {
  u32 tick = 0, frame = 0, hash = 0, per_frame_until = 0, word_count = 0;
  bool consecutive = false;
  u32 previous[16]{}, current[16]{};
};
struct Position {
  s32 x = 0, y = 0, z = 0;
};

struct State {
  std::mutex mutex;
  std::unordered_map<Key, Occurrence, KeyHash> occurrences;
  std::unordered_map<Key, ObjectHistory, KeyHash> histories;
  u32 last_prune_tick = 0;
  u32 blends = 0, far_blends = 0, last_report_frame = 0;
  // The rounded position per guest thread; fibers move between host threads.
  std::unordered_map<const void*, Position> positions;
};
State& st() {
  static State s;
  return s;
}

// Rounds to half units: 10.2 gives 20 and 10.3 gives 21. An object that crosses such a step gets a
// new key, and so has no earlier tick to blend from at first.
s32 twice_rounded(u32 bits) { return static_cast<s32>(std::lround(2.0 * static_cast<f64>(as_float(bits)))); }
}  // namespace

void clear_object_state() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  s.occurrences.clear();
  s.histories.clear();
  s.positions.clear();
  s.last_prune_tick = 0;
}

// Reads count rows of c words from source and writes them to d with a row stride of s words. c *
// count must not exceed 16, the size of the local and history arrays.
void blend_object_matrix(const void* thread, u32 caller, u32 d, u32 s, u32 c, u32 count, u32 source, u32 field) {
  static const bool stats = platform::has_env("KS_60FPS_OBJSTATS");
  const u32 n = c * count;
  u32 words[16], out[16];
  for (u32 i = 0; i < n; ++i) words[i] = read32(source + 4 * i);
  const u32 frame = frame_count.load(), tick = tick_count.load();
  const bool transform = c == 4 && count >= 3;
  const u32 h = fnv1a(words, n);
  std::copy(words, words + n, out);
  {
    State& st_ = st();
    std::lock_guard lock(st_.mutex);
    Position& pos = st_.positions[thread];
    // Only this caller supplies a position, from the fourth word of each four-word row. Calls from
    // other callers use the position last stored for their thread, so they depend on following it
    // on the same thread.
    if (caller == 0x027FBB0C && n >= 12) pos = {twice_rounded(words[3]), twice_rounded(words[7]), twice_rounded(words[11])};
    // Pruning runs at most once in 30 ticks and drops entries not used lately, since moving
    // objects keep creating new keys.
    if (tick - st_.last_prune_tick > 30) {
      st_.last_prune_tick = tick;
      std::erase_if(st_.histories, [&](const auto& e) { return tick - e.second.tick > 30; });
      std::erase_if(st_.occurrences, [&](const auto& e) { return frame - e.second.frame > 60; });
    }
    const u32 x = static_cast<u32>(pos.x), y = static_cast<u32>(pos.y), z = static_cast<u32>(pos.z);
    Occurrence& occ = st_.occurrences[Key{{x, y, z, field << 16}}];
    if (occ.frame != frame) {
      occ.frame = frame;
      occ.count = 0;
    }
    const u32 occurrence = occ.count++;
    ObjectHistory& r = st_.histories[Key{{x, y, z, (field << 16) | (occurrence & 0xFFFF)}}];
    if (r.tick == tick) {
      // A matrix that differs between two frames of the same tick is already updated per frame, so
      // blending stays off for it for 240 frames.
      if (frame != r.frame && h != r.hash) r.per_frame_until = frame + 240;
    } else {
      // Must be worked out before the tick and word count are overwritten. A history from tick 41
      // is consecutive at tick 42; one from tick 40 is not, and the object is drawn as it is.
      r.consecutive = r.tick + 1 == tick && r.word_count == n;
      // Shifted only when the tick changes, so all frames within a tick blend from the same start.
      std::copy(r.current, r.current + 16, r.previous);
      r.tick = tick;
      r.frame = frame;
      r.hash = h;
    }
    std::copy(words, words + n, r.current);
    r.word_count = n;
    if (should_blend() && r.consecutive && r.per_frame_until <= frame) {
      for (u32 i = 0; i < n; ++i)
        out[i] = transform ? blend_float(r.previous[i], words[i]) : blend_parameter(r.previous[i], words[i]);
      if (stats && transform) {
        ++st_.blends;
        f32 largest = 0;
        // These are the nine entries outside the translation column. A difference above 0.3 in one
        // of them counts the blend as far apart.
        for (u32 i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u})
          largest = std::max(largest, std::fabs(as_float(r.previous[i]) - as_float(words[i])));
        if (largest > 0.3f) ++st_.far_blends;
        if (frame - st_.last_report_frame >= 300) {
          log::write(1, {},
                     fmt::format("object blends: {} ({} between far-apart matrices), {} objects tracked", st_.blends,
                                 st_.far_blends, st_.histories.size()));
          st_.last_report_frame = frame;
          st_.blends = 0;
          st_.far_blends = 0;
        }
      }
    }
  }
  // Written after the lock is released. With c = 4 and s = 4, row 2 word 1 goes to d + 36; when s
  // is larger than c, the words between rows are left untouched.
  for (u32 e = 0; e < count; ++e)
    for (u32 k = 0; k < c; ++k) write_le32(d + e * s * 4 + 4 * k, out[e * c + k]);
}
}  // namespace ks::fps60
