// Swap images: acquisition with swapchain recreation, the black clear, the output blit with
// its pipelines and descriptor sets, and presentation paced by command-buffer id.
#include <algorithm>
#include <cstring>

#include "gx2/init.h"
#include "host/lib_support.h"
#include "host/window_state.h"
#include "settings/apply_settings.h"
#include "vulkan/output_shader.h"
#include "vulkan/plain_objects.h"
#include "vulkan/shader_vk.h"
#include "vulkan/shaders/output_copy_frag.h"
#include "vulkan/shaders/output_copy_neutral_frag.h"
#include "vulkan/shaders/output_vert.h"
#include "vulkan/textures.h"
#include "vulkan/throw_error.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Both values start at zero, so a size that is not written reads as 0 by 0.
void window_size(bool mainWindow, s32& width, s32& height) {
  width = height = 0;
  if (mainWindow) ks::window::pixel_size(width, height);
  else ks::window::gamepad_pixel_size(width, height);
}

// `bytes` is the size of the code in bytes, not in words, as codeSize expects; callers pass sizeof
// of the whole array.
VkShaderModule make_module(VkDevice device, const u32* words, size_t bytes) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = bytes;
  info.pCode = words;
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
    VulkanRenderer::UnrecoverableError("Failed to create the window output shader");
  return module;
}
}  // namespace

// Compares the live window size and present mode with those the swapchain was made for, and
// rebuilds it on a difference, a pending request or an invalid swapchain. False means there is no
// swapchain record or the rebuild threw.
bool VulkanRenderer::CheckSwapchain(bool mainWindow) {
  auto* s = GetSwapchain(mainWindow);
  if (!s) return false;
  const u32 mode = static_cast<u32>(ks::video::present_mode.load());
  s32 width = 0, height = 0;
  window_size(mainWindow, width, height);
  // RecreateSwapchain stores the size it read in desiredExtent, so a window that keeps its size
  // does not trigger another rebuild on the next check.
  if (static_cast<u32>(width) != s->desiredExtent.width || static_cast<u32>(height) != s->desiredExtent.height ||
      mode != s->presentModeSetting || s->needsRecreate || !IsSwapchainValid(mainWindow)) {
    try {
      RecreateSwapchain(mainWindow, false);
    } catch (const std::exception& e) {
      // The next acquisition tries again.
      lib_bridge::log_formatted(0, "Swapchain recreation failed: {}", e.what());
      // This flag also lets EnsureSwapImage past its validity test, which would otherwise turn
      // away the invalid swapchain left by the failure.
      s->needsRecreate = true;
      return false;
    }
  }
  s->needsRecreate = false;
  s->presentModeSetting = mode;
  return true;
}

// Tears the swapchain down and, unless `skipCreate` is set, builds it again at the current window
// size. It stalls the whole device, and exceptions from creation pass through to the caller.
void VulkanRenderer::RecreateSwapchain(bool mainWindow, bool skipCreate) {
  // Recorded commands may still refer to the old images, so they are submitted first and the
  // device is then drained; only after that can the resources be destroyed.
  if (currentCommandBuffer) SubmitCommandBuffer();
  vkDeviceWaitIdle(device);
  auto* s = GetSwapchain(mainWindow);
  if (mainWindow) ShutdownOverlayBackend();
  s32 width = 0, height = 0;
  window_size(mainWindow, width, height);
  // 0xFFFFFFFF marks that no image is held. The acquisition state belongs to the old swapchain and
  // must not carry over to the new one.
  s->imageIndex = 0xFFFFFFFF;
  s->imageCleared = false;
  s->acquiredSemaphore = VK_NULL_HANDLE;
  s->pendingAcquireFence = VK_NULL_HANDLE;
  s->DestroyResources();
  // Negative sizes are clamped to 0 before the cast, since -1 would otherwise become 4294967295.
  s->desiredExtent = {static_cast<u32>(std::max(width, 0)), static_cast<u32>(std::max(height, 0))};
  if (skipCreate) return;
  s->Create();
  if (mainWindow && imguiContexts[0]) CreateImguiRenderPass();
}

