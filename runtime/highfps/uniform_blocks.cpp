#include "highfps/uniform_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/hooks.h"
#include "highfps/ui_registers.h"
#include "highfps/uniform_diagnostics.h"
#include "platform/env.h"

namespace ks::fps60 {
std::atomic<u32> uniform_write_counts[8];

namespace {
constexpr u32 kTypeTable = 0x10169D50;
constexpr u32 kProjectionWriter = 0x027FBA00, kCameraBlockWriter = 0x027FB8BC, kCameraWriter = 0x02790120;

struct CameraCapture {
  std::mutex mutex;
  f32 camera[16]{}, projection[16]{};
  bool camera_captured = false, projection_captured = false;
};
CameraCapture& capture() {
  static CameraCapture c;
  return c;
}

struct Field {
  u32 type = 0, c = 0, s = 0, d = 0, n = 0;
};

// The field's description and place, or nothing when a part of it lies outside guest memory
// (the write is then left to the game).
bool look_up(u32 layout, u32 base, u32 field, u32 first, u32 count, u32 source, Field& f) {
  if (!mem::is_guest_range(layout, 4)) return false;
  const u32 descriptor = read32(layout);
  if (!mem::is_guest_range(descriptor, 4)) return false;
  const u32 table = read32(descriptor);
  const u64 entry = static_cast<u64>(table) + 6ull * field;
  if (entry > 0xFFFFFFFFull || !mem::is_guest_range(static_cast<u32>(entry), 6)) return false;
  f.type = read8(static_cast<u32>(entry));
  const u32 offset = read16(static_cast<u32>(entry) + 4);
  if (!mem::is_guest_range(kTypeTable + 3 * f.type, 3)) return false;
  f.c = read8(kTypeTable + 3 * f.type);
  f.s = read8(kTypeTable + 3 * f.type + 2);
  f.d = base + first * f.s * 4 + offset;
  const u64 n = static_cast<u64>(f.c) * count;
  if (n > 0x10000000ull) return false;
  f.n = static_cast<u32>(n);
  if (count && f.c) {
    const u64 span = ((static_cast<u64>(count) - 1) * f.s + f.c) * 4;
    if (span > 0xFFFFFFFFull || !mem::is_guest_range(f.d, static_cast<u32>(span))) return false;
    if (!mem::is_guest_range(source, f.n * 4)) return false;
  }
  return true;
}

bool env_flag(const char* name) { return platform::has_env(name); }

struct Switches {
  bool no_params = env_flag("KS_60FPS_NOPARAMS");
  bool no_interp = env_flag("KS_60FPS_NOINTERP");
  bool no_per_frame = env_flag("KS_60FPS_NOPERFRAME");
  std::vector<u32> skip;
  Switches() {
    if (auto v = platform::get_env("KS_60FPS_SKIPLR")) skip = parse_skip_callers(v->c_str());
  }
};
const Switches& sw() {
  static const Switches s;
  return s;
}

// Where the records of a destination and of its source lay at its last write, by the
// destination's address. Small and read in address order, it stays in cache and lets both
// records be fetched together with the slots that lead to them; an entry shared by two
// destinations costs a useless fetch. Written only when it changes, so cores share its lines.
struct RecordHint {
  std::atomic<u32> field{0}, source{0};
};
constexpr u64 kRecordHints = 1u << 15;
RecordHint g_record_hints[kRecordHints];

// By address, so that blocks written one after another use neighbouring entries; the four
// 16-byte places of one 64-byte line go a quarter of the table apart.
u64 hint_index(u32 d) { return ((d >> 6) ^ (((d >> 4) & 3u) << 13)) & (kRecordHints - 1); }

void update_hint(std::atomic<u32>& hint, u32 index) {
  if (hint.load(std::memory_order_relaxed) != index) hint.store(index, std::memory_order_relaxed);
}

struct Scratch {
  Words raw, source_previous, out;
};
thread_local Scratch t_scratch;

// The field's range was checked by look_up, so its words are reached from one host pointer.
void store_field(u32 d, u32 s, u32 c, u32 count, const u32* words) {
  u8* const base = mem::host_ptr(d);
  for (u32 e = 0; e < count; ++e)
    for (u32 k = 0; k < c; ++k) std::memcpy(base + e * s * 4 + 4 * k, &words[e * c + k], 4);
}
}  // namespace

std::vector<u32> parse_skip_callers(const char* text) {
  std::vector<u32> out;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    out.push_back(static_cast<u32>(v));
    if (!*end) break;
    p = end + 1;  // exactly one separator
  }
  return out;
}

