// The Vulkan implementation of the renderer: instance, GPU choice and device with its queues,
// the fixed objects that live as long as the renderer, the ring of 128 command buffers with
// their fences and semaphores, and the window's swapchain slots. Constructed once on the
// main thread; afterwards only the GPU thread records and submits.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/window_state.h"
#include "latte/renderer.h"
#include "vulkan/device_features.h"
#include "vulkan/loader.h"
#include "vulkan/memory_manager.h"
#include "vulkan/swapchain.h"
#include "vulkan/vkr_objects.h"

#include <absl/container/flat_hash_map.h>

class CachedFBOVk;
class PipelineInfo;
struct DrawDescriptorSet;
struct DescriptorSetInputs;
class LatteTextureVk;
struct LatteVertexFetch;
struct LatteTranslatedShader;
class VKRObjectTextureView;

// Queue family indices; -1 when not found.
struct QueueFamilyIndices {
  s32 graphicsFamily = -1;
  s32 presentFamily = -1;
  bool IsComplete() const { return graphicsFamily >= 0 && presentFamily >= 0; }
};

// What the device choice learns of one GPU, in the order it asks.
struct PhysicalDeviceFacts {
  std::vector<VkQueueFamilyProperties> queueFamilies;
  std::vector<bool> presentSupport;  // per family, for the window's surface
  u32 apiVersion = 0;
  std::vector<std::string> extensions;
  size_t surfaceFormatCount = 0;
  size_t presentModeCount = 0;
};

// Thrown when the overlay's render pass cannot be made.
class VkException : public std::runtime_error {
 public:
  VkException(VkResult result, const std::string& message) : std::runtime_error(message), result(result) {}
  VkResult result;
};

class VulkanRenderer final : public Renderer {
 public:
  static constexpr u32 kCommandBufferCount = 128;
  static constexpr u32 kUniformRingSize = 16 * 1024 * 1024;
  static constexpr u32 kReadbackBufferSize = 32 * 1024 * 1024;
  static constexpr u32 kStreamoutRingSize = 8 * 1024 * 1024;
  static constexpr u32 kQueryResultBufferSize = 8192;

  // Needs the main window and an initialised loader; throws std::runtime_error.
  VulkanRenderer();
  ~VulkanRenderer() override;
  // The installed renderer when it is this kind; null otherwise.
  static VulkanRenderer* Current();

