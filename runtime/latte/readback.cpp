/*
 * Moves rendered texture data from the renderer back to guest memory through two lists.
 * LatteReadback_RequestView puts a view on the pending list, LatteReadback_StartTransfers turns
 * requests that are old enough into renderer jobs, and LatteReadback_Update writes finished jobs
 * to guest memory from the front of the in-flight queue and deletes them.
 * LatteReadback_ReadViewNow bypasses both lists and blocks for its result. The last two functions
 * work out row and image sizes for one mip of a view.
 */
#include "latte/readback.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/surface_tiling.h"
#include "host/lib_support.h"
#include "latte/draw_flags.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_loader.h"
#include "latte/texture_view.h"

namespace {
struct LatteReadbackPendingEntry {
  u64 requestTime;
  u32 drawCount;
  LatteTextureView* view;
};

struct ReadbackState {
  std::vector<LatteReadbackPendingEntry> pending;
  std::deque<LatteTextureReadbackInfo*> inFlight;
};
ReadbackState& state() {
  // Never torn down: jobs still in flight when the process ends belong to a renderer that is
  // gone by then, so they are never deleted at exit, only kept.
  static ReadbackState* s = new ReadbackState;
  return *s;
}

u64 now_ticks() {
  return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
}
// Ticks are raw steady_clock units, so the difference has to go through that clock's duration type
// to become seconds.
double seconds_since(u64 ticks) {
  return std::chrono::duration<double>(std::chrono::steady_clock::duration(now_ticks() - ticks)).count();
}

void log_start(const LatteReadbackPendingEntry& e, bool force) {
  lib_bridge::log_formatted(3,
                            "[TextureReadback-Update] Starting transfer for {:08x} after {} elapsed drawcalls. Time "
                            "since initiate: {:.4} Force-start: {}",
                            e.view->baseTexture->physAddress, ks::gpu::draw_number - e.drawCount,
                            seconds_since(e.requestTime), force ? "yes" : "no");
}
}  // namespace

// Copies the texture's description into the job. LatteReadback_Update writes the result from these
// copies and does not read the view, which matters because LatteReadback_RemoveTexture leaves jobs
// already in flight alone.
LatteTextureReadbackInfo::LatteTextureReadbackInfo(LatteTextureView* v) : view(v) {
  const LatteTexture* t = v->baseTexture;
  physAddress = t->physAddress;
  physMipAddress = t->physMipAddress;
  dim = t->dim;
  format = t->format;
  width = static_cast<u32>(t->width);
  height = static_cast<u32>(t->height);
  depth = static_cast<u32>(t->depth);
  pitch = t->pitch;
  mipLevels = t->mipLevels;
  swizzle = t->swizzle;
  tileMode = t->tileMode;
  isDepth = t->isDepth;
  slice = static_cast<u32>(v->firstSlice);
  mip = static_cast<u32>(v->firstMip);
}

void LatteReadback_RequestView(LatteTextureView* view) {
  const LatteTexture* t = view->baseTexture;
  if (t->sizeOverridden) {
    lib_bridge::log_formatted(0,
                              "Texture readback is not supported for textures with modified resolution. Texture: "
                              "{:08x} {}x{}",
                              t->physAddress, t->width, t->height);
    return;
  }
  for (LatteReadbackPendingEntry& e : state().pending)
    if (e.view == view) {
      // A repeated request restarts the draw count but keeps the first request time, so a view
      // that is written again and again waits until the writes pause or a start is forced.
      e.drawCount = ks::gpu::draw_number;
      return;
    }
  state().pending.push_back({now_ticks(), ks::gpu::draw_number, view});
}

void LatteReadback_Initiate(LatteTextureView* view) {
  const LatteTexture* t = view->baseTexture;
  lib_bridge::log_formatted(3, "[TextureReadback-Start] PhysAddr {:08x} Res {}x{} Fmt {} Slice {} Mip {}",
                            t->physAddress, t->width, t->height, t->format, view->firstSlice, view->firstMip);
  const u64 start = now_ticks();
  LatteTextureReadbackInfo* job = g_renderer->CreateTextureReadback(view);
  if (!job) return;
  state().inFlight.push_back(job);
  job->StartTransfer();
  // The time was taken before the job was created, so the job's duration includes its creation.
  job->startTime = start;
}

bool LatteReadback_StartTransfers(bool force) {
  auto& pending = state().pending;
  if (pending.empty()) return false;
  bool started = false;
  // Initiate may not touch the list, but work on a copy so removal stays simple.
  std::vector<LatteReadbackPendingEntry> keep;
  const std::vector<LatteReadbackPendingEntry> entries = std::move(pending);
  pending.clear();
  for (const LatteReadbackPendingEntry& e : entries) {
    // A request made at draw 100 is still kept at draw 104 and starts at draw 105; force ignores
    // the wait.
    if (force || ks::gpu::draw_number - e.drawCount > 4) {
      log_start(e, force);
      LatteReadback_Initiate(e.view);
      started = true;
    } else {
      keep.push_back(e);
    }
  }
  // Requests that still wait go back in their old order, ahead of anything added to the list in
  // the meantime.
  pending.insert(pending.begin(), keep.begin(), keep.end());
  return started;
}