bool skip_caller(u32 caller, bool transform) {
  log_blended_caller(caller, transform);
  for (u32 c : sw().skip)
    if (c == caller) return true;
  return false;
}

u32 blend_parameter(u32 p, u32 q) {
  if (p == q) return q;
  const f32 pf = as_float(p), qf = as_float(q);
  if (!usable_float(pf) || !usable_float(qf)) return q;
  const f32 d = qf - pf;
  const f32 m = std::max({std::fabs(pf), std::fabs(qf), 1.0f});
  if (std::fabs(d) > 0.25f * m) return q;
  return as_bits(std::fmaf(d, blend_step.load(), pf));
}

void capture_camera_matrix(u32 caller, u32 word_count, const f32* m) {
  if (word_count != 16) return;
  CameraCapture& c = capture();
  if (caller == kCameraWriter) {
    std::lock_guard lock(c.mutex);
    std::copy(m, m + 16, c.camera);
    c.camera_captured = true;
  } else if (caller == kProjectionWriter) {
    if (m[14] != -1.0f || as_bits(m[12]) || as_bits(m[13]) || as_bits(m[15])) return;
    std::lock_guard lock(c.mutex);
    std::copy(m, m + 16, c.projection);
    c.projection_captured = true;
  }
}

bool camera_matrices(f32* out) {
  CameraCapture& c = capture();
  std::lock_guard lock(c.mutex);
  if (!c.camera_captured || !c.projection_captured) return false;
  std::copy(c.camera, c.camera + 16, out);
  std::copy(c.projection, c.projection + 16, out + 16);
  return true;
}

void clear_uniform_state() {
  clear_camera_state();
  clear_object_state();
  CameraCapture& c = capture();
  std::lock_guard lock(c.mutex);
  c.camera_captured = c.projection_captured = false;
}

