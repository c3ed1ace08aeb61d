#include "recording_renderer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "latte/index_conversion.h"

namespace ks::test {
RecordingRenderer::RecordingRenderer() = default;

RecordingRenderer::~RecordingRenderer() {
  for (void* p : live_) std::free(p);
}

namespace {
class RecordingShader final : public RendererShader {
 public:
  explicit RecordingShader(std::shared_ptr<RecordingRenderer::ShaderStats> stats) : stats_(std::move(stats)) {
    stats_->live.fetch_add(1);
  }
  ~RecordingShader() override {
    stats_->live.fetch_sub(1);
    stats_->destroyed.fetch_add(1);
  }
  void WaitUntilReady() override { stats_->waits.fetch_add(1); }

 private:
  std::shared_ptr<RecordingRenderer::ShaderStats> stats_;
};
}  // namespace

RendererShader* RecordingRenderer::CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source,
                                                bool isGameShader, bool isGfxPackShader) {
  shader_calls.push_back({type, baseHash, auxHash, source, isGameShader, isGfxPackShader});
  if (type < 32 && (refused_types >> type & 1)) return nullptr;
  return new RecordingShader(shader_stats);
}

void RecordingRenderer::BeginDrawSequence() {
  if (on_begin_sequence) on_begin_sequence();
  ++sequences;
  if (record_calls) calls.push_back({Op::BeginDrawSequence, {}});
}

// As the renderer's draw path does: converts the indices before it would bind buffers.
void RecordingRenderer::ExecuteDraw(u32 v, u32 i, u32 c, u32 n, u32 x, u32 t, const LatteDrawSequenceState& state) {
  ++draw_count;
  if (!state.firstDraw) ++fast_draw_count;
  const u32 mode = g_latte_registers.registers[0x2256];
  u32 max_index = 0, output_count = 0;
  RenderIndexType render_type = RenderIndexType::NONE;
  IndexAllocation allocation;
  LatteIndexConv_Decode(ks::mem::guest_base + x, static_cast<LatteIndexType>(t), n,
                        static_cast<LattePrimitiveMode>(mode), max_index, render_type, output_count, allocation);
  if (!record_calls) return;
  calls.push_back({Op::ExecuteDraw, {v, i, c, n, x, t}});
  Draw d{v, i, c, n, x, t, state, mode, max_index, static_cast<u32>(render_type), output_count, {}};
  if (allocation.mem && render_type != RenderIndexType::NONE) {
    d.indices.resize(output_count);
    for (u32 k = 0; k < output_count; ++k)
      d.indices[k] = render_type == RenderIndexType::U16 ? static_cast<const u16*>(allocation.mem)[k]
                                                         : static_cast<const u32*>(allocation.mem)[k];
  }
  draws.push_back(std::move(d));
}

void RecordingRenderer::EndDrawSequence() {
  if (record_calls) calls.push_back({Op::EndDrawSequence, {}});
}

IndexAllocation RecordingRenderer::ReserveIndexSpace(u32 size) {
  const size_t bytes = (static_cast<size_t>(size) + 31) & ~size_t{31};
  void* p = std::aligned_alloc(32, bytes ? bytes : 32);
  live_.insert(p);
  ++live_index_allocations;
  if (record_calls) calls.push_back({Op::ReserveIndexSpace, {size}});
  return {p, p};
}

void RecordingRenderer::ReleaseIndexSpace(const IndexAllocation& allocation) {
  if (record_calls) calls.push_back({Op::ReleaseIndexSpace, {}});
  if (live_.erase(allocation.rendererInternal) == 0) {
    ++bad_index_releases;
    return;
  }
  std::free(allocation.rendererInternal);
  --live_index_allocations;
}

void RecordingRenderer::FlushIndexSpace(const IndexAllocation&) {
  if (record_calls) calls.push_back({Op::FlushIndexSpace, {}});
}

std::vector<std::string> RecordingRenderer::log_lines() const {
  std::vector<std::string> lines;
  size_t draw = 0;
  for (const Call& c : calls) {
    switch (c.op) {
      case Op::BeginDrawSequence: lines.push_back("Begin"); break;
      case Op::EndDrawSequence: lines.push_back("End"); break;
      case Op::ExecuteDraw: {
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

void RecordingRenderer::clear() {
  calls.clear();
  draws.clear();
  draw_count = fast_draw_count = sequences = 0;
}
}  // namespace ks::test
