/*
 * Captures the vertices a draw streams out and carries them to guest buffers.
 * LatteXfb_BeginDrawcall works out from the registers how much each enabled buffer takes, reserves
 * ring slices and hands them to the renderer. After the draw, LatteXfb_EndDrawcall passes the
 * slices to the buffer cache and advances the guest's offsets. The two share one state object, so
 * they must be called in pairs around a draw.
 */
#include "latte/stream_out.h"

#include <algorithm>
#include <atomic>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/gpu_registers.h"
#include "latte/renderer.h"

namespace {
// The four buffers' register groups lie 4 apart: the size of buffer 2 is at 0xA2B4 + 8 = 0xA2BC.
constexpr u32 VGT_STRMOUT_EN = 0xA2AC;
constexpr u32 VGT_STRMOUT_BUFFER_SIZE_0 = 0xA2B4;
constexpr u32 VGT_STRMOUT_VTX_STRIDE_0 = 0xA2B5;
constexpr u32 VGT_STRMOUT_BUFFER_BASE_0 = 0xA2B6;
constexpr u32 VGT_STRMOUT_BUFFER_OFFSET_0 = 0xA2B7;
constexpr u32 SQ_GSVS_RING_ITEMSIZE = 0xA22B;
constexpr u32 SQ_GS_VERT_ITEMSIZE = 0xA232;

// The cursor lives on from draw to draw; the rest describes the latest captured draw. Array
// entries are current only where the mask has their bit.
struct XfbState {
  u32 cursor = 0;
  u8 active = 0;
  u32 vertexCount = 0, instanceCount = 0, mask = 0;
  u32 ringOffset[4] = {}, guestAddress[4] = {}, copySize[4] = {};
};
XfbState& xfb() {
  static XfbState s;
  return s;
}

u32* regs() { return g_latte_registers.registers.data(); }

void log_once(std::atomic<bool>& flag, const char* text) {
  if (!flag.exchange(true)) lib_bridge::log_typed(0, text);
}
}  // namespace

u32 LatteXfb_GetRingBufferSize() { return kStreamOutRingSize; }
void LatteXfb_ResetRing() { xfb().cursor = 0; }
u32 LatteXfb_RingCursor() { return xfb().cursor; }

// Slices are rounded up to 256 bytes and never split: one that would cross the ring's end starts
// at 0. With the cursor at 256, a size of 300 returns 256 and moves the cursor to 768.
u32 LatteXfb_AllocateRingSpace(u32 size) {
  XfbState& s = xfb();
  // Sizes come from the game: a slice never exceeds the ring.
  const u64 rounded = std::min<u64>((static_cast<u64>(size) + 255) & ~255ull, kStreamOutRingSize);
  const u32 start = s.cursor + rounded > kStreamOutRingSize ? 0 : s.cursor;
  s.cursor = start + static_cast<u32>(rounded);
  return start;
}

void LatteXfb_BeginDrawcall(u32 vertexCount, u32 instanceCount) {
  XfbState& s = xfb();
  u32* r = regs();
  if (r[VGT_STRMOUT_EN] == 0) {
    // Clearing the flag makes the matching end call do nothing.
    s.active = 0;
    return;
  }
  u64 vertices = vertexCount;
  u32 mask = 0;
  if (LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader()) {
    const u32 ringItem = (r[SQ_GSVS_RING_ITEMSIZE] * 4) & 0x1FFFC;
    const u32 vertItem = r[SQ_GS_VERT_ITEMSIZE] * 4;
    static std::atomic<bool> logged{false};
    if (vertItem == 0)
      log_once(logged, "stream-out: geometry vertex item size 0, output not scaled");
    else
      vertices *= ringItem / vertItem;
    mask = gs->streamoutBufferMask;
  } else if (LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader()) {
    mask = vs->streamoutBufferMask;
  }
  s.vertexCount = static_cast<u32>(std::min<u64>(vertices, 0xFFFFFFFFull));
  s.instanceCount = instanceCount;
  s.mask = mask & 0xF;
  for (u32 n = 0; n < 4; ++n) {
    if (!(s.mask & (1u << n))) continue;
    const u64 size = static_cast<u64>(r[VGT_STRMOUT_BUFFER_SIZE_0 + 4 * n]) * 4;
    // Size and stride registers count 4-byte units. A stride of 4 with 100 vertices and 2
    // instances wants 3200 bytes.
    const u64 wanted = static_cast<u64>(r[VGT_STRMOUT_VTX_STRIDE_0 + 4 * n]) * 4 * vertices * instanceCount;
    // 64-bit sizes, each slice inside the ring.
    const u64 written = std::min<u64>({size, wanted, kStreamOutRingSize});
    const u32 ringOffset = LatteXfb_AllocateRingSpace(static_cast<u32>(written));
    const u32 offset = r[VGT_STRMOUT_BUFFER_OFFSET_0 + 4 * n];
    const u32 guestAddress = (r[VGT_STRMOUT_BUFFER_BASE_0 + 4 * n] << 8) + offset;
    // The offset is in bytes, and the comparison keeps the unsigned subtraction from wrapping.
    // With 3200 bytes written to a 4096-byte buffer at offset 1024, 3072 are copied.
    u64 copySize = offset > size ? 0 : std::min<u64>(size - offset, written);
    // Never past committed guest memory.
    if (copySize) {
      const u32 committed = ks::mem::readable_length(guestAddress, static_cast<u32>(copySize));
      if (committed < copySize) {
        static std::atomic<bool> logged{false};
        log_once(logged, "stream-out: buffer leaves guest memory, copy clipped");
        copySize = committed;
      }
    }
    s.ringOffset[n] = ringOffset;
    s.guestAddress[n] = guestAddress;
    s.copySize[n] = static_cast<u32>(copySize);
    g_renderer->SetStreamoutBuffer(n, ringOffset, guestAddress, s.copySize[n]);
  }
  g_renderer->BeginStreamout();
  s.active = 1;
}

// Relies on the values saved at the start of the draw.
void LatteXfb_EndDrawcall(bool) {
  XfbState& s = xfb();
  if (!s.active) return;
  s.active = 0;
  u32* r = regs();
  for (u32 n = 0; n < 4; ++n) {
    if (!(s.mask & (1u << n))) continue;
    if (s.copySize[n]) LatteGpuBuffers_WriteStreamOut(s.guestAddress[n], s.copySize[n], s.ringOffset[n]);
    // Moving the offset by the bytes copied lets the next draw append: 1024 plus 3072 reaches
    // 4096, and a further draw into that full buffer copies nothing.
    r[VGT_STRMOUT_BUFFER_OFFSET_0 + 4 * n] += s.copySize[n];
  }
  g_renderer->ResetStreamoutBuffers();
}