  // Renderer
  void Initialize() override;
  void Shutdown() override;
  bool HasPadWindow() override;
  void Flush(bool waitIdle) override;
  void OnCommandProcessorIdle() override;
  bool StreamOutUsesStorageBuffer() override;
  void SetViewport(float x, float y, float width, float height, float nearZ, float farZ) override;
  void SetScissor(int x, int y, int width, int height) override;
  LatteCachedFBO* CreateCachedFBO(u64 key) override;
  void DeleteCachedFBO(LatteCachedFBO* fbo) override;
  void ActivateCachedFBO(LatteCachedFBO* fbo) override;
  u8* GetScratchBuffer(u32 size) override;
  void ReleaseScratchBuffer() override;
  TextureDecoder* GetTextureDecoder(u32 latteFormat, bool isDepth, u32 dim, u32 width, u32 height) override;
  void ClearTextureSliceToZero(LatteTexture* texture, u32 slice, u32 mip) override;
  void UploadTextureSlice(LatteTexture* texture, u32 width, u32 height, u32 depth, const void* pixels, u32 slice,
                          u32 mip, u32 byteCount) override;
  void ClearTextureSliceColor(LatteTexture* texture, u32 slice, u32 mip, float r, float g, float b, float a) override;
  void ClearTextureSliceDepth(LatteTexture* texture, u32 slice, u32 mip, bool clearDepth, bool clearStencil,
                              float depth, u32 stencil) override;
  LatteTexture* CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width, u32 height,
                              u32 depth, u32 pitch, u32 mipLevels, u32 swizzle, u32 tileMode, bool isDepth) override;
  void SetTextureUnit(LatteTextureView* view, u32 unit) override;
  void CopyTexture(LatteTexture* source, u32 sourceMip, s32 sourceX, s32 sourceY, u32 sourceSlice,
                   LatteTexture* destination, u32 destinationMip, s32 destinationX, s32 destinationY,
                   u32 destinationSlice, s32 width, s32 height, u32 sliceCount) override;
  LatteTextureReadbackInfo* CreateTextureReadback(LatteTextureView* view) override;
  void surfaceCopy_copySurfaceViaDrawcall(LatteTexture* source, u32 sourceMip, u32 sourceSlice,
                                          LatteTexture* destination, u32 destinationMip, u32 destinationSlice,
                                          s32 width, s32 height) override;
  void ProcessFinishedCommandBuffers() override;
  RendererShader* CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source, bool isGameShader,
                               bool isGfxPackShader) override;
  void BeginDrawSequence() override;
  void ExecuteDraw(u32 baseVertex, u32 baseInstance, u32 instanceCount, u32 count, u32 indexDataAddress, u32 indexType,
                   const LatteDrawSequenceState& state) override;
  void EndDrawSequence() override;
  IndexAllocation ReserveIndexSpace(u32 size) override;
  void ReleaseIndexSpace(const IndexAllocation& allocation) override;
  void FlushIndexSpace(const IndexAllocation& allocation) override;
  void AddDebugOverlayLines() override;

  // Presentation, overlay, screenshot, buffer-cache and stream-out slots; the query slots
  // keep interim bodies (frame_interim.cpp) until the query pool takes them over.
  void ClearSwapImage(bool padWindow) override;
  void CaptureScreenshot(LatteTextureView* view, bool padWindow) override;
  void PresentBlankFrame(bool mainWindow) override;
  void PresentFrame(bool mainWindow, bool padWindow) override;
  void BlitToSwapImage(LatteTextureView* view, RendererOutputShader* shader, bool linearFilter, int x, int y, int width,
                       int height, bool padWindow, bool clearBackground) override;
  bool AcquireSwapImage(bool mainWindow) override;
  bool BeginOverlay(bool mainWindow) override;
  void EndOverlay() override;
  void* CreateOverlayTextureRGB(const std::vector<u8>& rgb, const int size[2]) override;
  void DeleteOverlayTexture(void* texture) override;
  void ResetOverlayFonts() override;
  bool CreateCacheBuffer(u32 size) override;
  void UploadToCacheBuffer(const void* data, u32 offset, u32 size) override;
  void CopyWithinCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) override;
  void CopyStreamOutToCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) override;
  void BindVertexBuffers(std::span<const LatteVertexBufferBinding> entries) override;
  void SetUniformBuffer(u32 stage, u32 index, u32 offset) override;
  void SetStreamoutBuffer(u32 index, u32 ringOffset, u32 guestAddress, u32 size) override;
  void BeginStreamout() override;
  void ResetStreamoutBuffers() override;
  LatteQueryObject* CreateOcclusionQuery() override;
  void ReleaseOcclusionQuery(LatteQueryObject* query) override;
  void WaitForOcclusionQueries() override;

  // Replaces the window's swapchain object with a new one of that size and creates it.
  void CreateSwapchainFor(s32 width, s32 height, bool mainWindow);
  SwapchainInfo* GetSwapchain(bool mainWindow);
  bool IsSwapchainValid(bool mainWindow);
  // Recreates the swapchain when the window's size or the present-mode setting changed or
  // the swapchain asked for it; false when that failed.
  bool CheckSwapchain(bool mainWindow);
  void RecreateSwapchain(bool mainWindow, bool skipCreate);
  VkSurfaceKHR CreateSurfaceForWindow(VkInstance instance, const ks::window::NativeWindowHandle& window);
  QueueFamilyIndices FindQueueFamilies(VkSurfaceKHR surface, VkPhysicalDevice device);

  // Command buffers (ids count submissions; an id has finished when it is below the count).
  void SubmitCommandBuffer(VkSemaphore signalSemaphore = VK_NULL_HANDLE,
                           VkSemaphore waitSemaphore = VK_NULL_HANDLE);
  u64 GetCurrentCommandBufferId() const { return currentCommandBufferId.load(std::memory_order_relaxed); }
  bool HasCommandBufferFinished(u64 id) const {
    return id < finishedCommandBufferCount.load(std::memory_order_relaxed);
  }
  void WaitCommandBufferFinished(u64 id);
  void WaitForOldestCommandBuffer();
  u32 RequestEarlySubmit();
  void RequestSubmitOnIdle() { commandsPending = true; }
  VkCommandBuffer GetCurrentCommandBuffer() const { return currentCommandBuffer; }

  // Logs the two lines and throws std::runtime_error with the message.
  [[noreturn]] static void UnrecoverableError(const std::string& message);

  // Pure parts of the device choice, for the construction and its tests.
  static QueueFamilyIndices PickQueueFamilies(std::span<const VkQueueFamilyProperties> families,
                                              const std::function<bool(u32)>& supportsPresent);
  static bool ApiVersionUsable(u32 apiVersion);
  // Sets the feature record's presence flags from the list; true when both required
  // extensions are there.
  static bool CheckDeviceExtensionList(std::span<const std::string> extensions,
                                       VulkanDeviceFeatures& features);
  static bool IsDeviceSuitable(const PhysicalDeviceFacts& facts);
  static std::optional<size_t> ChoosePhysicalDevice(std::span<const PhysicalDeviceFacts> devices);
  // The driver-info text read as an integer: "0x" hexadecimal, else decimal; 0 when none.
  static s32 ParseDriverVersion(const std::string& text);

  // Renderer objects that recorded work may still use (vkr_objects.h): destroyed at once
  // when unreferenced and their last command buffer has finished, else queued until then.
  void releaseDestructibleObject(VKRDestructibleObject* object);
  void markUsedByCurrentCommandBuffer(VKRDestructibleObject* object) { object->lastUseId = GetCurrentCommandBufferId(); }
  void processDestructionQueue();
  size_t DestructionQueueSize();
  void DrainDestructionQueue();
  // The debug overlay's lines: text, and the text of its second column where it has one.
  std::vector<std::pair<std::string, std::string>> DebugOverlayLines();
  std::vector<VKRDestructibleObject*> destructionQueue;
  std::atomic<u8> destructionQueueLock{0};

  // The driver's pipeline cache, seeded from the file an earlier run saved; the
  // "vkDriverPlCache" thread writes it back a while after new pipelines appear.
  void LoadDriverPipelineCache();
  void RequestDriverPipelineCacheSave();
  void StopDriverPipelineCacheSaver();
  static std::filesystem::path DriverPipelineCacheFolder();
  static std::filesystem::path DriverPipelineCacheFile();
  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  std::shared_mutex pipelineCacheLock;  // shared around every pipeline creation
  struct {
    std::mutex mutex;
    std::condition_variable wake;
    u64 count = 0;
  } pipelineCacheSaveSemaphore;
  std::atomic<bool> pipelineCacheSaverStop{false};
  std::thread pipelineCacheSaver;
  // Sixty of these before each save; tests shorten it.
  std::chrono::milliseconds pipelineCacheSaveStep{250};
  std::atomic<u32> pipelineCacheSaves{0};        // files written, for tests
  std::atomic<u32> pipelineCacheSaverCycles{0};  // requests handled (saved or not), for tests
  // Tests stand in other cache creation and data here (lavapipe's data never grows).
  PFN_vkCreatePipelineCache createPipelineCacheHook = nullptr;
  PFN_vkGetPipelineCacheData pipelineCacheDataHook = nullptr;

  std::unique_ptr<VkMemoryManager> memoryManager;
  enum : u32 { kFormatD24S8, kFormatR4G4, kFormatR5G6B5, kFormatR4G4B4A4, kFormatA1R5G5B5 };
  bool formatSupport[5] = {};  // D24S8, R4G4, R5G6B5, R4G4B4A4, A1R5G5B5

  // The texture format table's answer for one Latte format code.
  struct FormatInfo {
    VkFormat vkFormat = VK_FORMAT_UNDEFINED;
    u32 aspect = 0;  // 1 colour, 2 depth, 6 depth and stencil
    // The image does not hold the guest's texel layout; such textures are never read back.
    bool hostLayoutDiffers = false;
    TextureDecoder* decoder = nullptr;  // null: the texture is cleared instead of loaded
    u32 width = 0, height = 0;
  };
  void GetFormatInfo(u32 latteFormat, bool isDepth, u32 width, u32 height, FormatInfo& out) const;
  // The table over given device support flags (indexed as formatSupport).
  static void LookupFormat(const bool support[5], u32 latteFormat, bool isDepth, u32 width, u32 height,
                           FormatInfo& out);
  // The optimal-tiling features of a format, asked of the device once per format.
  VkFormatFeatureFlags FormatFeatures(VkFormat format);

  // Presentation. Only the TV window ever has a swapchain; GamePad operations find none.
  bool EnsureSwapImage(bool mainWindow);
  void PresentWindow(bool mainWindow);
  // Clears the acquired image to black and marks it drawn.
  void ClearAcquiredImage(SwapchainInfo* swapchain);
  // neutral: the parameters leave the filtered colour unchanged, so the renderer's own copy
  // shader may draw with its variant that skips the picture options.
  VkPipeline GetOutputPipeline(VkDescriptorSetLayout layout, bool padWindow, RendererOutputShader* shader,
                               bool neutral = false);
  static bool OutputParametersNeutral(const u8 (&block)[60]);
  VkDescriptorSet GetBlitDescriptorSet(VkDescriptorSetLayout layout, LatteTextureView* view, bool linearFilter);
  // Copies the bytes into the uniform ring and gives their offset.
  u32 UploadUniformData(const void* data, u32 size);
  // The 60-byte parameter block of the output shaders for a view drawn at that size.
  static void FillOutputParameters(u8 (&block)[60], LatteTextureView* view, int width, int height, bool padWindow);
  struct OutputShaderModules {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
  };
  // The modules an output shader draws with; a shader never registered (or null) draws with
  // the renderer's own copy shader.
  void SetOutputShaderModules(RendererOutputShader* shader, OutputShaderModules modules);
  OutputShaderModules OutputModulesOf(RendererOutputShader* shader);
  void EnsureBuiltinOutputModules();
  // Before an output shader is deleted: its pipelines go (after the device is idle).
  void ForgetOutputShader(RendererOutputShader* shader);
  // A destroyed view's blit sets go with it, so no set ever serves another view.
  void ForgetBlitDescriptorSets(VKRObjectTextureView* view);
  void DestroyPresentationObjects();
  std::unordered_map<RendererOutputShader*, OutputShaderModules> outputShaderModules;
  OutputShaderModules builtinOutputModules;
  VkShaderModule builtinNeutralFragment = VK_NULL_HANDLE;
  std::map<std::tuple<VkShaderModule, VkShaderModule, bool>, VkPipeline> outputPipelines;
  VkPipelineLayout blitPipelineLayout = VK_NULL_HANDLE;
  std::map<std::pair<VKRObjectTextureView*, VkSampler>, VkDescriptorSet> blitDescriptorSets;
  // The command buffer the previous present submitted (either window).
  std::optional<u64> lastPresentCommandBuffer;
  // The pipeline bound in the current command buffer; null makes the next draw bind its own.
  VkPipeline boundPipeline = VK_NULL_HANDLE;

  // Overlay drawing.
  void CreateImguiRenderPass();
  // Destroys the font texture and the back end's objects; the next CreateImguiRenderPass
  // starts it again.
  void ShutdownOverlayBackend();
  void* CreateOverlayTextureRGBA(const std::vector<u8>& rgba, const int size[2]);
  // Width x height RGBA pixels from packed RGB: opaque where the input has pixels, transparent
  // black after them, and the input cut at width x height.
  static std::vector<u8> OverlayRGBToRGBA(const std::vector<u8>& rgb, int width, int height);
  VkRenderPass imguiRenderPass = VK_NULL_HANDLE;
  bool overlayBackendUp = false;  // down while the TV swapchain could not be made
  bool overlayFrameOpen = false;
  bool overlayFrameMainWindow = true;

  // Screenshots.
  // After transfer reads before transfer writes (false) or after writes before reads (true).
  void ImageBarrier(VkImage image, const VkImageSubresourceRange& range, VkImageLayout from, VkImageLayout to,
                    bool afterWrites);
  // To transfer read (true) or back from it (false); tracks the texture's layouts.
  void TextureBarrier(LatteTexture* texture, u32 aspect, u32 mip, u32 firstLayer, u32 layerCount, VkImageLayout to,
                      bool toTransferRead);
  // True while the capture in progress is a frame for the video recorder.
  static inline bool screenshotRecordFrame = false;

  // Texture views number themselves from 1, never twice in the renderer's life; GPU thread only.
  u64 NextTextureViewId() { return ++textureViewIdCounter; }
  u64 textureViewIdCounter = 0;

  // The buffer behind the buffer cache; draws bind ranges of it. Made 64 KiB longer than
  // asked, since uniform-buffer descriptors span 65,536 bytes from any offset inside the heap.
  static constexpr u32 kCacheBufferSlack = 0x10000;
  struct {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    u32 size = 0;  // what the buffer cache asked for
  } cacheBuffer;
  u32 cacheBufferBase = 0;
  std::array<u32, 16> boundVertexBufferOffsets{};  // all-ones: none in this command buffer
  u32 uniformBufferOffsets[3][16] = {};
  struct StreamoutBuffer {
    bool enabled = false;
    u32 ringOffset = 0;
  };
  std::array<StreamoutBuffer, 4> streamoutBuffers{};

  // Texture transfers. Every operation ends the open render pass first and leaves what it
  // touched in the texture's resting layout.
  static constexpr u32 kTextureUnitCount = 96;  // three stages of 32 units
  // Readback placements end at or before this offset (the buffer less one alignment step).
  static constexpr u32 kReadbackPlacementLimit = kReadbackBufferSize - 256;
  void ClearColorImage(VkImage image, u32 layer, u32 mip, const VkClearColorValue& color, VkImageLayout oldLayout,
                       VkImageLayout newLayout);
  void ClearTextureSlice(LatteTexture* texture, u32 slice, u32 mip, const VkClearColorValue& color,
                         VkImageLayout finalLayout);
  void CreateNullTextures();
  void DestroyNullTextures();
  // Ends the render pass (or dynamic rendering) the draw path left open, if any.
  void EndActiveRenderPass();
  struct NullTexture {
    VkImage image = VK_NULL_HANDLE;
    TextureMemoryAllocation* allocation = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
  };
  NullTexture nullTexture1D, nullTexture2D;
  std::array<LatteTextureView*, kTextureUnitCount> textureUnits{};
  // The set whose render pass the draw path has open; null when none is.
  CachedFBOVk* renderPassFbo = nullptr;
  bool dynamicRenderingActive = false;
  // Readback placements: the running offset and the ranges of jobs not yet deleted.
  struct ReadbackPlacement {
    const void* job;
    u32 offset, size;
  };
  u32 readbackBufferOffset = 0;
  std::vector<ReadbackPlacement> readbackPlacements;
  void ForgetReadbackPlacement(const void* job);
  // Set once the compressed-clear warning was logged (once per process).
  static inline std::atomic<bool> compressedClearWarned{false};
  // The render-target set draws go to; cleared when that set is deleted.
  CachedFBOVk* activeFbo = nullptr;
  // The command buffer being recorded holds readback copies (cleared at its submission).
  void MarkReadbackPending() { readbackPending = true; }
  bool readbackPending = false;

  // The draw pipeline registry: vertex shader base hash, then pipeline state hash, then a chain
  // of the records whose hashes are those. The registry does not own the records; each
  // removes itself when destroyed. GPU thread only.
  static u64 CalcVertexLayoutHash(const LatteVertexFetch* fetch, const u32* registers);
  static u64 CalcPipelineStateHash(u64 vertexLayoutHash, const LatteTranslatedShader* vertexShader,
                                   const LatteTranslatedShader* geometryShader,
                                   const LatteTranslatedShader* pixelShader, u64 renderPassHash,
                                   const u32* registers);
  // A record keeps the exact inputs the compiler built it from (`PipelineInputs`); a lookup
  // serves it only where the live ones are the same. This checks the vertex layout's part.
  static bool VertexLayoutMatches(const PipelineInfo* info, const LatteVertexFetch* fetch, const u32* registers);
  PipelineInfo* FindPipelineInfo();
  PipelineInfo* CreatePipelineInfo(u32 vertexCount);
  PipelineInfo* GetOrCreatePipelineInfo(u32 vertexCount);
  bool MayCompilePipelineAsync(u32 vertexCount);
  void RemovePipelineInfo(PipelineInfo* info);
  // Drops the draw path's wait bookkeeping of a record being destroyed.
  void ForgetPipelineWait(PipelineInfo* info);
  absl::flat_hash_map<u64, absl::flat_hash_map<u64, PipelineInfo*>> pipelineRegistry;

  // The draw path: uniforms and buffers, descriptor sets, render passes and the draws.
  struct DrawPathCounters {
    u64 pipelineLookups = 0, descriptorSetHits = 0, descriptorSetsCreated = 0, uniformUploads = 0;
    u64 barriers = 0, renderPasses = 0, draws = 0, drawsWithoutPipeline = 0;
  } drawStats;
  static constexpr u32 kUniformBufferRange = 65536;
  // The inputs of the stage's set as the registers and bound views hold them now, and their hash.
  void GatherDescriptorSetInputs(const LatteTranslatedShader* shader, DescriptorSetInputs& out);
  u64 CalcDescriptorSetKey(const LatteTranslatedShader* shader);
  DrawDescriptorSet* GetDescriptorSet(PipelineInfo* info, const LatteTranslatedShader* shader);
  void GetDrawDescriptorSets(PipelineInfo* info);
  // UploadUniformData for a stage's block, counted in drawStats.
  u32 UploadStageBlock(const void* data, u32 size);
  void UploadStageUniforms(u32 stage, const LatteTranslatedShader* shader, u8* block);
  void UpdateStageUniforms(u32 stage, const LatteTranslatedShader* shader, u8& dirty, u8* block,
                           bool registersChanged, u32 changedBuffers);
  u32 GetDynamicOffsets(u32 stage, u32* out, const PipelineInfo* info) const;
  void BindVertexAndUniformBuffers(u32 highestVertex, u32 firstInstance, u32 instanceCount, u32 vertexMask,
                                   u32 vsMask, u32 psMask, u32 gsMask, u8& dirty, bool incremental);
  // Vertex and uniform buffers are ranges of this buffer (null until the buffer cache made it).
  VkBuffer BufferCacheBuffer() const { return cacheBuffer.buffer; }
  void PrepareRenderPass();
  void EndRenderPass();
  void BarrierSampledTextures(bool feedback);
  void BarrierAttachments(CachedFBOVk* fbo);
  void NotifySurfaceSync(u32 coherencyControl, u32 size, u32 base) override;
  void DrawFull(u32 baseVertex, u32 baseInstance, u32 instanceCount, u32 count, u32 indexData, u32 indexType);
  void DrawFast(u32 baseVertex, u32 baseInstance, u32 instanceCount, u32 count, u32 indexData, u32 indexType,
                const LatteDrawSequenceState& state);
  bool WaitForPipeline(PipelineInfo* info);
  void CountSkippedDraws(bool skip);
  void SetBlendConstants();
  void SetDepthBias(bool force);
  void BindDrawIndices(u32 indexData, u32 indexType, u32 count, u32& highestIndex, u32& renderType,
                       u32& indexCount);
  void RecordDraw(PipelineInfo* info, bool bindVertexSet, bool bindPixelSet, u32 baseVertex, u32 baseInstance,
                  u32 instanceCount, u32 count, u32 renderType, u32 indexCount);
  static s32 samplerSettingChanges();
  static s32 textureFilterSetting();
  static s32 anisotropyLevelSetting();
  void DrawSpecialState5();
  // Special states 8 (a clear) and 5 replace the draw; true when one of them did.
  bool DrawReplacedBySpecialState();
  // Occlusion queries (objects are reused, never freed before the renderer).
  void EndRunningQuerySegments();
  void BeginRunningQuerySegments();
  void InvalidateQueryResults();
  void DestroyQueries();
  VkQueryPool queryPool = VK_NULL_HANDLE;
  std::vector<LatteQueryObject*> allQueries, freeQueries, activeQueries;
  u64 lastQueryCommandBuffer = 0;
  // Surface copies through a draw: one pipeline per destination format and direction,
  // framebuffers per destination and descriptor sets per source subresource.
  struct SurfaceCopyState;
  SurfaceCopyState* surfaceCopy = nullptr;
  struct SurfaceCopyPipeline* SurfaceCopy_GetPipeline(LatteTextureVk* source, LatteTextureVk* destination);
  VKRObjectTextureView* SurfaceCopy_CreateImageView(LatteTextureVk* texture, u32 mip, u32 slice);
  void SurfaceCopy_ForgetTexture(LatteTextureVk* texture);
  void SurfaceCopy_ReleaseAll();
  DrawDescriptorSet* drawSets[3] = {};
  PipelineInfo* currentPipelineInfo = nullptr;
  struct {
    u32 type = 0xFFFFFFFF;
    VkBuffer buffer = VK_NULL_HANDLE;
    u32 offset = 0;
  } indexBinding;
  u32 depthBiasState[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  u32 stageUniformOffsets[3] = {};
  u32 drawVertexCount = 0;
  u32 trackedHighestVertex = 0, trackedHighestInstance = 0;
  CachedFBOVk* activePassFbo = nullptr;
  u64 barrierCounter = 0;
  u32 feedbackAspects = 0;
  bool feedbackEarly = false;
  u32 feedbackLoopState = 0xFFFFFFFF;
  bool setsJustFetched = false;
  bool surfaceSyncPending = false;
  // Pipeline-wait bookkeeping (milliseconds) and the skip statistics.
  absl::flat_hash_map<const PipelineInfo*, double> pipelineWaits;
  double frameWaitTotal = 0;
  u32 frameWaitFrame = 0xFFFFFFFF;
  bool waitFrameSeen = false;
  // Tests set the wait budget (ms; negative: the environment and settings decide).
  double pipelineWaitBudgetOverride = -1;

  VkCommandBuffer currentCommandBuffer = VK_NULL_HANDLE;
  VkViewport currentViewport{0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f};
  VkRect2D currentScissor{{0, 0}, {4, 4}};
  std::unique_ptr<SwapchainInfo> tvSwapchain;
  std::unique_ptr<SwapchainInfo> padSwapchain;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  VulkanDeviceFeatures features;
  VkDescriptorSetLayout swapchainDescriptorSetLayout = VK_NULL_HANDLE;
  VkQueue graphicsQueue = VK_NULL_HANDLE;
  VkQueue presentQueue = VK_NULL_HANDLE;
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  u32 graphicsQueueFamily = 0;
  u32 presentQueueFamily = 0;
  VkCommandPool commandPool = VK_NULL_HANDLE;

  struct UniformRing {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    bool coherent = false;
    u8* mapped = nullptr;
    u32 writeOffset = 0;
    u32 freeOffset = 0;
  } uniformRing;
  struct {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  } streamoutRingBuffer;
  struct {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    u8* mapped = nullptr;
  } readbackBuffer;
  struct {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    u8* mapped = nullptr;
    std::vector<u16> freeIndices;
  } queryResultBuffer;

  // The command-buffer ring.
  u32 currentCommandBufferSlot = 0;
  u32 oldestCommandBufferSlot = 0;
  std::array<u64, kCommandBufferCount> uniformRingPositions{};
  std::array<VkFence, kCommandBufferCount> commandBufferFences{};
  std::array<VkCommandBuffer, kCommandBufferCount> commandBuffers{};
  std::array<VkSemaphore, kCommandBufferCount> commandBufferSemaphores{};
  std::atomic<u64> currentCommandBufferId{0};
  std::atomic<u64> finishedCommandBufferCount{0};
  u32 drawsInCommandBuffer = 0;
  bool skipDrawSequence = false;  // the sequence's shaders failed
  u32 drawSubmitThreshold = 0;
  bool commandsPending = false;

 private:
  static void ForgetCurrent(VulkanRenderer* r);
  void CheckInstanceExtensions(std::vector<const char*>& enabled);
  void CreateInstance();
  void PickPhysicalDevice(VkSurfaceKHR surface, u32 gpuCount);
  void CreateLogicalDevice(VkSurfaceKHR surface);
  bool CheckDeviceExtensions(VkPhysicalDevice device, VulkanDeviceFeatures& record);
  bool IsDeviceSuitable(VkSurfaceKHR surface, VkPhysicalDevice device);
  void QueryGpuInfo();
  void QueryDeviceFeatures();
  void LogDeviceMemoryInfo();
  void CheckFormatSupport();
  void CreateCommandPool();
  void CreateCommandBuffers();
  void CreateDescriptorPool();
  void CreateSwapchainDescriptorSetLayout();
  void CreateFixedBuffers();
  void BeginFirstCommandBuffer();
  void BeginCommandBufferRecording();
  void ResetBindingCaches();
  void DestroyDevice();
  void DriverPipelineCacheSaver(u64 lastSavedSize);

  std::vector<std::string> instanceExtensionNames;
  std::unordered_map<u32, VkFormatFeatureFlags> formatFeatures;
};
