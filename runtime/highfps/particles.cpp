/*
 * Keeps two ticks of particle and effect words and draws blends of them. The position hook records
 * particle addresses; the collect functions compare the latest words with those of the tick before
 * and list what may be blended. The blend functions write the blends to guest memory and queue the
 * latest words, which the restore functions write back. Restoring must come before the game or the
 * next collect reads those words, or blends would be taken for real values. Controller updates
 * requested while drawing a logic frame wait in a separate list until
 * run_deferred_frame_ctrl_updates.
 */
#include "highfps/particles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/thunks.h"
#include "highfps/draw_only.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/hooks.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
// Byte offsets of the snapshot words; the particle spans 196 bytes.
constexpr u32 kSnapshotOffsets[15] = {120, 124, 40, 44, 48, 140, 144, 148, 152, 156, 160, 172, 184, 188, 192};
constexpr u32 kParticleBytes = 196;
// Snapshot index and blend kind of the 13 written words.
struct Written {
  int index, kind;
};
// Snapshot words 0 and 1 are missing here on purpose: collect_particles uses them to tell whether
// a slot still holds the same particle, and they are not written back.
constexpr Written kWritten[13] = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0},
                                  {9, 0}, {10, 0}, {11, 0}, {12, 1}, {13, 1}, {14, 2}};

struct ParticlePair {
  ParticleSnapshot latest, previous;
  u32 address;
};
struct Restore {
  u32 address;
  ParticleSnapshot latest;
};

// Word j of element i lies at owner + array_offset + word_offset + i * stride + 4 * j; for clouds,
// element 2 word 3 is at owner + 0x10C. A count_address of 0 means the count is maximum, and a
// distance_b of 0xFFFF means there is no second triple. The distance offsets count from the first
// copied word, not from the element's start.
struct EffectDescriptor {
  const char* name;
  u32 owner_pointer, array_offset, stride, maximum, count_address, word_offset;
  u16 words_per_element, distance_a, distance_b;
  f32 threshold;
  std::vector<u16> extra;
};
const EffectDescriptor kEffects[2] = {
    {"waves", 0x10476508, 0xA0, 0x38, 300, 0x10476460, 0, 12, 0, 12, 300.0f, {0x4240, 0x4244}},
    {"clouds", 0x104764FC, 0xA4, 0x2C, 100, 0, 4, 10, 0, 0xFFFF, 1000.0f, {}},
};
struct EffectSnapshot {
  u32 owner = 0;
  s32 count = 0;
  // Holds words_per_element words for each element, then the extra words at the end.
  std::vector<u32> words;
};
struct BlendWrite {
  u32 address, previous, latest;
};

struct State {
  std::mutex ctrl_mutex;
  std::vector<u32> deferred;
  std::mutex particle_mutex;
  // May hold the same particle several times until collect_particles removes the duplicates.
  std::vector<u32> recorded;
  std::unordered_map<u32, ParticleSnapshot> previous_map;
  std::vector<ParticlePair> pairs;
  std::vector<Restore> particle_restore;
  std::map<s32, u32> steps;
  u32 collect_calls = 0;
  std::atomic<u32> logic_calls{0}, draw_calls{0};
  std::atomic<u32> last_period{0};
  std::atomic<u32> calc_lines{0};
  // Touched only by the task-loop thread.
  EffectSnapshot effects[2];
  std::vector<BlendWrite> effect_blends;
  std::vector<std::pair<u32, u32>> effect_restore;
};
State& st() {
  static State s;
  return s;
}

bool ptcl_steps() {
  static const bool on = platform::has_env("KS_60FPS_PTCLSTEPS");
  return on;
}

// Without a previous snapshot this writes the latest words unchanged, which is how particles are
// restored.
void write_particle(u32 p, const ParticleSnapshot& latest, const ParticleSnapshot* previous) {
  for (const Written& w : kWritten) {
    const u32 v = previous ? blend_word(w.kind, (*previous)[w.index], latest[w.index]) : latest[w.index];
    write32(p + kSnapshotOffsets[w.index], v);
  }
}
}  // namespace

