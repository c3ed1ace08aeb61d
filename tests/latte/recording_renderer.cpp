/*
 * Acts as a renderer that works in host memory and records what it is asked to do, so tests can
 * check calls and results. A draw sequence runs BeginDrawSequence, ExecuteDraw for each draw, then
 * EndDrawSequence; ExecuteDraw performs the real buffer, stream-out and index conversion steps and
 * keeps a copy of the indices. Index allocations, the cache buffer, the stream-out ring and the
 * swap images are plain memory, with counters for releases and ranges that don't fit. The
 * record_calls flag turns off the call log and part of the buffer log while the work itself still
 * runs, and log_lines renders the call log as text.
 */
#include "recording_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "latte/buffer_cache.h"
#include "latte/frame_counter.h"
#include "latte/index_conversion.h"
#include "latte/stream_out.h"
#include "latte/texture.h"
#include "latte/texture_view.h"

namespace ks::test {
namespace {
// Index space is 32-byte aligned; the aligned operator new serves mingw too, which has no
// std::aligned_alloc.
constexpr std::align_val_t kIndexAlignment{32};
// Memory from the aligned operator new has to go back through the matching delete with the same
// alignment.
void free_index_space(void* p) { ::operator delete(p, kIndexAlignment); }
}  // namespace

RecordingRenderer::RecordingRenderer() = default;

RecordingRenderer::~RecordingRenderer() {
  // Frees what was not released; the counters are left alone.
  for (void* p : live_) free_index_space(p);
}

namespace {
// A shader that is ready from the start and just counts its life and the waits on it. The counters
// are held by shared pointer, so a shader destroyed after the renderer can still update them.
class RecordingShader final : public RendererShader {
 public:
  explicit RecordingShader(std::shared_ptr<RecordingRenderer::ShaderStats> stats) : stats_(std::move(stats)) {
    stats_->live.fetch_add(1);
  }
  ~RecordingShader() override {
    stats_->live.fetch_sub(1);
    stats_->destroyed.fetch_add(1);
  }
  void CompileImmediately() override {}
  bool IsReady() override { return true; }
  void WaitUntilReady() override { stats_->waits.fetch_add(1); }

 private:
  std::shared_ptr<RecordingRenderer::ShaderStats> stats_;
};
}  // namespace

RendererShader* RecordingRenderer::CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source,
                                                bool isGameShader, bool isGfxPackShader) {
  // Refused requests are logged too.
  shader_calls.push_back({type, baseHash, auxHash, source, isGameShader, isGfxPackShader});
  // Each bit refuses one shader type: 0b10 refuses type 1. The bound on type keeps the shift
  // within 32 bits.
  if (type < 32 && (refused_types >> type & 1)) return nullptr;
  return new RecordingShader(shader_stats);
}

void RecordingRenderer::BeginDrawSequence() {
  // The hook runs first, so it sees the sequence counter and the log without this sequence.
  if (on_begin_sequence) on_begin_sequence();
  ++sequences;
  if (record_calls) calls.push_back({Op::BeginDrawSequence, {}});
}

