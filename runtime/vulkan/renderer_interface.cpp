// The renderer operations with small bodies and the window's swapchain slots.
#include "host/lib_support.h"
#include "settings/apply_settings.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/shader_vk.h"
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::Initialize() {
  Renderer::Initialize();
  BeginFirstCommandBuffer();
  LoadDriverPipelineCache();
  CreateImguiRenderPass();
  CreateNullTextures();
}

// The order matters: recorded work is submitted and the device drained before anything is
// destroyed, and the compiler threads are joined before the base class shuts down, so none of them
// still builds objects by then.
void VulkanRenderer::Shutdown() {
  SubmitCommandBuffer();
  vkDeviceWaitIdle(device);
  RendererShaderVk::StopCompilerThreads();
  PipelineCompiler::StopCompilerThreads();
  ResetOverlayFonts();
  Renderer::Shutdown();
  if (imguiRenderPass) vkDestroyRenderPass(device, imguiRenderPass, nullptr);
  imguiRenderPass = VK_NULL_HANDLE;
}

// Reports a pad swapchain that can be drawn to, not the mere existence of a window.
bool VulkanRenderer::HasPadWindow() { return IsSwapchainValid(false); }

// The wait is independent of the submit: it also happens when there was nothing to submit.
void VulkanRenderer::Flush(bool waitIdle) {
  if (drawsInCommandBuffer != 0 || commandsPending) SubmitCommandBuffer();
  if (waitIdle) WaitCommandBufferFinished(GetCurrentCommandBufferId());
}

void VulkanRenderer::OnCommandProcessorIdle() {
  if (commandsPending) SubmitCommandBuffer();
}

bool VulkanRenderer::StreamOutUsesStorageBuffer() { return true; }

void VulkanRenderer::SetViewport(float x, float y, float width, float height, float nearZ, float farZ) {
  // A negative height flips Y to the guest's convention.
  const VkViewport v{x, y + height, width, -height, nearZ, farZ};
  // For y 0 and height 720 the values compared are y 720 and height -720. An unchanged viewport
  // records nothing, so currentViewport must describe the current command buffer: Vulkan's dynamic
  // state does not carry over to a new one.
  if (v.x == currentViewport.x && v.y == currentViewport.y && v.width == currentViewport.width &&
      v.height == currentViewport.height && v.minDepth == currentViewport.minDepth &&
      v.maxDepth == currentViewport.maxDepth)
    return;
  currentViewport = v;
  vkCmdSetViewport(currentCommandBuffer, 0, 1, &currentViewport);
}

// width and height must not be negative: the cast would turn -1 into 4294967295.
void VulkanRenderer::SetScissor(int x, int y, int width, int height) {
  currentScissor = {{x, y}, {static_cast<u32>(width), static_cast<u32>(height)}};
  vkCmdSetScissor(currentCommandBuffer, 0, 1, &currentScissor);
}

// One buffer serves all callers and grows on demand. A larger request may move it, so an earlier
// pointer must not be used after the next call.
u8* VulkanRenderer::GetScratchBuffer(u32 size) {
  auto& scratch = memoryManager->scratchBuffer;
  if (scratch.size() < size) scratch.resize(size);
  return scratch.data();
}

void VulkanRenderer::ReleaseScratchBuffer() { memoryManager->scratchBuffer.clear(); }

void VulkanRenderer::CreateSwapchainFor(s32 width, s32 height, bool mainWindow) {
  auto swapchain = std::make_unique<SwapchainInfo>(
      mainWindow, VkExtent2D{static_cast<u32>(std::max(width, 0)), static_cast<u32>(std::max(height, 0))});
  auto& slot = mainWindow ? tvSwapchain : padSwapchain;
  // The old swapchain object goes before Create runs on its successor. Negative sizes have been
  // clamped to 0 above.
  slot.reset();
  slot = std::move(swapchain);
  slot->Create();
}

// The slot keeps ownership; the result is null until CreateSwapchainFor has filled it.
SwapchainInfo* VulkanRenderer::GetSwapchain(bool mainWindow) {
  return mainWindow ? tvSwapchain.get() : padSwapchain.get();
}

bool VulkanRenderer::IsSwapchainValid(bool mainWindow) {
  const auto* s = GetSwapchain(mainWindow);
  return s && s->swapchain && !s->images.empty();
}