void hook_frame_ctrl_update(GuestContext* ctx, u8* mem) {
  const u32 c = ctx->gpr[3];
  if (interpolating() && in_draw_phase(ctx)) {
    // On a draw-only frame the request is dropped, so extra frames don't advance the controller.
    if (!logic_frame.load()) return;
    State& s = st();
    std::lock_guard lock(s.ctrl_mutex);
    // Queued once however often it is requested, so a controller advances one step per tick.
    if (std::find(s.deferred.begin(), s.deferred.end(), c) == s.deferred.end()) s.deferred.push_back(c);
    return;
  }
  if (!interpolating() || logic_frame.load()) orig_frame_ctrl_update(ctx, mem);
}

void run_deferred_frame_ctrl_updates(GuestContext* ctx) {
  State& s = st();
  std::vector<u32> list;
  {
    // The list is swapped out so that the guest calls run without the lock, which
    // hook_frame_ctrl_update takes too.
    std::lock_guard lock(s.ctrl_mutex);
    list.swap(s.deferred);
  }
  if (list.empty()) return;
  u32 saved[8];
  // Registers 3 to 10 carry arguments and may be overwritten by the guest calls, so the caller's
  // values are put back afterwards.
  std::copy(ctx->gpr + 3, ctx->gpr + 11, saved);
  for (u32 c : list)
    if (mem::is_guest_range(c, 16)) hle::call_guest(ctx, 0x027F2FC4, {c});
  std::copy(saved, saved + 8, ctx->gpr + 3);
}

void hook_particle_position(GuestContext* ctx, u8* mem) {
  // Read before the original runs, since that may overwrite register 3.
  const u32 p = ctx->gpr[3];
  orig_particle_position(ctx, mem);
  State& s = st();
  const bool logic = logic_frame.load();
  if (ptcl_steps()) {
    (logic ? s.logic_calls : s.draw_calls).fetch_add(1);
    const u32 period = frame_count.load() / 300;
    // The exchange lets only one thread see the period change and print the totals. Frames 600 to
    // 899 are all period 2.
    if (s.last_period.exchange(period) != period) {
      const u32 l = s.logic_calls.exchange(0), d = s.draw_calls.exchange(0);
      log::write(1, {}, fmt::format("particle calcs: {} on logic frames, {} on drawing frames", l, d));
    }
  }
  if (!interpolating() && !ptcl_steps()) return;
  {
    std::lock_guard lock(s.particle_mutex);
    s.recorded.push_back(p);
  }
  const u32 frame = frame_count.load();
  // The frame test comes first so that earlier calls don't use up the four sample lines.
  if (frame >= 2001 && s.calc_lines.fetch_add(1) < 4)
    log::write(1, {},
               fmt::format("particle calc {:08X} on {} frame {}, age {}", p, logic ? "logic" : "drawing", frame,
                           mem::is_guest_range(p + 120, 4) ? as_float(read32(p + 120)) : 0.0f));
}

ParticleSnapshot read_particle_snapshot(u32 p) {
  ParticleSnapshot s;
  for (int i = 0; i < 15; ++i) s[i] = read32(p + kSnapshotOffsets[i]);
  return s;
}

u32 blend_word(int kind, u32 b, u32 c) {
  if (b == c) return c;
  const f32 t = blend_step.load();
  if (kind == 0) return blend_float(b, c);
  if (kind == 1) {
    u32 out = 0;
    // Each byte is blended on its own so that no channel carries into the next. At a step of 0.5,
    // 0x10 and 0x20 give 0x18.
    for (int k = 0; k < 4; ++k) {
      const f32 bk = static_cast<f32>((b >> (8 * k)) & 0xFF), ck = static_cast<f32>((c >> (8 * k)) & 0xFF);
      const u32 v = static_cast<u32>(std::lround(std::fmaf(ck - bk, t, bk))) & 0xFF;
      out |= v << (8 * k);
    }
    return out;
  }
  // The signed 16-bit difference takes the short way round the circle. From 0xF000 to 0x1000 it is
  // 0x2000, and half of that added to 0xF000 wraps to 0. Masking b first keeps its lower half from
  // borrowing.
  const s32 d = static_cast<s32>(c - (b & 0xFFFF0000u)) >> 16;
  const u32 upper = (b + static_cast<u32>(static_cast<s32>(std::lround(static_cast<f32>(d) * t)) * 65536)) & 0xFFFF0000u;
  // The lower half is not part of the angle and is taken from the latest word.
  return upper | (c & 0xFFFF);
}

