// A renderer stand-in for the gx2 and latte tests: it records what the GPU core asks of it
// in an ordered call log with the arguments, counts draws, runs the draw sequence's calls
// back into the GPU core in the renderer's order (index conversion, keeping the indices)
// and hands out index space from an aligned arena that counts live allocations. Each group
// of operations below keeps its own section, so later operations join as new sections.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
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
  void ProcessFinishedCommandBuffers() override { ++finished_polls; }
  u32 finished_polls = 0;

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

  // --- Presentation and screenshots: CPU swap images of 8-bit RGBA per window ---
  struct SwapImage {
    s32 width = 0, height = 0;
    std::vector<u8> rgba;
    u32 Pixel(s32 x, s32 y) const;  // 0xRRGGBBAA
  };
  void ClearSwapImage(bool padWindow) override;
  void PresentBlankFrame(bool) override { ++blank_presents; }
  // One line per present: "present <frame> centre <RRGGBBAA>" of the TV image.
  void PresentFrame(bool mainWindow, bool padWindow) override;
  // Hands the TV image (RGB) to SaveScreenshot while a screenshot is requested.
  void CaptureScreenshot(LatteTextureView* view, bool padWindow) override;
  // Copies the view's first level (8-bit RGBA texels), nearest-scaled, into the rectangle.
  void BlitToSwapImage(LatteTextureView* view, RendererOutputShader* shader, bool linearFilter, int x, int y, int width,
                       int height, bool padWindow, bool clearBackground) override;
  bool AcquireSwapImage(bool) override { return true; }
  void EndOverlay() override { ++overlays_ended; }
  void* CreateOverlayTextureRGB(const std::vector<u8>&, const int[2]) override { return nullptr; }
  void DeleteOverlayTexture(void*) override {}
  void ResetOverlayFonts() override {}
  struct Blit {
    LatteTextureView* view;
    RendererOutputShader* shader;
    bool linear;
    int x, y, width, height;
    bool padWindow, clear;
  };
  s32 window_size[2][2] = {{1280, 720}, {854, 480}};  // TV, GamePad
  SwapImage swap[2];
  std::vector<Blit> blits;
  std::vector<std::string> present_lines;
  bool print_presents = false;  // also to standard error
  u32 blank_presents = 0, overlays_ended = 0, captures = 0;

  // --- Buffer cache and stream-out ring on the CPU ---
  bool CreateCacheBuffer(u32 size) override;
  void UploadToCacheBuffer(const void* data, u32 offset, u32 size) override;
  void CopyWithinCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) override;
  void CopyStreamOutToCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) override;
  void BindVertexBuffers(std::span<const LatteVertexBufferBinding> entries) override;
  void SetUniformBuffer(u32 stage, u32 index, u32 offset) override;
  void SetStreamoutBuffer(u32 index, u32 ringOffset, u32 guestAddress, u32 size) override;
  void BeginStreamout() override;
  void ResetStreamoutBuffers() override;
  std::vector<u8> cache_buffer;
  std::vector<u8> streamout_ring;  // tests fill it as a shader would
  // "Upload off size", "Copy src dst size", "StreamOut src dst size", "SetStreamout n ring
  // address size", "BeginStreamout", "ResetStreamout", "Bind slot offset", "Uniform s i off".
  std::vector<std::string> buffer_lines;
  u32 bad_buffer_ranges = 0;
  // Guest ranges each draw retrieves from the buffer cache, as its vertex buffers would.
  std::vector<std::pair<u32, u32>> draw_buffer_ranges;
  std::vector<u32> retrieved_offsets;

  // --- Occlusion queries with scripted counts and readiness ---
  class Query : public LatteQueryObject {
   public:
    bool GetResult(u64& count) override;
    void Begin() override { begun = true; }
    void End() override { ended = true; }
    u64 count = 0;
    bool ready = true;
    bool begun = false, ended = false, released = false;
  };
  LatteQueryObject* CreateOcclusionQuery() override;
  void ReleaseOcclusionQuery(LatteQueryObject* query) override;
  void WaitForOcclusionQueries() override;
  std::deque<u64> scripted_counts;  // taken one per created query; 0 when empty
  bool queries_ready = true;        // readiness of new queries
  std::vector<std::unique_ptr<Query>> queries;
  u32 query_waits = 0, query_releases = 0;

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