// As the renderer's draw path does: converts the indices before it would bind buffers.
void RecordingRenderer::ExecuteDraw(u32 v, u32 i, u32 c, u32 n, u32 x, u32 t, const LatteDrawSequenceState& state) {
  // The buffer steps of the draw sequence, then stream-out around the draw.
  static u32 bufferHookCalls = 0;
  // The counter is static and so shared by all renderers in the process: the cleanup runs on every
  // 25th draw overall, not per test.
  if (++bufferHookCalls % 25 == 0) LatteGpuBuffers_IncrementalCleanup();
  LatteGpuBuffers_ProcessFlushedPages();
  LatteGpuBuffers_ProcessDeferredFrees();
  // Offsets are appended in the order of draw_buffer_ranges, also when calls are not recorded.
  for (auto [address, size] : draw_buffer_ranges) retrieved_offsets.push_back(LatteGpuBuffers_Retrieve(address, size));
  LatteXfb_BeginDrawcall(n, c);
  ++draw_count;
  if (!state.firstDraw) ++fast_draw_count;
  const u32 mode = g_latte_registers.registers[0x2256];
  u32 max_index = 0, output_count = 0;
  RenderIndexType render_type = RenderIndexType::NONE;
  IndexAllocation allocation;
  // Here x is an offset from the guest base, t the index type and n the index count. This runs
  // even without recording, so the index cache and its reservations behave the same either way.
  LatteIndexConv_Decode(ks::mem::guest_base + x, static_cast<LatteIndexType>(t), n,
                        static_cast<LattePrimitiveMode>(mode), max_index, render_type, output_count, allocation);
  if (!record_calls) {
    // Both ways out of this method end the stream-out that was begun above.
    LatteXfb_EndDrawcall(false);
    return;
  }
  calls.push_back({Op::ExecuteDraw, {v, i, c, n, x, t}});
  Draw d{v, i, c, n, x, t, state, mode, max_index, static_cast<u32>(render_type), output_count, {}};
  if (allocation.mem && render_type != RenderIndexType::NONE) {
    // The cache may release or reuse the allocation after this draw, so the record keeps its own
    // widened copy.
    d.indices.resize(output_count);
    for (u32 k = 0; k < output_count; ++k)
      d.indices[k] = render_type == RenderIndexType::U16 ? static_cast<const u16*>(allocation.mem)[k]
                                                         : static_cast<const u32*>(allocation.mem)[k];
  }
  draws.push_back(std::move(d));
  LatteXfb_EndDrawcall(false);
}

void RecordingRenderer::EndDrawSequence() {
  if (record_calls) calls.push_back({Op::EndDrawSequence, {}});
}

IndexAllocation RecordingRenderer::ReserveIndexSpace(u32 size) {
  // Rounds up to a multiple of 32: 33 becomes 64. Widening first keeps a size near 4 GiB from
  // wrapping to a tiny one.
  const size_t bytes = (static_cast<size_t>(size) + 31) & ~size_t{31};
  // A zero size still gets 32 bytes, so each reservation has a distinct address that can be
  // released.
  void* p = ::operator new(bytes ? bytes : 32, kIndexAlignment);
  live_.insert(p);
  ++live_index_allocations;
  if (record_calls) calls.push_back({Op::ReserveIndexSpace, {size}});
  return {p, p};
}

void RecordingRenderer::ReleaseIndexSpace(const IndexAllocation& allocation) {
  if (record_calls) calls.push_back({Op::ReleaseIndexSpace, {}});
  // An address not in the live set, such as one released before, is counted and left alone;
  // freeing it again would corrupt the heap.
  if (live_.erase(allocation.rendererInternal) == 0) {
    ++bad_index_releases;
    return;
  }
  free_index_space(allocation.rendererInternal);
  --live_index_allocations;
}

void RecordingRenderer::FlushIndexSpace(const IndexAllocation&) {
  if (record_calls) calls.push_back({Op::FlushIndexSpace, {}});
}

// --- Presentation and screenshots ---