// Offsets are in bytes. With a second offset the position is the sum of two triples, as for waves,
// where words 0 to 2 are added to words 3 to 5.
f32 effect_distance(const u32* o, const u32* n, u16 a, u16 b) {
  const u32 wa = a / 4;
  f32 sum = 0;
  for (u32 i = 0; i < 3; ++i) {
    f32 d;
    if (b == 0xFFFF) {
      d = as_float(o[wa + i]) - as_float(n[wa + i]);
    } else {
      const u32 wb = (b & ~3u) / 4;
      d = (as_float(o[wa + i]) + as_float(o[wb + i])) - (as_float(n[wa + i]) + as_float(n[wb + i]));
    }
    sum = std::fmaf(d, d, sum);
  }
  return std::sqrt(sum);
}

void collect_particles() {
  static const bool no_particles = platform::has_env("KS_60FPS_NOPARTICLES");
  State& s = st();
  std::lock_guard lock(s.particle_mutex);
  s.pairs.clear();
  std::sort(s.recorded.begin(), s.recorded.end());
  s.recorded.erase(std::unique(s.recorded.begin(), s.recorded.end()), s.recorded.end());
  // Holds only the particles calculated this tick. One that misses a tick therefore has no
  // previous snapshot when it returns, and isn't blended across the gap.
  std::unordered_map<u32, ParticleSnapshot> fresh;
  fresh.reserve(s.recorded.size());
  for (u32 p : s.recorded) {
    // A particle outside guest memory is left out.
    if (!mem::is_guest_range(p, kParticleBytes)) continue;
    const ParticleSnapshot snap = read_particle_snapshot(p);
    fresh[p] = snap;
    auto it = s.previous_map.find(p);
    if (it == s.previous_map.end() || no_particles) continue;
    const ParticleSnapshot& prev = it->second;
    const f32 age_step = as_float(snap[0]) - as_float(prev[0]);
    if (ptcl_steps()) {
      // Buckets are quarter steps: an age step of 1.0 goes to bucket 4 and is printed as 1.00.
      const s32 bucket = static_cast<s32>(std::lround(age_step * 4.0f));
      if (s.steps[bucket]++ > 2000) {
        std::string text = "particle age steps per tick:";
        for (const auto& [k, v] : s.steps) text += fmt::format(" {:.2f}:{}", k * 0.25, v);
        log::write(1, {}, text);
        s.steps.clear();
      }
    }
    // A pair needs an age that grew by at most 2 and an unchanged word at +124. An age going from
    // 57 to 0 means the slot started over, and blending would mix two unrelated states.
    if (age_step > 0 && age_step <= 2 && snap[1] == prev[1]) s.pairs.push_back({snap, prev, p});
  }
  if (++s.collect_calls % 150 == 0)
    log::write(1, {},
               fmt::format("high fps: {} particles calculated, {} interpolated", s.recorded.size(), s.pairs.size()));
  s.previous_map = std::move(fresh);
  s.recorded.clear();
}

void blend_particles() {
  State& s = st();
  std::lock_guard lock(s.particle_mutex);
  for (const ParticlePair& pair : s.pairs) {
    // Blends come from the stored pair, not from guest memory, so blending again before a restore
    // does not build on an earlier blend.
    write_particle(pair.address, pair.latest, &pair.previous);
    s.particle_restore.push_back({pair.address, pair.latest});
  }
}