// Makes sure an image is held, acquiring one only if none is, so several draws in a frame share
// the same image. A true result does not mean the image has content: callers look at imageCleared
// for that.
bool VulkanRenderer::EnsureSwapImage(bool mainWindow) {
  SwapchainInfo* s = GetSwapchain(mainWindow);
  // A swapchain whose recreation failed is made again here rather than given up for good.
  if (!s || (!IsSwapchainValid(mainWindow) && !s->needsRecreate)) return false;
  if (s->imageIndex != 0xFFFFFFFF) return true;
  // Validity is tested again because CheckSwapchain can return true after a rebuild that still
  // left no usable swapchain.
  if (!CheckSwapchain(mainWindow) || !IsSwapchainValid(mainWindow)) return false;
  if (!s->AcquireImage()) return false;
  // The acquire semaphore goes into a submission of its own here, before any command touching the
  // new image is recorded. This changes the current command buffer, so callers must read it after
  // this call.
  SubmitCommandBuffer(VK_NULL_HANDLE, s->TakeAcquireSemaphore());
  return true;
}

// Needs an acquired image, as imageIndex is used unchecked. Starting from the undefined layout
// discards old content, and ending in the present layout is what the output render pass expects on
// entry.
void VulkanRenderer::ClearAcquiredImage(SwapchainInfo* s) {
  ClearColorImage(s->images[s->imageIndex], 0, 0, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}},
                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  s->imageCleared = true;
}

// Clears even when the image was already held, so anything drawn to it earlier in the frame is
// lost.
bool VulkanRenderer::AcquireSwapImage(bool mainWindow) {
  if (!EnsureSwapImage(mainWindow)) return false;
  ClearAcquiredImage(GetSwapchain(mainWindow));
  return true;
}

// Works only on an image that is already held; unlike AcquireSwapImage it does not acquire one.
void VulkanRenderer::ClearSwapImage(bool padWindow) {
  SwapchainInfo* s = GetSwapchain(!padWindow);
  if (!IsSwapchainValid(!padWindow) || s->imageIndex == 0xFFFFFFFF) return;
  ClearAcquiredImage(s);
}

// The second argument is the opposite of the first, so exactly one window is presented: true gives
// (true, false), false gives (false, true).
void VulkanRenderer::PresentBlankFrame(bool mainWindow) {
  if (AcquireSwapImage(mainWindow)) PresentFrame(mainWindow, !mainWindow);
}

// Windows without a valid swapchain are skipped here; a failed one is retried when something asks
// for its image through EnsureSwapImage.
void VulkanRenderer::PresentFrame(bool mainWindow, bool padWindow) {
  SubmitCommandBuffer();
  if (mainWindow && IsSwapchainValid(true)) PresentWindow(true);
  if (padWindow && IsSwapchainValid(false)) PresentWindow(false);
}

// Presents the held image, acquiring and clearing one first if nothing was drawn, so undefined
// content is not shown.
void VulkanRenderer::PresentWindow(bool mainWindow) {
  if (!EnsureSwapImage(mainWindow)) return;
  SwapchainInfo* s = GetSwapchain(mainWindow);
  if (!s->imageCleared) ClearAcquiredImage(s);
  // The id is read before the submission below, after which the current id belongs to the next
  // command buffer. The wait that follows is therefore for the previous present, not this one.
  const u64 id = GetCurrentCommandBufferId();
  // Semaphores are kept per image, not per frame: one can be signalled again once its image has
  // been acquired again, which shows the earlier present has consumed it.
  const VkSemaphore presentSemaphore = s->presentSemaphores[s->imageIndex];
  SubmitCommandBuffer(presentSemaphore);
  // At most one presented frame's commands are in flight.
  if (lastPresentCommandBuffer) WaitCommandBufferFinished(*lastPresentCommandBuffer);
  lastPresentCommandBuffer = id;
  s->WaitAcquireFence();

  VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &presentSemaphore;
  info.swapchainCount = 1;
  info.pSwapchains = &s->swapchain;
  info.pImageIndices = &s->imageIndex;
  VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
  const bool pacedByPresents = features.presentWait && s->presentWaitLimit != 0;
  if (pacedByPresents) {
    presentId.swapchainCount = 1;
    presentId.pPresentIds = &s->presentId;
    info.pNext = &presentId;
    // presentId is the next id to hand out, so subtracting the outstanding count gives the oldest
    // one still waited for. With presentId 10 and 2 outstanding, ids 8 and 9 are pending and the
    // wait is for 8. The timeout is 40 ms; the result is not looked at, so a stalled display
    // delays the frame by that much at most and the count still drops.
    if (s->outstandingPresents >= s->presentWaitLimit) {
      vkWaitForPresentKHR(device, s->swapchain, s->presentId - s->outstandingPresents, 40000000);
      --s->outstandingPresents;
    }
  }
  const VkResult r = vkQueuePresentKHR(presentQueue, &info);
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) s->needsRecreate = true;
  // Non-negative results are successes, VK_SUBOPTIMAL_KHR among them: that frame counts as
  // presented even though the swapchain will be rebuilt.
  if (r >= 0) {
    ++s->presentId;
    ++s->outstandingPresents;
  }
  // An out-of-date swapchain gives up its image as well, so the next EnsureSwapImage goes through
  // CheckSwapchain and rebuilds it instead of returning early.
  if (r >= 0 || r == VK_ERROR_OUT_OF_DATE_KHR) {
    s->imageCleared = false;
    s->imageIndex = 0xFFFFFFFF;
    return;
  }
  ThrowVkError("Failed to present image: {}", static_cast<int>(r));
}