namespace {
// The destination's record (its shard locked by the caller) and the source's history: whether
// a previous value blends with this one, and whether the source moved or changes every frame.
FieldHistory& look_up_records(HistoryTable<FieldHistory>& table, RecordHint& hint, UniformWrite& info, Scratch& sc,
                              u32 hash, u32 frame, u32 tick, bool logs) {
  const u32 d = info.destination, n = info.n, source = info.source, field = info.field, caller = info.caller;
  const bool blend = info.blend, transform = info.transform;
  const Switches& w = sw();
  const u32 hinted = hint.field.load(std::memory_order_relaxed);
  u32 index = hinted;
  FieldHistory& rec = table.find_from(d, index);
  if (index != hinted) {
    table.prefetch_record(index);  // all its lines at once, as the hint missed
    update_hint(hint.field, index);
  }

  advance_field_tick(rec, tick, n, true);
  rec.frame = frame;
  bool have_prev = blend && rec.previous_values.size() == n;
  bool moved = have_prev && rec.previous_source != source;

  bool per_frame = false;
  u32 source_index = hint.source.load(std::memory_order_relaxed);
  const bool have_source_prev =
      track_source_hashed(source, (static_cast<u64>(field) << 32) | n, sc.raw.data(), n, hash, frame, tick,
                          !w.no_per_frame, per_frame, sc.source_previous, source_index);
  update_hint(hint.source, source_index);
  info.raw = &sc.raw;
  info.previous = &rec.previous_values;
  info.per_frame = per_frame;
  info.have_source_previous = have_source_prev;
  if (per_frame && logs) per_frame_log(info);
  if (blend && !per_frame && (!have_prev || moved) && have_source_prev) {
    rec.previous_values = sc.source_previous;
    have_prev = true;
    moved = false;
  }
  if (blend) {
    const u32 row = transform ? 0 : 4;
    const u32 kind = moved ? 1 : per_frame ? 2 : !have_prev ? 3 : 0;
    uniform_write_counts[row + kind].fetch_add(1);
  }
  info.have_previous = have_prev;
  info.moved = moved;
  if (logs) unblended_log(info);
  if (moved || per_frame)
    have_prev = false;
  else if (have_prev && skip_caller(caller, transform))
    have_prev = false;
  info.have_previous = have_prev;
  if (have_prev && logs) note_field_jump(caller, field, rec.previous_values, sc.raw);
  if (logs) transform_dump(info);

  return rec;
}

// The values the field gets: the source's, rebased or blended with the record's previous ones,
// stored into the destination and kept in the record.
void write_blended(UniformWrite& info, FieldHistory& rec, Scratch& sc, bool unblended, u32 frame, u32 tick, bool logs) {
  GuestContext* const ctx = info.ctx;
  const u32 d = info.destination, n = info.n, source = info.source, caller = info.caller;
  const u32 c = info.components, s = info.stride, count = info.count;
  const bool blend = info.blend, transform = info.transform;
  bool have_prev = info.have_previous;
  rec.source = source;
  rec.current_values.assign(sc.raw.begin(), sc.raw.end());
  sc.out.assign(rec.current_values.begin(), rec.current_values.end());
  bool rebased = false;
  if (transform && !unblended)
    rebased = rebase_write(guest_thread_key(ctx), caller, d, frame, tick, blend, n, have_prev, rec.previous_values,
                           rec.current_values, sc.out);
  info.rebased = rebased;
  if (logs) shadow_log(info);
  const bool cut_now = blend && cut_tick.load() == tick;
  if (cut_now && rebased) {
    sc.out.assign(rec.current_values.begin(), rec.current_values.end());
    rebased = false;
  }
  if (have_prev && !cut_now && !rebased && n > 0) {
    const u32* const previous = rec.previous_values.data();
    const u32* const current = rec.current_values.data();
    u32* const out = sc.out.data();
    if (transform)
      for (u32 i = 0; i < n; ++i) out[i] = blend_float(previous[i], current[i]);
    else
      for (u32 i = 0; i < n; ++i) out[i] = blend_parameter(previous[i], current[i]);
  }
  rec.element_count = static_cast<u16>(count);
  rec.components = static_cast<u16>(c);
  rec.stride = static_cast<u16>(s);
  rec.matrix = transform;
  rec.blended = cut_now ? 0 : rebased ? 1 : have_prev;
  if (n == 16 && transform && c == 4) apply_field_of_view(caller, reinterpret_cast<f32*>(sc.out.data()), 4);
  info.rebased = rebased;
  info.out = &sc.out;
  info.previous_source = rec.previous_source;
  if (logs) block_and_field_logs(info);
  if (transform) capture_camera_matrix(caller, n, reinterpret_cast<const f32*>(sc.out.data()));
  store_field(d, s, c, count, sc.out.data());
}

}  // namespace