void restore_particles() {
  State& s = st();
  std::lock_guard lock(s.particle_mutex);
  for (const Restore& r : s.particle_restore) write_particle(r.address, r.latest, nullptr);
  s.particle_restore.clear();
}

void collect_effects() {
  static const bool no_effects = platform::has_env("KS_60FPS_NOEFFECTS");
  State& s = st();
  // Cleared first, so an effect that fails the checks below leaves no writes from an older tick.
  s.effect_blends.clear();
  for (int k = 0; k < 2; ++k) {
    const EffectDescriptor& e = kEffects[k];
    EffectSnapshot& old = s.effects[k];
    const u32 owner = read32(e.owner_pointer);
    // Read as a signed halfword, so a negative count fails the test for at least 1.
    const s32 count = e.count_address ? static_cast<s16>(read16(e.count_address)) : static_cast<s16>(e.maximum & 0xFFFF);
    bool extras_ok = true;
    for (u16 x : e.extra) extras_ok = extras_ok && mem::is_guest_range(owner + x, 4);
    if (owner == 0 || count < 1 || count > static_cast<s32>(e.maximum) ||
        !mem::is_guest_range(owner, e.maximum * e.stride + e.array_offset) || !extras_ok) {
      // Forgetting the snapshot makes the next valid tick start afresh instead of blending across
      // the gap.
      old = {};
      continue;
    }
    EffectSnapshot fresh{owner, count, {}};
    const u32 per = e.words_per_element;
    fresh.words.resize(static_cast<size_t>(count) * per + e.extra.size());
    auto word_address = [&](s32 i, u32 j) { return owner + e.array_offset + e.word_offset + i * e.stride + 4 * j; };
    for (s32 i = 0; i < count; ++i)
      for (u32 j = 0; j < per; ++j) fresh.words[i * per + j] = read32(word_address(i, j));
    for (size_t x = 0; x < e.extra.size(); ++x) fresh.words[count * per + x] = read32(owner + e.extra[x]);
    // The owner and count must both match, or the same index could stand for different elements or
    // lie outside the old words.
    if (!no_effects && old.owner == owner && old.count == count) {
      for (s32 i = 0; i < count; ++i) {
        const u32* o = &old.words[i * per];
        const u32* n = &fresh.words[i * per];
        // An element that moved farther than the threshold is taken to have jumped and keeps its
        // latest words, so it isn't drawn sliding across the gap.
        if (effect_distance(o, n, e.distance_a, e.distance_b) > e.threshold) continue;
        for (u32 j = 0; j < per; ++j)
          if (o[j] != n[j]) s.effect_blends.push_back({word_address(i, j), o[j], n[j]});
      }
      // The extra words belong to the owner, so they are blended whatever the elements' distances.
      for (size_t x = 0; x < e.extra.size(); ++x) {
        const u32 ov = old.words[count * per + x], nv = fresh.words[count * per + x];
        if (ov != nv) s.effect_blends.push_back({owner + e.extra[x], ov, nv});
      }
    }
    old = std::move(fresh);
  }
}

void blend_effects() {
  State& s = st();
  for (const BlendWrite& w : s.effect_blends) {
    // Saves the latest word from collect_effects rather than what memory holds now, which may
    // already be a blend.
    s.effect_restore.push_back({w.address, w.latest});
    write32(w.address, blend_float(w.previous, w.latest));
  }
}

void restore_effects() {
  State& s = st();
  for (const auto& [address, latest] : s.effect_restore) write32(address, latest);
  s.effect_restore.clear();
}

// The two locks are taken one after the other, never together. Statistics counters and age buckets
// are kept.
void clear_particles() {
  State& s = st();
  {
    std::lock_guard lock(s.ctrl_mutex);
    s.deferred.clear();
  }
  std::lock_guard lock(s.particle_mutex);
  s.recorded.clear();
  s.previous_map.clear();
  s.pairs.clear();
  s.particle_restore.clear();
  for (auto& e : s.effects) e = {};
  s.effect_blends.clear();
  s.effect_restore.clear();
}
}  // namespace ks::fps60