// Modules set here take precedence over the shader's own in OutputModulesOf. A second call for the
// same shader replaces the first entry.
void VulkanRenderer::SetOutputShaderModules(RendererOutputShader* shader, OutputShaderModules modules) {
  outputShaderModules[shader] = modules;
}

void VulkanRenderer::EnsureBuiltinOutputModules() {
  // The vertex module stands for all three: they are made together and cleared together in
  // DestroyPresentationObjects.
  if (builtinOutputModules.vertex) return;
  builtinOutputModules.vertex = make_module(device, kOutputVertSpv, sizeof(kOutputVertSpv));
  builtinOutputModules.fragment = make_module(device, kOutputCopyFragSpv, sizeof(kOutputCopyFragSpv));
  builtinNeutralFragment = make_module(device, kOutputCopyNeutralFragSpv, sizeof(kOutputCopyNeutralFragSpv));
}

// Looks for modules in a fixed order: those registered for the shader, then the shader's own, then
// the built-in pair. The shader's own are used only when both exist, so a vertex module is not
// mixed with a fallback fragment module.
VulkanRenderer::OutputShaderModules VulkanRenderer::OutputModulesOf(RendererOutputShader* shader) {
  if (shader) {
    const auto it = outputShaderModules.find(shader);
    if (it != outputShaderModules.end()) return it->second;
    auto* vs = static_cast<RendererShaderVk*>(shader->GetVertexShader());
    auto* fs = static_cast<RendererShaderVk*>(shader->GetFragmentShader());
    // A shader whose GLSL failed has no module; the renderer's own copy stands in.
    if (vs && fs && vs->shaderModule && fs->shaderModule) return {vs->shaderModule, fs->shaderModule};
  }
  EnsureBuiltinOutputModules();
  return builtinOutputModules;
}

// Drops the registered modules and the cached pipelines made from this shader's modules. The
// modules themselves are not destroyed here. A shader that was not registered is dereferenced, so
// it must still be alive and not null.
void VulkanRenderer::ForgetOutputShader(RendererOutputShader* shader) {
  OutputShaderModules modules{};
  if (const auto it = outputShaderModules.find(shader); it != outputShaderModules.end()) {
    modules = it->second;
    outputShaderModules.erase(it);
  } else {
    auto* vs = static_cast<RendererShaderVk*>(shader->GetVertexShader());
    auto* fs = static_cast<RendererShaderVk*>(shader->GetFragmentShader());
    if (vs) modules.vertex = vs->shaderModule;
    if (fs) modules.fragment = fs->shaderModule;
  }
  // A module made later may get the same handle: its pipelines must not be found again.
  bool waited = false;
  for (auto it = outputPipelines.begin(); it != outputPipelines.end();) {
    // Matching on the vertex module also finds the neutral variant, whose fragment module is the
    // renderer's own. The built-in vertex module is exempt because other shaders' pipelines share
    // it.
    const bool uses = (modules.fragment && std::get<1>(it->first) == modules.fragment) ||
                      (modules.vertex && std::get<0>(it->first) == modules.vertex &&
                       modules.vertex != builtinOutputModules.vertex);
    if (!uses) {
      ++it;
      continue;
    }
    // The device is drained once, and only if there is a pipeline to destroy; a shader that was
    // never drawn with costs no stall.
    if (!waited) {
      if (currentCommandBuffer) SubmitCommandBuffer();
      vkDeviceWaitIdle(device);
      waited = true;
    }
    vkDestroyPipeline(device, it->second, nullptr);
    g_vkrCounters.pipelines.fetch_sub(1);
    // A later pipeline could receive the same handle and be mistaken for the one already bound.
    if (boundPipeline == it->second) boundPipeline = VK_NULL_HANDLE;
    it = outputPipelines.erase(it);
  }
}

