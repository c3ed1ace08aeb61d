/*
 * Keeps a list of the renderer's draws for the explorer and decides which of them to drop.
 * record_draw fills the current list and, when the frame number changes, swaps it into the shown
 * list that snapshot_draws copies out. Both lists and the set of hidden mesh keys share one mutex.
 */
#include "devtools/gpu/draw_capture.h"

#include <absl/container/flat_hash_set.h>

#include <mutex>

#include "devtools/debug.h"
#include "latte/gpu_registers.h"
#include "online/rr_capture.h"

namespace ks::explorer {
std::atomic<bool> capture_active{false};
bool freeze_draws = false;

namespace {
struct Capture {
  std::mutex mutex;
  std::vector<DrawRecord> current, shown;
  u32 capture_frame = 0xFFFFFFFF;
  u32 shown_frame = 0;
  absl::flat_hash_set<u32> hidden;
};
Capture& capture() {
  static Capture* c = new Capture;
  return *c;
}
}  // namespace

// A size of 0x1000 and a count of 0x24 give 0x01000024. The size's top 12 bits are shifted out.
u32 mesh_key(u32 vb_size, u32 count) { return (vb_size << 12) ^ count; }

bool record_draw(const LatteGpuRegisters& regs, u32 count, u32 instances, s32 copies) {
  const u32 frame = debug::frame_number();
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  if (frame != c.capture_frame) {
    // While frozen, the shown list stays and the finished one is discarded. If nothing has been
    // shown yet, the swap still happens, so freezing early doesn't leave the list empty for good.
    if (freeze_draws && !c.shown.empty()) {
      c.current.clear();
    } else {
      std::swap(c.current, c.shown);
      c.shown_frame = c.capture_frame;
      c.current.clear();
    }
    c.capture_frame = frame;
  }
  const auto& r = regs.registers;
  DrawRecord d;
  d.target = r[0xA010] * 256u;
  d.vb_address = r[0xE8C0];
  // The register holds the size minus one, as the uniform block sizes below do.
  d.vb_size = r[0xE8C1] + 1;
  d.count = count;
  d.instances = instances;
  d.tex0 = r[0xE002] * 256u;
  for (u32 k = 0; k < 6; ++k) d.uniform_sizes[k] = r[0xE7E0 + 7 * k] ? r[0xE7E1 + 7 * k] + 1 : 0;
  d.depth_only = r[0xA08E] == 0;
  if (copies >= 0) d.kind = static_cast<s32>(rr::last_draw_kind());
  d.copies = copies < 0 ? 0 : copies;
  const bool hidden = c.hidden.contains(mesh_key(d.vb_size, count));
  d.hidden = hidden;
  // Past the limit a draw is no longer listed, but the hidden test above still applies to it.
  if (c.current.size() < kMaxDrawRecords) {
    d.index = static_cast<u32>(c.current.size());
    c.current.push_back(d);
  }
  return hidden;
}

void snapshot_draws(std::vector<DrawRecord>& out, u32& frame) {
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  out = c.shown;
  frame = c.shown_frame;
}

void hide_draw(u32 key, bool hidden) {
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  if (hidden)
    c.hidden.insert(key);
  else
    c.hidden.erase(key);
}

bool is_draw_hidden(u32 key) {
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  return c.hidden.contains(key);
}

size_t hidden_draw_count() {
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  return c.hidden.size();
}

const char* draw_kind_name(s32 kind) { return kind == 1 ? "Pell" : kind == 2 ? "item" : ""; }

void reset_capture_for_test() {
  Capture& c = capture();
  std::lock_guard lock(c.mutex);
  c.current.clear();
  c.shown.clear();
  c.capture_frame = 0xFFFFFFFF;
  c.shown_frame = 0;
  c.hidden.clear();
  capture_active = false;
  freeze_draws = false;
}
}  // namespace ks::explorer
