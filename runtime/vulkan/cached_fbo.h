// The renderer's render-target set: for one combination of the GPU core's colour and depth
// views, the render pass, the framebuffer and the dynamic-rendering records the draw path
// renders with, and the check whether a draw samples one of its attachments. GPU thread only.
#pragma once
#include <vector>

#include "latte/render_targets.h"
#include "vulkan/loader.h"

class VulkanRenderer;
class VKRObjectRenderPass;
class VKRObjectFramebuffer;
class VKRObjectTextureView;
class LatteTextureVk;
class PipelineInfo;

class CachedFBOVk final : public LatteCachedFBO {
 public:
  CachedFBOVk(VulkanRenderer* renderer, u64 key);
  ~CachedFBOVk() override;

  // The default image view of colour slot `slot` (0 to 7), null when the slot is empty.
  VKRObjectTextureView* GetColorView(u32 slot);
  VKRObjectTextureView* GetDepthView(bool& hasStencil);

  struct FeedbackLoop {
    u32 aspects;  // 1 colour, 2 depth, 4 stencil
    bool early;   // found by the vertex or geometry stage's bindings
  };
  // Each argument lists the textures one stage's descriptor set binds (null: none).
  FeedbackLoop CheckFeedbackLoop(const std::vector<LatteTextureVk*>* recordA, const std::vector<LatteTextureVk*>* recordB,
                                 const std::vector<LatteTextureVk*>* recordC);

  VkDevice device;
  VKRObjectRenderPass* renderPass = nullptr;
  VKRObjectFramebuffer* framebuffer = nullptr;
  VkExtent2D extent{};
  VkRenderingInfo renderingInfo{};
  VkRenderingAttachmentInfo colorAttachments[8]{};
  VkRenderingAttachmentInfo depthAttachment{};
  VkRenderingAttachmentInfo stencilAttachment{};
  // The pipeline-info objects made for this set's render pass; owned. Each one's deletion
  // (through the hook the pipeline code sets) takes it out of this list.
  std::vector<PipelineInfo*> pipelineInfos;
  static inline void (*deletePipelineInfo)(PipelineInfo*) = nullptr;

 private:
  void CreateRenderPass();
  void CreateFramebuffer();
  void InitRenderingInfo();
  LatteTextureVk* SlotTexture(u32 slot) const;  // 0-7 colour, 8 depth; null when empty or unusable

  VulkanRenderer* renderer;
};