u32 RecordingRenderer::SwapImage::Pixel(s32 x, s32 y) const {
  // Outside the image the pixel reads as 0. That also covers an image with no size yet.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const u8* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
  // Packs red into the top byte: 12 34 56 78 in memory gives 0x12345678.
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

void RecordingRenderer::ClearSwapImage(bool padWindow) {
  SwapImage& img = swap[padWindow ? 1 : 0];
  std::fill(img.rgba.begin(), img.rgba.end(), 0);
}

void RecordingRenderer::PresentFrame(bool, bool) {
  const SwapImage& tv = swap[0];
  // Samples the middle pixel of the TV image only, giving a line such as "present 3 centre
  // FF0000FF"; before the first blit the colour is 00000000.
  std::string line = fmt::format("present {} centre {:08X}", g_finished_frames.load(), tv.Pixel(tv.width / 2, tv.height / 2));
  if (print_presents) std::fprintf(stderr, "%s\n", line.c_str());
  present_lines.push_back(std::move(line));
}

void RecordingRenderer::BlitToSwapImage(LatteTextureView* view, RendererOutputShader* shader, bool linear, int x, int y,
                                        int width, int height, bool padWindow, bool clear) {
  blits.push_back({view, shader, linear, x, y, width, height, padWindow, clear});
  SwapImage& img = swap[padWindow ? 1 : 0];
  const s32 w = window_size[padWindow ? 1 : 0][0], h = window_size[padWindow ? 1 : 0][1];
  // The image follows the window size. A change discards the old pixels and starts from zero.
  if (img.width != w || img.height != h) {
    img.width = w;
    img.height = h;
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  }
  // Clearing comes before the source is checked, so a blit that can't be drawn still clears.
  if (clear) std::fill(img.rgba.begin(), img.rgba.end(), 0);
  auto* texture = static_cast<RecordingTexture*>(view->baseTexture);
  const std::vector<u8>& src = texture->Image(0, 0);
  const u32 sw = texture->UnitsX(0), sh = texture->UnitsY(0);
  // Only complete images with 4-byte units are drawn. The size check also keeps the divisions
  // below from dividing by zero.
  if (texture->UnitSize() != 4 || src.size() < static_cast<size_t>(sw) * sh * 4 || width <= 0 || height <= 0) return;
  // Walks only the part of the rectangle inside the window, while sampling still counts from the
  // rectangle's own corner, so a clipped blit isn't rescaled.
  for (s32 py = std::max(y, 0); py < std::min(y + height, h); ++py)
    for (s32 px = std::max(x, 0); px < std::min(x + width, w); ++px) {
      // Takes a single source texel whatever the linear flag says: for a source 2 wide drawn 5
      // wide, column 3 reads texel 3 * 2 / 5 = 1. The 64-bit product can't overflow.
      const u32 tx = static_cast<u32>(static_cast<s64>(px - x) * sw / width);
      const u32 ty = static_cast<u32>(static_cast<s64>(py - y) * sh / height);
      std::memcpy(img.rgba.data() + 4 * (static_cast<size_t>(py) * w + px), src.data() + 4 * (ty * sw + tx), 4);
    }
}

void RecordingRenderer::CaptureScreenshot(LatteTextureView*, bool padWindow) {
  {
    // The lock covers just the test of the flag; copying and saving run without it.
    std::lock_guard lock(screenshotMutex);
    if (!screenshotRequested) return;
  }
  ++captures;
  const SwapImage& img = swap[padWindow ? 1 : 0];
  std::vector<u8> rgb(static_cast<size_t>(img.width) * img.height * 3);
  // Drops the alpha byte of each pixel, four bytes in and three out.
  for (size_t i = 0; i < static_cast<size_t>(img.width) * img.height; ++i)
    std::memcpy(rgb.data() + 3 * i, img.rgba.data() + 4 * i, 3);
  SaveScreenshot(rgb, img.width, img.height, !padWindow);
}

// --- Buffer cache and stream-out ring ---

bool RecordingRenderer::CreateCacheBuffer(u32 size) {
  cache_buffer.assign(size, 0);
  // The cache buffer is zeroed on each call, but the ring is replaced only if its size differs, so
  // streamed-out bytes survive a new cache buffer.
  if (streamout_ring.size() != LatteXfb_GetRingBufferSize()) streamout_ring.assign(LatteXfb_GetRingBufferSize(), 0);
  return true;
}

void RecordingRenderer::UploadToCacheBuffer(const void* data, u32 offset, u32 size) {
  if (record_calls) buffer_lines.push_back(fmt::format("Upload {:X} {:X}", offset, size));
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 and
  // pass. A range that doesn't fit is logged and counted but not copied.
  if (static_cast<u64>(offset) + size > cache_buffer.size()) {
    ++bad_buffer_ranges;
    return;
  }
  std::memcpy(cache_buffer.data() + offset, data, size);
}

void RecordingRenderer::CopyWithinCacheBuffer(u32 src, u32 dst, u32 size) {
  if (record_calls) buffer_lines.push_back(fmt::format("Copy {:X} {:X} {:X}", src, dst, size));
  if (static_cast<u64>(src) + size > cache_buffer.size() || static_cast<u64>(dst) + size > cache_buffer.size()) {
    ++bad_buffer_ranges;
    return;
  }
  // Source and destination may overlap within the one buffer, which memmove allows and memcpy does
  // not.
  std::memmove(cache_buffer.data() + dst, cache_buffer.data() + src, size);
}

void RecordingRenderer::CopyStreamOutToCacheBuffer(u32 src, u32 dst, u32 size) {
  if (record_calls) buffer_lines.push_back(fmt::format("StreamOut {:X} {:X} {:X}", src, dst, size));
  if (static_cast<u64>(src) + size > streamout_ring.size() || static_cast<u64>(dst) + size > cache_buffer.size()) {
    ++bad_buffer_ranges;
    return;
  }
  std::memcpy(cache_buffer.data() + dst, streamout_ring.data() + src, size);
}

void RecordingRenderer::BindVertexBuffers(std::span<const LatteVertexBufferBinding> entries) {
  // The binding and stream-out setup lines are logged whether or not record_calls is set, unlike
  // the uploads and copies.
  for (const auto& e : entries) buffer_lines.push_back(fmt::format("Bind {} {:X}", e.slot, e.offset));
}

void RecordingRenderer::SetUniformBuffer(u32 stage, u32 index, u32 offset) {
  buffer_lines.push_back(fmt::format("Uniform {} {} {:X}", stage, index, offset));
}

void RecordingRenderer::SetStreamoutBuffer(u32 index, u32 ring, u32 address, u32 size) {
  buffer_lines.push_back(fmt::format("SetStreamout {} {:X} {:X} {:X}", index, ring, address, size));
}

void RecordingRenderer::BeginStreamout() { buffer_lines.push_back("BeginStreamout"); }
void RecordingRenderer::ResetStreamoutBuffers() { buffer_lines.push_back("ResetStreamout"); }

// --- Occlusion queries ---

bool RecordingRenderer::Query::GetResult(u64& out) {
  // Until the query is ready, out is left untouched.
  if (!ready) return false;
  out = count;
  return true;
}

LatteQueryObject* RecordingRenderer::CreateOcclusionQuery() {
  auto q = std::make_unique<Query>();
  // Scripted counts are used up in creation order, one per query; once they run out a query keeps
  // its default count.
  if (!scripted_counts.empty()) {
    q->count = scripted_counts.front();
    scripted_counts.pop_front();
  }
  q->ready = queries_ready;
  queries.push_back(std::move(q));
  // The vector owns the queries through pointers, so the address handed out stays valid as the
  // vector grows.
  return queries.back().get();
}

void RecordingRenderer::ReleaseOcclusionQuery(LatteQueryObject* query) {
  ++query_releases;
  // Only marks the query; the object stays in the list so that tests can still inspect it.
  static_cast<Query*>(query)->released = true;
}

void RecordingRenderer::WaitForOcclusionQueries() {
  ++query_waits;
  for (auto& q : queries)
    if (q->ended) q->ready = true;
}

std::vector<std::string> RecordingRenderer::log_lines() const {
  std::vector<std::string> lines;
  size_t draw = 0;
  for (const Call& c : calls) {
    switch (c.op) {
      case Op::BeginDrawSequence: lines.push_back("Begin"); break;
      case Op::EndDrawSequence: lines.push_back("End"); break;
      case Op::ExecuteDraw: {
        // The n-th ExecuteDraw call belongs to the n-th entry of draws. ExecuteDraw appends to
        // both together and clear() empties both, which keeps this index in range.
        const Draw& d = draws[draw++];
        lines.push_back(fmt::format("Draw {} {} {} {} {:X} {:X}{}", c.args[0], c.args[1], c.args[2], c.args[3],
                                    c.args[4], c.args[5], d.state.firstDraw ? " first" : ""));
        break;
      }
      case Op::ReserveIndexSpace: lines.push_back(fmt::format("Reserve {}", c.args[0])); break;
      case Op::ReleaseIndexSpace: lines.push_back("Release"); break;
      case Op::FlushIndexSpace: lines.push_back("Flush"); break;
    }
  }
  return lines;
}

// Resets the call log, the draws and their counters only; buffer lines, blits, shader calls and
// the index allocation counters carry on.
void RecordingRenderer::clear() {
  calls.clear();
  draws.clear();
  draw_count = fast_draw_count = sequences = 0;
}
}  // namespace ks::test
