/*
 * Decides when cached textures die and takes them apart in a fixed order. The sweep walks the
 * texture slots a few at a time, with a cursor that persists between calls, and applies the
 * deletion policy to each one. A separate set of resident textures feeds the list of eviction
 * candidates, and deletion removes a texture from that set first. Ages are measured in both
 * milliseconds and frames.
 */
#include "latte/texture_upkeep.h"

#include <chrono>
#include <cstring>
#include <unordered_set>

#include "host/lib_support.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/render_targets.h"
#include "latte/texture.h"
#include "latte/texture_aliasing.h"
#include "latte/texture_rules.h"
#include "latte/texture_view.h"

namespace {
// FNV-1a over the pointer's eight bytes, lowest first; the copy assumes 64-bit pointers.
struct PointerHash {
  size_t operator()(const LatteTexture* p) const {
    u64 v;
    std::memcpy(&v, &p, 8);
    u64 h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    return static_cast<size_t>(h);
  }
};

// Cut to 32 bits, the clock wraps after about 49.7 days. Ages are unsigned differences, which stay
// right across one wrap.
u32 steady_ms() {
  return static_cast<u32>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct UpkeepState {
  std::unordered_set<LatteTexture*, PointerHash> resident{8};
  u64 cursor = 0;
  u32 (*tick)() = steady_ms;
};
UpkeepState& state() {
  static UpkeepState s;
  return s;
}

u32 frame() { return g_finished_frames.load(std::memory_order_relaxed); }
}  // namespace


void LatteTexCache_SetTickSource(u32 (*tick)()) { state().tick = tick ? tick : steady_ms; }

void LatteTexCache_AddResident(LatteTexture* t) { state().resident.insert(t); }

void LatteTexture_Delete(LatteTexture* t) {
  state().resident.erase(t);
  LatteTargets_NotifyTextureDeletion(t);
  LatteReadback_RemoveTexture(t);
  LatteTexture_RemoveAliases(t);
  // Each view's destructor takes it out of the list, which is what ends this loop. A null entry
  // has no destructor to do that and is erased by hand.
  while (!t->views.empty()) {
    LatteTextureView* v = t->views.front();
    if (!v) {
      t->views.erase(t->views.begin());
      continue;
    }
    delete v;
  }
  LatteTexture_RemoveOverlaps(t);
  t->UnregisterRecords();
  t->sliceMipRecords.clear();
  delete t;
}

// True means the texture has been freed and the caller must not touch it again. The age rule needs
// both limits, 120 seconds and 2000 frames, and spares textures the GPU has written.
bool LatteTexCache_CheckTextureForDeletion(LatteTexture* t, u32 now) {
  const u32 ms = now - t->lastUseTimeMs;
  const u32 frames = frame() - t->lastUseFrame;
  if (!t->updatedOnGPU && ms >= 120000 && frames >= 2000) {
    LatteTexture_Delete(t);
    return true;
  }
  if (static_cast<u32>(g_latte_registers.LatteLastDrawTick) - t->lastUseTimeMs >= 100 && t->IsFullySuperseded()) {
    LatteTexture_Delete(t);
    return true;
  }
  if (ms >= 5000 && frames >= 30) {
    for (int i = 0; i < 3 && t->views.size() > 1; ++i) {
      // The base view is passed over, and at least one view remains. A texture with five views
      // drops to two in one call.
      LatteTextureView* v = t->views[0] == t->baseView ? t->views[1] : t->views[0];
      if (!v) break;
      delete v;
    }
  }
  return false;
}

void LatteTexCache_Cleanup() {
  const u32 now = state().tick();
  const std::vector<LatteTexture*>& slots = LatteTexCache_TextureSlots();
  if (slots.empty()) return;
  u32 deletions = 0;
  for (int visit = 0; visit < 25 && !slots.empty(); ++visit) {
    u64& cursor = state().cursor;
    // The slot list is a live reference, so its size is tested again on each visit, after
    // deletions may have changed it.
    if (cursor >= slots.size()) cursor = 0;
    LatteTexture* t = slots[cursor];
    ++cursor;
    if (!t) continue;
    if (LatteTexCache_CheckTextureForDeletion(t, now)) {
      if (++deletions == 10 || slots.empty()) break;
    }
  }
}

std::vector<LatteTexture*> LatteTexCache_CollectUnusedTextures() {
  std::vector<LatteTexture*> out;
  for (LatteTexture* t : state().resident)
    if (t->lastUseFrame != 0 && frame() - t->lastUseFrame > 2 && (!t->updatedOnGPU || t->IsFullySuperseded()))
      out.push_back(t);
  return out;
}

void LatteTexCache_UnloadAllTextures() {
  // Iterates over a copy, because deleting textures can alter the live slot list.
  const std::vector<LatteTexture*> slots = LatteTexCache_TextureSlots();
  for (LatteTexture* t : slots)
    if (t) LatteTexture_Delete(t);
  LatteTargets_ReleaseEmptyFBO();
}

void LatteTexCache_SetTargetSizeOptimization() {
  ks::gpu::allow_target_size_optimization = true;
  for (const ks::graphic_packs::GraphicPack2* pack : ks::graphic_packs::loaded_packs) {
    if (!pack) continue;
    for (const ks::graphic_packs::TextureRule& r : pack->textureRules) {
      if (r.width >= 0 || r.height >= 0 || r.depth >= 0 || r.overwritewidth >= 0 || r.overwriteheight >= 0 ||
          r.overwritedepth >= 0) {
        ks::gpu::allow_target_size_optimization = false;
        lib_bridge::log_formatted(0,
                                  "Graphic pack \"{}\" prevents rendertarget size optimization. This warning can be "
                                  "ignored and is intended for graphic pack developers",
                                  pack->name);
        // Leaves this pack's rules only, so each pack that names a size is logged once.
        break;
      }
    }
  }
}