// Tests the uniform block as 15 four-byte words. Word 6, at byte 24, is read as an integer, so
// f[6] is left unused. Words 0 to 5 do not affect the result. A NaN in any of the tested floats
// fails its comparison and gives false, which selects the full shader.
bool VulkanRenderer::OutputParametersNeutral(const u8 (&block)[60]) {
  float f[15];
  std::memcpy(f, block, sizeof(f));
  u32 srgb;
  std::memcpy(&srgb, block + 24, 4);
  return srgb == 0 && f[7] == f[8] && f[8] > 0.0f && f[9] <= 0.0f && f[10] <= 0.0f && f[11] == 0.0f &&
         f[12] == 1.0f && f[13] == 1.0f && f[14] == 1.0f;
}

// Returns a cached pipeline or builds one on first use, which also creates blitPipelineLayout.
// Callers must therefore call this before binding descriptor sets with that layout.
VkPipeline VulkanRenderer::GetOutputPipeline(VkDescriptorSetLayout layout, bool padWindow,
                                             RendererOutputShader* shader, bool neutral) {
  OutputShaderModules modules = OutputModulesOf(shader);
  // The copy filter with neutral options draws with the short variant of the copy shader.
  if (neutral && (modules.fragment == builtinOutputModules.fragment ||
                  (shader && shader == RendererOutputShader::s_copy_shader))) {
    // The copy shader may have modules of its own, in which case the built-in ones might not have
    // been made yet.
    EnsureBuiltinOutputModules();
    modules.fragment = builtinNeutralFragment;
  }
  // The key is taken after the swap, so the neutral and full variants of one shader are cached
  // side by side. The window is part of it because each window's swapchain has its own render
  // pass.
  const auto key = std::make_tuple(modules.vertex, modules.fragment, padWindow);
  if (const auto it = outputPipelines.find(key); it != outputPipelines.end()) return it->second;

  VkPipelineShaderStageCreateInfo stages[2]{};
  u32 stageCount = 0;
  for (auto [module, stage] : {std::pair{modules.vertex, VK_SHADER_STAGE_VERTEX_BIT},
                               std::pair{modules.fragment, VK_SHADER_STAGE_FRAGMENT_BIT}}) {
    // A missing module drops its stage, and stageCount counts only the stages filled in.
    if (!module) continue;
    VkPipelineShaderStageCreateInfo& s = stages[stageCount++];
    s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    s.stage = stage;
    s.module = module;
    s.pName = "main";
  }
  // Zero initialisation leaves blending off, so the shader's output replaces all four channels.
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                              VK_COLOR_COMPONENT_A_BIT;

  // One layout serves every output pipeline. It is built from the `layout` of the first call, so
  // later calls must pass the same one.
  if (!blitPipelineLayout) {
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &layout;
    const VkResult r = vkCreatePipelineLayout(device, &info, nullptr, &blitPipelineLayout);
    if (r != VK_SUCCESS) {
      // Resetting the handle makes the next call try again rather than use a layout that was not
      // created.
      blitPipelineLayout = VK_NULL_HANDLE;
      ThrowVkError("Failed to create pipeline layout: {}", static_cast<int>(r));
    }
  }
  PlainPipelineDesc desc;
  desc.stages = stages;
  desc.stageCount = stageCount;
  desc.cullMode = VK_CULL_MODE_BACK_BIT;
  desc.frontFace = VK_FRONT_FACE_CLOCKWISE;
  desc.colorAttachment = &attachment;
  desc.layout = blitPipelineLayout;
  desc.renderPass = GetSwapchain(!padWindow)->renderPass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  {
    std::shared_lock lock(pipelineCacheLock);
    const VkResult r = CreatePlainPipeline(device, pipelineCache, desc, nullptr, &pipeline);
    if (r != VK_SUCCESS) {
      lib_bridge::log_formatted(0, "Failed to create graphics pipeline. Error {}", static_cast<int>(r));
      ThrowVkError("Failed to create graphics pipeline: {}", static_cast<int>(r));
    }
    outputPipelines.emplace(key, pipeline);
    g_vkrCounters.pipelines.fetch_add(1);
    RequestDriverPipelineCacheSave();
  }
  return pipeline;
}

