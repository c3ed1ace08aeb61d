/*
 * Turns one set of colour and depth views into the forms a draw can render with: a render pass, a
 * framebuffer and a dynamic-rendering record. The constructor builds them in that order, because
 * the framebuffer needs the render pass and the rendering record takes the extent worked out with
 * the framebuffer. SlotTexture filters the views for all three, so an unusable view is missing
 * from each alike. The feedback check stands apart: it stamps the attached textures, then looks
 * for that stamp among the textures the shader stages sample. The renderer's functions at the end
 * create sets and track the active one.
 */
#include "vulkan/cached_fbo.h"

#include <algorithm>

#include "host/lib_support.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Shared by all sets and raised for each check, so marks left on textures by earlier checks don't
// match and needn't be cleared.
u32 g_feedbackStamp = 0;
}  // namespace

CachedFBOVk::CachedFBOVk(VulkanRenderer* r, u64 key) : LatteCachedFBO(key), device(r->device), renderer(r) {
  CreateRenderPass();
  CreateFramebuffer();
  InitRenderingInfo();
}

CachedFBOVk::~CachedFBOVk() {
  // Takes the last entry afresh each round, since the hook removes entries from this very list and
  // would invalidate an iterator.
  while (!pipelineInfos.empty()) {
    PipelineInfo* info = pipelineInfos.back();
    if (deletePipelineInfo) deletePipelineInfo(info);
    // Covers an entry still listed, as when no hook is set; without this the loop wouldn't end.
    // The pointer is only compared, as its object may be gone.
    if (!pipelineInfos.empty() && pipelineInfos.back() == info) pipelineInfos.pop_back();
  }
  // Handed to the renderer instead of being deleted here, because command buffers that haven't
  // finished may still use both objects.
  if (framebuffer) renderer->releaseDestructibleObject(framebuffer);
  if (renderPass) renderer->releaseDestructibleObject(renderPass);
  framebuffer = nullptr;
  renderPass = nullptr;
}

// A view whose image cannot be attached that way (a compressed or depth texture set as a
// colour buffer, a colour texture as depth) stays out of the set, so no invalid framebuffer
// is made from the game's registers.
LatteTextureVk* CachedFBOVk::SlotTexture(u32 slot) const {
  const LatteTextureView* v = slot < 8 ? colorBuffer[slot] : depthBuffer;
  if (!v) return nullptr;
  auto* t = static_cast<LatteTextureVk*>(v->baseTexture);
  const u32 needed = slot < 8 ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (!(t->imageUsage & needed)) return nullptr;
  return t;
}

VKRObjectTextureView* CachedFBOVk::GetColorView(u32 slot) {
  lib_assert(slot <= 7);
  if (!SlotTexture(slot)) return nullptr;
  return static_cast<LatteTextureViewVk*>(colorBuffer[slot])->GetDefaultView();
}

VKRObjectTextureView* CachedFBOVk::GetDepthView(bool& hasStencil) {
  LatteTextureVk* t = SlotTexture(8);
  // Written on each call, so the caller gets false when there is no usable depth view.
  hasStencil = t && t->hasStencil;
  if (!t) return nullptr;
  return static_cast<LatteTextureViewVk*>(depthBuffer)->GetDefaultView();
}

void CachedFBOVk::CreateRenderPass() {
  VKRAttachmentInfo a;
  for (u32 i = 0; i < 8; ++i) {
    VKRObjectTextureView* v = GetColorView(i);
    if (!v) continue;
    // Stored under its own slot number: with slot 1 empty, the view of slot 2 still becomes colour
    // 2.
    a.color[i] = {v, false, static_cast<VkFormat>(static_cast<LatteTextureViewVk*>(colorBuffer[i])->vkFormat)};
  }
  bool stencil = false;
  if (VKRObjectTextureView* v = GetDepthView(stencil)) {
    a.depth = {v, false, static_cast<VkFormat>(static_cast<LatteTextureViewVk*>(depthBuffer)->vkFormat)};
    a.depthHasStencil = stencil;
  }
  renderPass = new VKRObjectRenderPass(a, 8);
}

// Packs the views without gaps, colours in slot order and depth last: slots 0 and 2 plus depth
// give views 0, 1 and 2. Vulkan pairs views with render pass attachments by position, so the
// render pass has to number its attachments in the same order.
void CachedFBOVk::CreateFramebuffer() {
  std::vector<VKRObjectTextureView*> views;
  for (u32 i = 0; i < 8; ++i)
    if (VKRObjectTextureView* v = GetColorView(i)) views.push_back(v);
  bool stencil = false;
  if (VKRObjectTextureView* v = GetDepthView(stencil)) views.push_back(v);
  // Vulkan refuses a framebuffer with a zero width or height, so each is held to at least 1.
  extent = {static_cast<u32>(std::max(effectiveWidth, 1)), static_cast<u32>(std::max(effectiveHeight, 1))};
  framebuffer = new VKRObjectFramebuffer(renderPass, views, extent);
}

