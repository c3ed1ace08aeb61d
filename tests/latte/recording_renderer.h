// A renderer stand-in for the gx2 and latte tests: it records what the GPU core asks of it
// in an ordered call log with the arguments, counts draws, runs the draw sequence's calls
// back into the GPU core in the renderer's order (index conversion, keeping the indices)
// and hands out index space from an aligned arena that counts live allocations. Each group
// of operations below keeps its own section, so later operations join as new sections.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "latte/renderer.h"
#include "recording_images.h"

namespace ks::test {
class RecordingRenderer : public RecordingImagesRenderer {
 public:
  enum class Op : u8 { BeginDrawSequence, ExecuteDraw, EndDrawSequence, ReserveIndexSpace, ReleaseIndexSpace, FlushIndexSpace };
  struct Call {
    Op op;
    u32 args[6];  // ExecuteDraw: base vertex, base instance, instances, count, index address, index type
  };
  // What one ExecuteDraw saw, including the converted indices.
  struct Draw {
    u32 baseVertex, baseInstance, instanceCount, count, indexAddress, indexType;
    LatteDrawSequenceState state;
    u32 primitiveMode;
    u32 maxIndex, renderIndexType, outputCount;
    std::vector<u32> indices;
  };

  RecordingRenderer();
  ~RecordingRenderer() override;

  // --- Base, presentation and command submission ---
  bool HasPadWindow() override { return false; }
  void Flush(bool) override {}
  void OnCommandProcessorIdle() override { idle_calls.fetch_add(1); }
  void NotifySurfaceSync(u32 control, u32 size, u32 base) override { syncs.push_back({control, size, base}); }
  void SetViewport(float, float, float, float, float, float) override {}
  void SetScissor(int, int, int, int) override {}
  void ProcessFinishedCommandBuffers() override {}

  // --- Draw sequence ---
  void BeginDrawSequence() override;
  void ExecuteDraw(u32 baseVertex, u32 baseInstance, u32 instanceCount, u32 count, u32 indexDataAddress, u32 indexType,
                   const LatteDrawSequenceState& state) override;
  void EndDrawSequence() override;

  // --- Shaders ---
  // One CreateShader call; the shader it made (null when refused) counts its waits and its
  // destruction in `shader_stats`, which outlives the renderer.
  struct ShaderCall {
    u32 type;
    u64 baseHash, auxHash;
    std::string source;
    bool isGameShader, isGfxPackShader;
  };
  struct ShaderStats {
    std::atomic<u32> live{0}, waits{0}, destroyed{0};
  };
  RendererShader* CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source, bool isGameShader,
                               bool isGfxPackShader) override;
  void AddDebugOverlayLines() override {}
  std::vector<ShaderCall> shader_calls;
  std::shared_ptr<ShaderStats> shader_stats = std::make_shared<ShaderStats>();
  u32 refused_types = 0;  // bit n: CreateShader answers null for type n
  // Run first by BeginDrawSequence, as the back end's shader selection would be.
  std::function<void()> on_begin_sequence;

  // --- Index space ---
  IndexAllocation ReserveIndexSpace(u32 size) override;
  void ReleaseIndexSpace(const IndexAllocation& allocation) override;
  void FlushIndexSpace(const IndexAllocation& allocation) override;

  // The call log as text, one line per call: "Begin", "Draw v i c n x t [first]", "End",
  // "Reserve size", "Release", "Flush".
  std::vector<std::string> log_lines() const;
  void clear();

  struct SurfaceSync {
    u32 control, size, base;
  };
  // False: only the counters are kept (benchmarks).
  bool record_calls = true;
  std::vector<Call> calls;
  std::vector<Draw> draws;
  u64 draw_count = 0, fast_draw_count = 0, sequences = 0;
  u32 live_index_allocations = 0;
  u32 bad_index_releases = 0;
  std::atomic<u32> idle_calls{0};
  std::vector<SurfaceSync> syncs;

 private:
  std::unordered_set<void*> live_;
};
}  // namespace ks::test
