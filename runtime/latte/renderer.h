// The renderer interface: the GPU core, the overlays and the caches draw, upload and present
// only through `g_renderer`, whose one implementation is the Vulkan renderer. The operations
// of texture, buffer, draw, presentation, overlay and screenshot work join this interface
// with the code that implements them.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "base/types.h"
#include "platform/video_memory.h"

struct ImFontAtlas;
struct ImGuiContext;
class LatteTexture;
class LatteTextureView;
class LatteCachedFBO;
class LatteTextureReadbackInfo;
class TextureDecoder;

// A back-end shader made from GLSL text; it may still be compiling when created.
class RendererShader {
 public:
  virtual ~RendererShader();
  // Blocks until compilation has ended, successfully or not.
  virtual void WaitUntilReady() = 0;
};

// What the command processor tells the renderer about a draw of a sequence: whether it is the
// sequence's first (full) draw and what changed since the last draw.
struct LatteDrawSequenceState {
  u8 inSequence;
  u8 firstDraw;  // set when the sequence starts, cleared after each draw
  u32 changedVertexBuffers;
  u32 changedVertexUniformBuffers;
  u32 changedPixelUniformBuffers;
  u32 changedGeometryUniformBuffers;
  u8 vertexConstantsChanged;  // ALU constants at 0xC400 and up
  u8 pixelConstantsChanged;   // below 0xC400
};

// Host memory for converted indices, owned by the renderer: the write pointer (32-byte
// aligned) and the renderer's own allocation object. Empty: both null.
struct IndexAllocation {
  void* mem = nullptr;
  void* rendererInternal = nullptr;
};

class Renderer {
 public:
  virtual ~Renderer();

  // Once, on the GPU thread, before anything else. Base: the shared overlay font atlas and
  // the two overlay contexts (0 TV, 1 GamePad).
  virtual void Initialize();
  // The reverse of Initialize. Base: destroys both contexts and the atlas.
  virtual void Shutdown();
  // True while the GamePad window has a swapchain.
  virtual bool HasPadWindow() = 0;
  // Video memory in use and the budget in units of 1,000,000 bytes; both -1 and false when
  // the system gives no figures.
  virtual bool QueryVideoMemory(int& usedMB, int& budgetMB);
  // The renderer's own lines in the statistics overlay's ImGui window.
  virtual void AddDebugOverlayLines() = 0;
  // Submits recorded work when there is any; with waitIdle also waits for all of it.
  virtual void Flush(bool waitIdle) = 0;
  // The command processor ran out of guest commands: submit work somebody waits for.
  virtual void OnCommandProcessorIdle() = 0;
  virtual void NotifySurfaceSync(u32 coherencyControl, u32 size, u32 base);
  // Whether translated shaders write stream-out data to a storage buffer.
  virtual bool StreamOutUsesStorageBuffer();
  virtual void SetViewport(float x, float y, float width, float height, float nearZ, float farZ) = 0;
  virtual void SetScissor(int x, int y, int width, int height) = 0;
  // Render-target sets for the GPU core's current attachments (the key names them).
  virtual LatteCachedFBO* CreateCachedFBO(u64 key) = 0;
  virtual void DeleteCachedFBO(LatteCachedFBO* fbo) = 0;
  virtual void ActivateCachedFBO(LatteCachedFBO* fbo) = 0;
  // A host buffer of at least `size` bytes for decoded texels; kept until released.
  virtual u8* GetScratchBuffer(u32 size) = 0;
  virtual void ReleaseScratchBuffer() = 0;
  // The decoder into the host texture's layout; null when the format has none.
  virtual TextureDecoder* GetTextureDecoder(u32 latteFormat, bool isDepth, u32 dim, u32 width, u32 height) = 0;
  virtual void ClearTextureSliceToZero(LatteTexture* texture, u32 slice, u32 mip) = 0;
  virtual void UploadTextureSlice(LatteTexture* texture, u32 width, u32 height, u32 depth, const void* pixels,
                                  u32 slice, u32 mip, u32 byteCount) = 0;
  virtual void ClearTextureSliceColor(LatteTexture* texture, u32 slice, u32 mip, float r, float g, float b,
                                      float a) = 0;
  virtual void ClearTextureSliceDepth(LatteTexture* texture, u32 slice, u32 mip, bool clearDepth, bool clearStencil,
                                      float depth, u32 stencil) = 0;
  // Null when the back end cannot hold the surface; the caller then maps nothing.
  virtual LatteTexture* CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                                      u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle, u32 tileMode,
                                      bool isDepth) = 0;
  virtual void SetTextureUnit(LatteTextureView* view, u32 unit) = 0;
  virtual void CopyTexture(LatteTexture* source, u32 sourceMip, s32 sourceX, s32 sourceY, u32 sourceSlice,
                           LatteTexture* destination, u32 destinationMip, s32 destinationX, s32 destinationY,
                           u32 destinationSlice, s32 width, s32 height, u32 sliceCount) = 0;
  // Null when the view's format cannot be read back.
  virtual LatteTextureReadbackInfo* CreateTextureReadback(LatteTextureView* view) = 0;
  // Copies between colour and depth textures with a draw; sizes are the source's guest sizes.
  virtual void surfaceCopy_copySurfaceViaDrawcall(LatteTexture* source, u32 sourceMip, u32 sourceSlice,
                                                  LatteTexture* destination, u32 destinationMip,
                                                  u32 destinationSlice, s32 width, s32 height) = 0;
  // A back-end shader from GLSL (type 0 vertex, 1 fragment, 2 geometry); null when the back
  // end cannot make one. The caller owns the result.
  virtual RendererShader* CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source,
                                       bool isGameShader, bool isGfxPackShader) = 0;
  // Start of a run of draws with one GPU state.
  virtual void BeginDrawSequence() = 0;
  // One draw: base vertex and first instance (0xF3FC, 0xF3FD), instance count (0xA2A2), the
  // count, the index data's guest address (0: none) and index type (0xA29F; 0xFFFF: none).
  virtual void ExecuteDraw(u32 baseVertex, u32 baseInstance, u32 instanceCount, u32 count, u32 indexDataAddress,
                           u32 indexType, const LatteDrawSequenceState& state) = 0;
  virtual void EndDrawSequence() = 0;
  // Host-visible memory for converted indices, 32-byte aligned.
  virtual IndexAllocation ReserveIndexSpace(u32 size) = 0;
  virtual void ReleaseIndexSpace(const IndexAllocation& allocation) = 0;
  // Makes written index data visible to the GPU.
  virtual void FlushIndexSpace(const IndexAllocation& allocation) = 0;
  // Polls the GPU's progress and releases what finished work held.
  virtual void ProcessFinishedCommandBuffers() = 0;

  s32 apiType = 0;  // 1: the Vulkan renderer
  s32 vendor = 0;   // 0 other, 1 AMD, 2 Intel, 3 NVIDIA, 4 Apple, 5 Mesa
  std::string deviceName;
  ImFontAtlas* fontAtlas = nullptr;
  ImGuiContext* imguiContexts[2] = {nullptr, nullptr};
  std::unique_ptr<ks::platform::VideoMemoryAdapter> dxgiAdapter;
};

// Draws executed by the renderer; GPU thread writes, any thread reads.
extern std::atomic<u32> g_draw_calls;

// Set once at start-up on the main thread and never replaced while the process runs.
extern Renderer* g_renderer;

// Bytes to the overlay's decimal megabytes: 4,294,967,296 bytes are 4294.
inline int VideoMemoryMB(u64 bytes) { return static_cast<int>(bytes / 1000000); }
