// Overlay drawing: the ImGui render pass over the TV image, the overlay frame bracket and the
// textures the menu and the boot screen show.
#include <imgui.h>

#include <algorithm>
#include <stdexcept>

#include "host/lib_support.h"
#include "latte/overlay_hooks.h"
#include "vulkan/imgui_backend.h"
#include "vulkan/plain_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// The back end reads the current ImGui context; both share the renderer's font atlas.
struct ContextScope {
  explicit ContextScope(ImGuiContext* context) : previous(ImGui::GetCurrentContext()) {
    if (context) ImGui::SetCurrentContext(context);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous); }
  ImGuiContext* previous;
};
}  // namespace

void VulkanRenderer::CreateImguiRenderPass() {
  SwapchainInfo* tv = GetSwapchain(true);
  if (!tv || !IsSwapchainValid(true)) return;
  VkRenderPass pass = VK_NULL_HANDLE;
  const VkResult r = CreatePresentRenderPass(device, tv->surfaceFormat.format, &pass);
  if (r != VK_SUCCESS) throw VkException(r, "can't create imgui renderpass");
  ImGuiVkInitInfo init{};
  init.instance = instance;
  init.physicalDevice = physicalDevice;
  init.device = device;
  init.queueFamily = presentQueueFamily;
  init.queue = presentQueue;
  init.pipelineCache = pipelineCache;
  init.descriptorPool = descriptorPool;
  init.minImageCount = init.imageCount = static_cast<u32>(tv->images.size());
  ShutdownOverlayBackend();
  {
    ContextScope scope(imguiContexts[0]);
    ImGuiVk_Init(&init, pass);
  }
  overlayBackendUp = true;
  if (imguiRenderPass) vkDestroyRenderPass(device, imguiRenderPass, nullptr);
  imguiRenderPass = pass;
}

void VulkanRenderer::ShutdownOverlayBackend() {
  if (!overlayBackendUp) return;
  ContextScope scope(imguiContexts[0]);
  if (imguiContexts[0]) ImGuiVk_DestroyFontsTexture();
  ImGuiVk_Shutdown();
  overlayBackendUp = false;
}

bool VulkanRenderer::BeginOverlay(bool mainWindow) {
  if (!Renderer::BeginOverlay(mainWindow)) return false;
  // Fonts added since the font texture was made leave the atlas unbuilt: the texture is
  // stale, so it is made again from the new atlas once the GPU is done with it.
  if (overlayBackendUp && !ImGui::GetIO().Fonts->IsBuilt() && ImGui::GetIO().Fonts->TexID) {
    Flush(true);
    ResetOverlayFonts();
  }
  if (!EnsureSwapImage(mainWindow) || !overlayBackendUp) return false;
  EndActiveRenderPass();
  boundPipeline = VK_NULL_HANDLE;
  SwapchainInfo* s = GetSwapchain(mainWindow);
  // The pass loads the image; without a clear or blit first it has no content. Presenting
  // still clears it (and the overlay), as the image was never drawn.
  if (!s->imageCleared) {
    ClearAcquiredImage(s);
    s->imageCleared = false;
  }
  if (!ImGuiVk_CreateFontsTexture(currentCommandBuffer)) return false;
  ImGuiVk_BeginRenderPass(currentCommandBuffer, s->framebuffers[s->imageIndex], s->extent);
  if (auto feed = LatteOverlay_Hooks().input_feed) feed(mainWindow);
  ImGuiIO& io = ImGui::GetIO();
  if (io.DeltaTime <= 0.0f) io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  overlayFrameOpen = true;
  overlayFrameMainWindow = mainWindow;
  return true;
}

void VulkanRenderer::EndOverlay() {
  if (!overlayFrameOpen) return;
  overlayFrameOpen = false;
  ImGui::Render();
  ImGuiVk_RenderDrawData(ImGui::GetDrawData(), currentCommandBuffer);
  vkCmdEndRenderPass(currentCommandBuffer);
  vkCmdSetViewport(currentCommandBuffer, 0, 1, &currentViewport);
  vkCmdSetScissor(currentCommandBuffer, 0, 1, &currentScissor);
}

void* VulkanRenderer::CreateOverlayTextureRGBA(const std::vector<u8>& rgba, const int size[2]) {
  try {
    if (!overlayBackendUp) throw std::runtime_error("the overlay back end is not running");
    if (size[0] <= 0 || size[1] <= 0 || rgba.size() < size_t(size[0]) * size_t(size[1]) * 4)
      throw std::runtime_error("the pixels do not match the size");
    return ImGuiVk_GenerateTexture(currentCommandBuffer, rgba.data(), static_cast<u32>(size[0]),
                                   static_cast<u32>(size[1]));
  } catch (const std::exception& e) {
    lib_bridge::log_formatted(0, "can't generate imgui texture: {}", e.what());
    return nullptr;
  }
}

std::vector<u8> VulkanRenderer::OverlayRGBToRGBA(const std::vector<u8>& rgb, int width, int height) {
  const size_t w = static_cast<size_t>(std::max(width, 0)), h = static_cast<size_t>(std::max(height, 0));
  std::vector<u8> rgba(w * h * 4, 0);
  const size_t pixels = std::min(w * h, rgb.size() / 3);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[i * 4 + 0] = rgb[i * 3 + 0];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

void* VulkanRenderer::CreateOverlayTextureRGB(const std::vector<u8>& rgb, const int size[2]) {
  return CreateOverlayTextureRGBA(OverlayRGBToRGBA(rgb, size[0], size[1]), size);
}

void VulkanRenderer::DeleteOverlayTexture(void* texture) {
  if (!texture) return;
  vkDeviceWaitIdle(device);
  auto* t = static_cast<ImGuiVkTexture*>(texture);
  ImGuiVk_DeleteTexture(t);
  delete t;
}

void VulkanRenderer::ResetOverlayFonts() {
  if (!overlayBackendUp || !imguiContexts[0]) return;
  vkDeviceWaitIdle(device);
  ContextScope scope(imguiContexts[0]);
  ImGuiVk_DestroyFontsTexture();
}