void LatteReadback_Update(bool force) {
  // A forced finish waits for command buffers, whose retirement calls back in here: the inner
  // call must not delete the job the outer one is finishing.
  static bool updating = false;
  if (updating) return;
  updating = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating};
  // A forced update also has to cover requests still waiting out their draws, so they become jobs
  // before the queue is drained.
  if (force) LatteReadback_StartTransfers(true);
  auto& queue = state().inFlight;
  while (!queue.empty()) {
    LatteTextureReadbackInfo* job = queue.front();
    if (!job->IsFinished()) {
      if (!force) break;
      job->finishTime = now_ticks();
      job->forced = true;
      job->ForceFinish();
      if (!job->IsFinished()) break;  // a job that cannot finish would hold the loop forever
      // The same job is looked at again and now takes the finished path; its forced flag keeps the
      // finish time set above from being overwritten.
      continue;
    }
    if (!job->forced) job->finishTime = now_ticks();
    const LatteReadbackSurface surface{job->physAddress, job->physMipAddress, job->dim,   job->format,
                                       job->width,       job->height,         job->depth, 0,
                                       job->pitch,       job->swizzle,        job->tileMode};
    _writeReadbackTextureToMemory(surface, job->slice, job->mip, job->GetData(), job->rowBytes);
    job->ReleaseData();
    // The write has just changed guest memory, so the stored hash of the texture now found at that
    // address is updated after it. The texture is looked up afresh and may be gone, in which case
    // there is nothing to update.
    if (LatteTextureView* v = LatteTexCache_FindTargetView(job->physAddress, static_cast<s32>(job->width),
                                                           static_cast<s32>(job->height), job->pitch, 0, 0,
                                                           job->format))
      v->baseTexture->UpdateStoredHash(true);
    delete job;
    queue.pop_front();
  }
}

// Drops waiting requests for the texture, since each holds a raw view pointer that would be used
// when its transfer starts.
void LatteReadback_RemoveTexture(LatteTexture* texture) {
  std::erase_if(state().pending, [&](const LatteReadbackPendingEntry& e) { return e.view->baseTexture == texture; });
}

// Here width and destinationPitch count elements, not bytes: a width of 100 with 4-byte elements
// copies 400 bytes a row. The destination must have room for height rows at that pitch. Returns
// false only when the renderer gives no job.
bool LatteReadback_ReadViewNow(LatteTextureView* view, u8* destination, u32 width, u32 height, u32 destinationPitch) {
  LatteTextureReadbackInfo* job = g_renderer->CreateTextureReadback(view);
  if (!job) return false;
  job->StartTransfer();
  job->ForceFinish();
  const u32 b = LatteTiling_FormatBits[view->format & 0x3F] / 8;
  const u8* src = job->GetData();
  // Never read past the job's image, whatever size the caller asks for.
  const size_t rowBytes = std::min<size_t>(size_t(width) * b, job->rowBytes);
  // A job that reports no row size yields zero rows, which also avoids dividing by zero.
  const u32 rows = job->rowBytes ? std::min<u32>(height, job->imageSize / job->rowBytes) : 0;
  for (u32 y = 0; y < rows; ++y)
    std::memcpy(destination + size_t(y) * destinationPitch * b, src + size_t(y) * job->rowBytes, rowBytes);
  job->ReleaseData();
  delete job;
  return true;
}

// Gives the bytes in one row of the view's first mip, rounded up to the alignment, which must be a
// power of two for the mask to work; zero counts as one. A compressed texture 100 wide at mip 1 is
// 50 texels or 13 blocks; at 8 bytes a block that is 104 bytes, or 256 when aligned to 256.
u32 LatteTextureView_GetRowPitch(const LatteTextureView* view, u32 alignment) {
  u32 w = std::max<u32>(1, static_cast<u32>(view->baseTexture->width) >> view->firstMip);
  if (LatteTexture_IsCompressedFormat(view->format)) w = (w + 3) / 4;
  const u32 bytes = w * (LatteTiling_FormatBits[view->format & 0x3F] / 8);
  const u32 a = std::max<u32>(alignment, 1);
  return (bytes + a - 1) & ~(a - 1);
}

// Counts rows of blocks for compressed formats: a height of 100 at mip 1 is 50 texels or 13 rows,
// so a row pitch of 256 gives 3328 bytes. This covers a single slice.
u32 LatteTextureView_GetImageSize(const LatteTextureView* view, u32 rowPitch) {
  u32 h = std::max<u32>(1, static_cast<u32>(view->baseTexture->height) >> view->firstMip);
  if (LatteTexture_IsCompressedFormat(view->format)) h = (h + 3) / 4;
  return rowPitch * h;
}