// Returns one set for each pair of view and sampler, written once and then reused. The 60-byte
// uniform range starts at 0; where a draw's data lies is given as the dynamic offset at bind time,
// so new parameters need no new set.
VkDescriptorSet VulkanRenderer::GetBlitDescriptorSet(VkDescriptorSetLayout layout, LatteTextureView* view,
                                                     bool linearFilter) {
  auto* v = static_cast<LatteTextureViewVk*>(view);
  VKRObjectTextureView* image = v->GetDefaultView();
  const VkSampler sampler = v->GetOutputSampler(linearFilter ? 1 : 0);
  const auto key = std::make_pair(image, sampler);
  if (const auto it = blitDescriptorSets.find(key); it != blitDescriptorSets.end()) return it->second;
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = descriptorPool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (vkAllocateDescriptorSets(device, &alloc, &set) != VK_SUCCESS)
    UnrecoverableError("Failed to allocate descriptor sets for backbuffer blit");
  g_vkrCounters.descriptorSets.fetch_add(1);
  // The layout named here must be the image's real one when sampled, which is why BlitToSwapImage
  // moves each subresource to attachmentLayout first.
  const VkDescriptorImageInfo imageInfo{sampler, image->view, static_cast<VkImageLayout>(v->Texture()->attachmentLayout)};
  const VkDescriptorBufferInfo bufferInfo{uniformRing.buffer, 0, 60};
  VkWriteDescriptorSet writes[2]{};
  writes[0].sType = writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  writes[0].dstSet = writes[1].dstSet = set;
  writes[0].dstBinding = 0;
  writes[0].descriptorCount = 1;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  writes[0].pImageInfo = &imageInfo;
  writes[1].dstBinding = 1;
  writes[1].descriptorCount = 1;
  writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  writes[1].pBufferInfo = &bufferInfo;
  vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
  g_vkrCounters.dsImageSamplers.fetch_add(1);
  blitDescriptorSets.emplace(key, set);
  return set;
}

// The map is ordered by view first, and a null sampler sorts before the others, so lower_bound
// lands on the view's first entry and its sets follow in a row. Nothing here waits for the GPU:
// commands using the sets must have finished.
void VulkanRenderer::ForgetBlitDescriptorSets(VKRObjectTextureView* view) {
  for (auto it = blitDescriptorSets.lower_bound({view, VK_NULL_HANDLE});
       it != blitDescriptorSets.end() && it->first.first == view;) {
    vkFreeDescriptorSets(device, descriptorPool, 1, &it->second);
    g_vkrCounters.descriptorSets.fetch_sub(1);
    g_vkrCounters.dsImageSamplers.fetch_sub(1);
    it = blitDescriptorSets.erase(it);
  }
}

