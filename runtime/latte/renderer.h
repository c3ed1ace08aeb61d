// The renderer interface: the GPU core, the overlays and the caches draw, upload and present
// only through `g_renderer`, whose one implementation is the Vulkan renderer. The operations
// of texture, buffer, draw, presentation, overlay and screenshot work join this interface
// with the code that implements them.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/video_memory.h"

struct ImFontAtlas;
struct ImGuiContext;
class LatteTexture;
class LatteTextureView;
class LatteCachedFBO;
class LatteTextureReadbackInfo;
class TextureDecoder;
class RendererOutputShader;

// The GPU core's view of a renderer occlusion query. The core stores the sequences and the
// ended flag before it calls Begin and End.
class LatteQueryObject {
 public:
  virtual ~LatteQueryObject() = default;
  // True with the sample count once the result is available.
  virtual bool GetResult(u64& count) = 0;
  virtual void Begin() = 0;
  virtual void End() = 0;

  bool queryEnded = false;
  u64 beginSequence = 0;
  u64 endSequence = 0;
};

// One vertex buffer of a draw: a range of the cache buffer.
struct LatteVertexBufferBinding {
  u8 slot;
  u16 stride;
  u32 offset;
  u32 size;
};

// What a screenshot callback receives: RGB bytes, rows top to bottom; it may return a text
// to show as a notification.
using ScreenshotCallback =
    std::function<std::optional<std::string>(const std::vector<u8>& rgb, s32 width, s32 height, bool mainWindow)>;

// A back-end shader made from GLSL text; it may still be compiling when created.
class RendererShader {
 public:
  virtual ~RendererShader();
  // Compiles on the calling thread unless a worker already has it; done when it returns.
  virtual void CompileImmediately() = 0;
  // Compilation has ended, successfully or not.
  virtual bool IsReady() = 0;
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
  // Clears the window's acquired image to black; nothing without one.
  virtual void ClearSwapImage(bool padWindow) = 0;
  // Acquires an image of that window and presents that window only.
  virtual void PresentBlankFrame(bool mainWindow) = 0;
  // Submits the recorded work and presents the acquired image of each named window.
  virtual void PresentFrame(bool mainWindow, bool padWindow) = 0;
  // Captures the frame just drawn when a screenshot is pending. Base: nothing.
  virtual void CaptureScreenshot(LatteTextureView* view, bool padWindow);
  // Draws the view into the window's acquired image inside the rectangle; clears the rest
  // first when asked.
  virtual void BlitToSwapImage(LatteTextureView* view, RendererOutputShader* shader, bool linearFilter, int x, int y,
                               int width, int height, bool padWindow, bool clearBackground) = 0;
  // Acquires the window's next image, cleared to black; false when none can be had.
  virtual bool AcquireSwapImage(bool mainWindow) = 0;
  // The renderer's own lines in the statistics overlay's ImGui window.
  virtual void AddDebugOverlayLines() = 0;
  // Submits recorded work when there is any; with waitIdle also waits for all of it.
  virtual void Flush(bool waitIdle) = 0;
  // The command processor ran out of guest commands: submit work somebody waits for.
  virtual void OnCommandProcessorIdle() = 0;
  virtual void NotifySurfaceSync(u32 coherencyControl, u32 size, u32 base);
  // Starts an overlay frame for that window; false when it has no size. Base: the window's
  // context, its display size and the pending font sizes.
  virtual bool BeginOverlay(bool mainWindow);
  // Renders the overlay frame begun by BeginOverlay.
  virtual void EndOverlay() = 0;
  // An overlay texture from tightly packed RGB pixels; null when it cannot be made.
  virtual void* CreateOverlayTextureRGB(const std::vector<u8>& rgb, const int size[2]) = 0;
  virtual void DeleteOverlayTexture(void* texture) = 0;
  // The next overlay frame rebuilds the font texture.
  virtual void ResetOverlayFonts() = 0;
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
  // The GPU buffer behind the buffer cache; false when it cannot be made.
  virtual bool CreateCacheBuffer(u32 size) = 0;
  virtual void UploadToCacheBuffer(const void* data, u32 offset, u32 size) = 0;
  virtual void CopyWithinCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) = 0;
  virtual void CopyStreamOutToCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) = 0;
  virtual void BindVertexBuffers(std::span<const LatteVertexBufferBinding> entries) = 0;
  virtual void SetUniformBuffer(u32 stage, u32 index, u32 offset) = 0;
  // A back-end shader from GLSL (type 0 vertex, 1 fragment, 2 geometry); null when the back
  // end cannot make one. The caller owns the result.
  virtual RendererShader* CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source,
                                       bool isGameShader, bool isGfxPackShader) = 0;
  // Stream-out buffer 0..3 of the next draw: a slice of the stream-out ring.
  virtual void SetStreamoutBuffer(u32 index, u32 ringOffset, u32 guestAddress, u32 size) = 0;
  virtual void BeginStreamout() = 0;
  virtual void ResetStreamoutBuffers() = 0;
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
  // A query object from the free list or a new one; null when queries are unavailable.
  virtual LatteQueryObject* CreateOcclusionQuery() = 0;
  virtual void ReleaseOcclusionQuery(LatteQueryObject* query) = 0;
  // Waits until the work holding the latest ended queries has finished.
  virtual void WaitForOcclusionQueries() = 0;
  // Polls the GPU's progress and releases what finished work held.
  virtual void ProcessFinishedCommandBuffers() = 0;

  // Any thread: the next capture hands its pixels to the callback (a pending one is replaced).
  void RequestScreenshot(ScreenshotCallback callback);
  // GPU thread, from the capture: runs the pending callback on a detached worker.
  void SaveScreenshot(const std::vector<u8>& rgb, s32 width, s32 height, bool mainWindow);

  // Guarded by screenshotMutex: requests come from other threads, the capture from the GPU
  // thread.
  std::mutex screenshotMutex;
  bool screenshotRequested = false;
  ScreenshotCallback screenshotCallback;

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

// An 8-bit sRGB component as an 8-bit linear one.
u8 SRGBComponentToLinear8(u8 value);

// Bytes to the overlay's decimal megabytes: 4,294,967,296 bytes are 4294.
inline int VideoMemoryMB(u64 bytes) { return static_cast<int>(bytes / 1000000); }