void hook_ubo_write(GuestContext* ctx, u8* mem) {
  const u32 layout = ctx->gpr[3], base = ctx->gpr[4], field = ctx->gpr[5], source = ctx->gpr[6];
  const u32 first = ctx->gpr[7], count = ctx->gpr[8], caller = ctx->lr;
  trace_write(caller, source, count);

  if (!interpolating()) {
    Field f;
    const bool fov = caller == kProjectionWriter && count == 4 && look_up(layout, base, field, first, count, source, f);
    orig_ubo_write(ctx, mem);
    if (fov && f.d != 0 && f.s >= 4 && mem::is_guest_range(f.d, (3 * f.s + 4) * 4))
      apply_field_of_view(caller, reinterpret_cast<f32*>(mem::host_ptr(f.d)), f.s);
    if (count == 4 && (caller == kProjectionWriter || caller == kCameraWriter) && mem::is_guest_range(source, 64)) {
      f32 m[16];
      for (u32 i = 0; i < 16; ++i) m[i] = as_float(read32(source + 4 * i));
      capture_camera_matrix(caller, 16, m);
    }
    return;
  }

  // The source words and the source's slot are fetched while the field is looked up.
  if (mem::is_guest_range(source, 64)) prefetch_lines(reinterpret_cast<uintptr_t>(mem::host_ptr(source)), 64);
  source_history[source_shard(source)].table.prefetch_slot(source);
  Field f;
  if (!look_up(layout, base, field, first, count, source, f)) {
    orig_ubo_write(ctx, mem);
    return;
  }
  const u32 c = f.c, s = f.s, d = f.d, n = f.n;
  // With every log switch off (the usual case) the log calls are skipped at one test.
  static const bool logs = uniform_logs_on();
  // The destination's slot, the rest of the source and the destination's lines, all at once
  // rather than one after another behind the two locks.
  field_history[field_shard(d)].table.prefetch_slot(d);
  prefetch_lines(reinterpret_cast<uintptr_t>(mem::host_ptr(source)), std::min(4 * n, 256u));
  if (count && c) {
    const u32 span = std::min(((count - 1) * s + c) * 4, 256u);
    prefetch_lines(reinterpret_cast<uintptr_t>(mem::host_ptr(d)), span, true);
  }
  const s32 mode = test_mode();
  const Switches& w = sw();
  const bool params_allowed = !w.no_params && mode != 2;
  const bool transform = c == 4 && count >= 3;

  if (mode != 1 && mode != 7 && is_object_writer(caller) && c >= 1 && c <= 4 && count >= 1 && n <= 16 &&
      (params_allowed || transform)) {
    blend_object_matrix(guest_thread_key(ctx), caller, d, s, c, count, source, field);
    return;
  }
  RecordHint& hint = g_record_hints[hint_index(d)];
  field_history[field_shard(d)].table.prefetch_record(hint.field.load(std::memory_order_relaxed));
  source_history[source_shard(source)].table.prefetch_record(hint.source.load(std::memory_order_relaxed));

  UniformWrite info;
  info.ctx = ctx;
  info.caller = caller;
  info.layout = layout;
  info.field = field;
  info.type = f.type;
  info.components = c;
  info.count = count;
  info.stride = s;
  info.destination = d;
  info.source = source;
  info.n = n;
  info.transform = transform;
  info.frame = frame_count.load();
  if (logs) write_log(info);

  if (!(c >= 1 && c <= 4 && (params_allowed || transform))) {
    note_copied_field(caller, f.type, c, count, d, source);
    if (c == 0) return;  // describes nothing; a garbage count must not spin here
    for (u32 e = 0; e < count; ++e)
      for (u32 k = 0; k < c; ++k) write_le32(d + e * s * 4 + 4 * k, read32(source + 4 * (e * c + k)));
    return;
  }

  const u32 frame = frame_count.load(), tick = tick_count.load();
  // Exchanging 0 for 0 changes nothing, so the shared line is written only when a cut is
  // pending.
  u32 pending = pending_cut_frame.load(std::memory_order_relaxed);
  if (pending != 0) pending = pending_cut_frame.exchange(0);
  if (pending != 0 && pending == frame) rewrite_after_cut(frame);

  const bool unblended = mode == 1 || w.no_interp || (mode == 4 && c == 4 && count > 2) ||
                         (mode == 3 && (caller == kCameraBlockWriter || caller == kProjectionWriter)) ||
                         (mode == 8 && is_main_view_writer(caller)) || (mode == 7 && is_object_writer(caller));
  const bool blend = !unblended && should_blend();
  info.blend = blend;

  // The source words and their hash need no record: taken while the slots arrive.
  Scratch& sc = t_scratch;
  sc.raw.resize(n);
  {
    const u8* const from = mem::host_ptr(source);
    u32* const raw = sc.raw.data();
    for (u32 i = 0; i < n; ++i) raw[i] = mem::load_be<u32>(from + 4 * i);
  }
  const u32 hash = fnv1a(sc.raw.data(), n);

  auto& shard = field_history[field_shard(d)];
  std::lock_guard lock(shard.mutex);
  FieldHistory& rec = look_up_records(shard.table, hint, info, sc, hash, frame, tick, logs);
  write_blended(info, rec, sc, unblended, frame, tick, logs);
}
}  // namespace ks::fps60