// Unlike the framebuffer, this keeps the gaps: slots 0 and 2 give a count of 3, with a null view
// in slot 1, so shader output 2 still reaches slot 2.
void CachedFBOVk::InitRenderingInfo() {
  u32 count = 0;
  for (u32 i = 0; i < 8; ++i) {
    VkRenderingAttachmentInfo& c = colorAttachments[i];
    c = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VKRObjectTextureView* v = GetColorView(i);
    c.imageView = v ? v->view : VK_NULL_HANDLE;
    c.imageLayout = v ? static_cast<VkImageLayout>(SlotTexture(i)->attachmentLayout) : VK_IMAGE_LAYOUT_GENERAL;
    c.resolveMode = VK_RESOLVE_MODE_NONE;
    // Loading and storing keep the image's contents when rendering stops for a copy and begins
    // again later.
    c.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    c.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (v) count = i + 1;
  }
  depthAttachment = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  stencilAttachment = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  for (VkRenderingAttachmentInfo* d : {&depthAttachment, &stencilAttachment}) {
    d->imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    d->resolveMode = VK_RESOLVE_MODE_NONE;
    d->loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    d->storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  }
  renderingInfo = {VK_STRUCTURE_TYPE_RENDERING_INFO};
  renderingInfo.renderArea = {{0, 0}, extent};
  renderingInfo.layerCount = 1;
  renderingInfo.viewMask = 0;
  renderingInfo.colorAttachmentCount = count;
  // Points into this object, as the depth and stencil pointers below do, so a copied or moved set
  // would still refer to the old one's records.
  renderingInfo.pColorAttachments = colorAttachments;
  bool stencil = false;
  if (VKRObjectTextureView* v = GetDepthView(stencil)) {
    const auto layout = static_cast<VkImageLayout>(SlotTexture(8)->attachmentLayout);
    depthAttachment.imageView = v->view;
    depthAttachment.imageLayout = layout;
    depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    renderingInfo.pDepthAttachment = &depthAttachment;
    if (stencil) {
      // Depth and stencil share one view and layout: Vulkan requires the same view when both are
      // given.
      stencilAttachment.imageView = v->view;
      stencilAttachment.imageLayout = layout;
      stencilAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      stencilAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      renderingInfo.pStencilAttachment = &stencilAttachment;
    }
  }
}

// Takes time in proportion to the attachments plus the listed textures, as each listed texture is
// compared with one stamp and not with each attachment. If only recordB holds a depth-stencil
// attachment, the result is aspects 6 (2 | 4) with early set; if only recordC holds it, the
// aspects are the same and early is false.
CachedFBOVk::FeedbackLoop CachedFBOVk::CheckFeedbackLoop(const std::vector<LatteTextureVk*>* recordA,
                                                         const std::vector<LatteTextureVk*>* recordB,
                                                         const std::vector<LatteTextureVk*>* recordC) {
  const u32 s = ++g_feedbackStamp;
  for (u32 i = 0; i < 8; ++i) {
    if (!colorBuffer[i]) continue;
    auto* t = static_cast<LatteTextureVk*>(colorBuffer[i]->baseTexture);
    t->feedbackStamp = s;
    t->feedbackAspect = VK_IMAGE_ASPECT_COLOR_BIT;
  }
  if (depthBuffer) {
    auto* t = static_cast<LatteTextureVk*>(depthBuffer->baseTexture);
    t->feedbackStamp = s;
    t->feedbackAspect = depthHasStencil ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                        : VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  const auto scan = [s](const std::vector<LatteTextureVk*>* record) {
    u32 result = 0;
    if (!record) return result;
    for (const LatteTextureVk* t : *record)
      if (t->feedbackStamp == s) result |= t->feedbackAspect;
    return result;
  };
  const u32 a = scan(recordA), b = scan(recordB), c = scan(recordC);
  return {a | b | c, (a | b) != 0};
}

LatteCachedFBO* VulkanRenderer::CreateCachedFBO(u64 key) { return new CachedFBOVk(this, key); }

void VulkanRenderer::DeleteCachedFBO(LatteCachedFBO* fbo) {
  // Drops the renderer's pointer so that it can't outlive the set; the object itself isn't deleted
  // here.
  if (activeFbo == fbo) activeFbo = nullptr;
}

void VulkanRenderer::ActivateCachedFBO(LatteCachedFBO* fbo) { activeFbo = static_cast<CachedFBOVk*>(fbo); }