// Copies `data` into the ring and returns its byte offset, used as a dynamic offset. Bytes between
// freeOffset and writeOffset are still in use by command buffers; equal offsets mean an empty
// ring.
u32 VulkanRenderer::UploadUniformData(const void* data, u32 size) {
  const u32 mask = features.uniformAlignmentMask;
  // Rounds up to the alignment, a power of two whose mask is one less: with a mask of 255, 60
  // bytes take 256. As the offset advances by such sizes or returns to 0, it stays aligned.
  const u32 aligned = (size + mask) & ~mask;
  auto wait_oldest = [&] {
    // With all earlier command buffers finished, only the one being recorded holds ring space, and
    // waiting could not free any.
    if (finishedCommandBufferCount.load() == GetCurrentCommandBufferId()) {
      lib_bridge::log_typed(0, "Vulkan: Uniform ring buffer overflowed. Expect visual corruption");
      return false;
    }
    WaitForOldestCommandBuffer();
    return true;
  };
  if (u64(uniformRing.writeOffset) + aligned > kUniformRingSize) {
    // Going back to 0 is possible only once freeOffset lies between 1 and writeOffset. With
    // writeOffset 900, a freeOffset of 300 allows it at once, while 950 means older data still
    // lies ahead. A freeOffset of 0 wraps to the largest u32 and waits too, since both offsets at
    // 0 would read as empty.
    while (uniformRing.freeOffset - 1 >= uniformRing.writeOffset)
      if (!wait_oldest()) break;
    uniformRing.writeOffset = 0;
  }
  for (;;) {
    // The distance is taken around the ring: in one of 16 bytes, writing at 2 with freeOffset 10
    // leaves 8 used. One byte is held back so that a full ring does not look empty.
    const u32 used = (uniformRing.writeOffset - uniformRing.freeOffset) % kUniformRingSize;
    if (kUniformRingSize - 1 - used >= aligned || !wait_oldest()) break;
  }
  const u32 offset = uniformRing.writeOffset;
  std::memcpy(uniformRing.mapped + offset, data, size);
  uniformRing.writeOffset += aligned;
  // Notes how far this command buffer's data reaches; later uploads in the same buffer move the
  // mark on.
  uniformRingPositions[currentCommandBufferSlot] = uniformRing.writeOffset;
  if (!uniformRing.coherent) {
    const u64 atom = std::max<u64>(features.nonCoherentAtomSize, 1);
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = uniformRing.memory;
    // Non-coherent memory is flushed in whole atoms, so the range is widened both ways. Offset 64
    // with 64 bytes and an atom of 256 flushes 0 to 256. The end is capped at the ring size.
    range.offset = offset / atom * atom;
    range.size = std::min<u64>((u64(offset) + aligned + atom - 1) / atom * atom, kUniformRingSize) - range.offset;
    vkFlushMappedMemoryRanges(device, 1, &range);
  }
  return offset;
}

void VulkanRenderer::FillOutputParameters(u8 (&block)[60], LatteTextureView* view, int width, int height,
                                          bool padWindow) {
  OutputShaderParameters parameters;
  RendererOutputShader::FillParameters(parameters, view, width, height, padWindow);
  // `block` is a reference to an array, so sizeof gives 60 and not the size of a pointer.
  std::memcpy(block, &parameters, sizeof(block));
}

// Draws the view into a rectangle of the window's image, acquiring the image if needed. Nothing is
// presented here; that is left to PresentFrame. If no image can be had, the call does nothing.
void VulkanRenderer::BlitToSwapImage(LatteTextureView* view, RendererOutputShader* shader, bool linearFilter, int x,
                                     int y, int width, int height, bool padWindow, bool clearBackground) {
  if (!EnsureSwapImage(!padWindow)) return;
  EndActiveRenderPass();
  SwapchainInfo* s = GetSwapchain(!padWindow);
  // The blit loads the image: one acquired here has no content yet.
  if (!s->imageCleared) ClearAcquiredImage(s);
  // Read only now because acquiring an image submits, which changes the current command buffer.
  const VkCommandBuffer cmd = currentCommandBuffer;
  auto* v = static_cast<LatteTextureViewVk*>(view);
  LatteTextureVk* t = v->Texture();
  // The output shader samples in the resting layout; an image never written is moved there.
  for (u32 mip = 0; mip < t->mipCount; ++mip)
    for (u32 slice = 0; slice < (t->imageType == VK_IMAGE_TYPE_3D ? 1 : t->sliceCount); ++slice) {
      // A 3D image has one array layer, so each mip needs one barrier at most; an array of 4
      // slices and 3 mips may need 12. The tracked layout is updated along with each barrier.
      u32& layout = t->Layout(slice, mip);
      if (layout == t->attachmentLayout) continue;
      ImageBarrier(t->imageObject->image, {t->imageObject->aspect, mip, 1, slice, 1},
                   static_cast<VkImageLayout>(layout), static_cast<VkImageLayout>(t->attachmentLayout), true);
      layout = t->attachmentLayout;
    }
  // Makes earlier rendering and transfers, including the clear above, visible to the shader's
  // sampling and to the render pass loading the swap image. It must be recorded before the pass
  // begins.
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       0, 1, &barrier, 0, nullptr, 0, nullptr);
  u8 parameters[60];
  FillOutputParameters(parameters, view, width, height, padWindow);
  const VkPipeline pipeline =
      GetOutputPipeline(swapchainDescriptorSetLayout, padWindow, shader, OutputParametersNeutral(parameters));
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = s->renderPass;
  begin.framebuffer = s->framebuffers[s->imageIndex];
  begin.renderArea = {{0, 0}, s->extent};
  const VkViewport viewport{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                            static_cast<float>(height), 0.0f, 1.0f};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  // The scissor covers the whole image, and the viewport alone places the picture. `whole` also
  // serves as the clear rectangle, so the borders around the picture are cleared too.
  const VkRect2D whole{{0, 0}, s->extent};
  vkCmdSetScissor(cmd, 0, 1, &whole);
  const VkDescriptorSet set = GetBlitDescriptorSet(swapchainDescriptorSetLayout, view, linearFilter);
  vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  if (clearBackground) {
    VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, VkClearValue{}};
    const VkClearRect rect{whole, 0, 1};
    vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
  }
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  boundPipeline = pipeline;
  const u32 offset = UploadUniformData(parameters, sizeof(parameters));
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, blitPipelineLayout, 0, 1, &set, 1, &offset);
  // Six vertices make two triangles. No vertex buffer is bound, as the pipeline is built without
  // vertex input.
  vkCmdDraw(cmd, 6, 1, 0, 0);
  vkCmdEndRenderPass(cmd);
  // The blit replaced the dynamic state in this command buffer, so the tracked values are recorded
  // again for the draws that follow.
  vkCmdSetViewport(cmd, 0, 1, &currentViewport);
  vkCmdSetScissor(cmd, 0, 1, &currentScissor);
  // The commands just recorded read both objects until this command buffer finishes on the GPU.
  markUsedByCurrentCommandBuffer(t->imageObject);
  markUsedByCurrentCommandBuffer(v->GetDefaultView());
  s->imageCleared = true;
}

// Does not wait for the device, so work using these objects must have finished. Handles are nulled
// and maps emptied, so a second call finds nothing to destroy and later use builds them anew.
// Modules registered through SetOutputShaderModules are left alone.
void VulkanRenderer::DestroyPresentationObjects() {
  for (auto& [key, pipeline] : outputPipelines) {
    vkDestroyPipeline(device, pipeline, nullptr);
    g_vkrCounters.pipelines.fetch_sub(1);
  }
  outputPipelines.clear();
  if (blitPipelineLayout) vkDestroyPipelineLayout(device, blitPipelineLayout, nullptr);
  blitPipelineLayout = VK_NULL_HANDLE;
  for (auto& [key, set] : blitDescriptorSets) {
    vkFreeDescriptorSets(device, descriptorPool, 1, &set);
    g_vkrCounters.descriptorSets.fetch_sub(1);
    g_vkrCounters.dsImageSamplers.fetch_sub(1);
  }
  blitDescriptorSets.clear();
  if (builtinOutputModules.vertex) vkDestroyShaderModule(device, builtinOutputModules.vertex, nullptr);
  if (builtinOutputModules.fragment) vkDestroyShaderModule(device, builtinOutputModules.fragment, nullptr);
  if (builtinNeutralFragment) vkDestroyShaderModule(device, builtinNeutralFragment, nullptr);
  builtinOutputModules = {};
  builtinNeutralFragment = VK_NULL_HANDLE;
  if (imguiRenderPass) vkDestroyRenderPass(device, imguiRenderPass, nullptr);
  imguiRenderPass = VK_NULL_HANDLE;
}
