/*
 * Creates and destroys the renderer's reference-counted Vulkan objects. An object that depends on
 * another holds a reference to it: a framebuffer on its render pass and views, a view on its
 * texture. Each destructor destroys its own handle first, and the base destructor then drops the
 * references, which may bring a dependency's count to zero. Samplers differ in being shared
 * through one cache keyed by their create info. The destructors reach the device through the
 * current renderer, so it must still exist when they run.
 */
#include "vulkan/vkr_objects.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include <absl/container/flat_hash_map.h>

#include "host/lib_support.h"
#include "vulkan/vulkan_renderer.h"

VkrCounters g_vkrCounters;

namespace {
// The sampler cache, each bucket every sampler of one hash: GPU thread only.
absl::flat_hash_map<u64, std::vector<VKRObjectSampler*>>& sampler_cache() {
  static absl::flat_hash_map<u64, std::vector<VKRObjectSampler*>> cache;
  return cache;
}

VkDevice device() { return VulkanRenderer::Current()->device; }
}  // namespace

// Runs after the derived destructor's body, so this object's Vulkan handle is already gone when
// its dependencies are let go. fetch_sub returns the value before the subtraction, so 1 means this
// was the last reference.
VKRMoveableRefCounter::~VKRMoveableRefCounter() {
  for (VKRMoveableRefCounter** cell : references) {
    VKRMoveableRefCounter* other = *cell;
    if (other->refCount.fetch_sub(1) == 1) other->onRefCountZero();
  }
  delete selfCell;
}

// Adding the same object twice counts twice, and the destructor drops it twice, so the counts stay
// balanced. The list keeps the address of the other object's cell, which that object deletes in
// its destructor; it must therefore outlive every holder.
void VKRMoveableRefCounter::addReference(VKRMoveableRefCounter* other) {
  references.push_back(other->selfCell);
  other->refCount.fetch_add(1);
}

// Both conditions are needed: a count of zero says no object holds this one, but a command buffer
// still executing may use the handle without holding a reference.
bool VKRDestructibleObject::canDestroy() const {
  if (refCount.load() > 0) return false;
  return VulkanRenderer::Current()->HasCommandBufferFinished(lastUseId);
}

VKRObjectTexture::VKRObjectTexture() { g_vkrCounters.images.fetch_add(1); }

VKRObjectTexture::~VKRObjectTexture() {
  auto* r = VulkanRenderer::Current();
  if (allocation) r->memoryManager->FreeImageMemory(allocation);
  if (image) vkDestroyImage(r->device, image, nullptr);
  g_vkrCounters.images.fetch_sub(1);
}

// The texture reference keeps the image alive for as long as a view of it exists.
VKRObjectTextureView::VKRObjectTextureView(VKRObjectTexture* texture, VkImageView view) : view(view) {
  addReference(texture);
  g_vkrCounters.imageViews.fetch_add(1);
}

VKRObjectTextureView::~VKRObjectTextureView() {
  // Blit descriptor sets name this view and its samplers: they go first.
  if (VulkanRenderer* r = VulkanRenderer::Current()) r->ForgetBlitDescriptorSets(this);
  // These samplers belong to this view alone and are not in the sampler cache, so they are
  // destroyed directly.
  for (VkSampler s : samplers)
    if (s) vkDestroySampler(device(), s, nullptr);
  if (view) vkDestroyImageView(device(), view, nullptr);
  g_vkrCounters.imageViews.fetch_sub(1);
}

// Only the first `size` words are ever written, so comparing and hashing must stop there. Floats
// enter by their bits, which makes equality exact. A disabled feature's value is left out: with
// anisotropy off, maxAnisotropy 4 and 16 give equal inputs. The enable word comes before its
// optional value, so a list with the value cannot pass for one without it. The longest list is 16
// words plus 5 for a border colour, 21 of the 24 available.
VKRObjectSampler::Inputs VKRObjectSampler::Describe(const VkSamplerCreateInfo* info) {
  Inputs in;
  const auto word = [&in](u32 w) { in.words[in.size++] = w; };
  word(info->flags);
  word(info->magFilter);
  word(info->minFilter);
  word(info->mipmapMode);
  word(info->addressModeU);
  word(info->addressModeV);
  word(info->addressModeW);
  word(std::bit_cast<u32>(info->mipLodBias));
  word(info->anisotropyEnable);
  if (info->anisotropyEnable == VK_TRUE) word(std::bit_cast<u32>(info->maxAnisotropy));
  word(info->compareEnable);
  if (info->compareEnable == VK_TRUE) word(info->compareOp);
  word(std::bit_cast<u32>(info->minLod));
  word(std::bit_cast<u32>(info->maxLod));
  word(info->borderColor);
  word(info->unnormalizedCoordinates);
  for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext) {
    if (next->sType != VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT) continue;
    const auto* border = reinterpret_cast<const VkSamplerCustomBorderColorCreateInfoEXT*>(next);
    word(border->format);
    for (u32 w : border->customBorderColor.uint32) word(w);
    break;
  }
  return in;
}

u64 VKRObjectSampler::Hash(const Inputs& in) {
  u64 h = 0xcbf29ce484222325ull;
  for (u32 i = 0; i < in.size; ++i) h = (h ^ in.words[i]) * 0x100000001b3ull;
  return h;
}

u64 VKRObjectSampler::Hash(const VkSamplerCreateInfo* info) { return Hash(Describe(info)); }

VKRObjectSampler* VKRObjectSampler::GetOrCreate(const VkSamplerCreateInfo* info) {
  const Inputs in = Describe(info);
  const u64 h = Hash(in);
  // The reference into the map stays valid across the creation below because the sampler's
  // constructor does not touch the cache.
  auto& bucket = sampler_cache()[h];
  for (VKRObjectSampler* s : bucket)
    if (s->inputs == in) return s;
  auto* sampler = new VKRObjectSampler(info, in, h);
  bucket.push_back(sampler);
  return sampler;
}

VKRObjectSampler::VKRObjectSampler(const VkSamplerCreateInfo* info, const Inputs& in, u64 hash)
    : hash(hash), inputs(in) {
  if (vkCreateSampler(device(), info, nullptr, &sampler) != VK_SUCCESS)
    VulkanRenderer::UnrecoverableError("Failed to create texture sampler");
  g_vkrCounters.imageSamplers.fetch_add(1);
}

VKRObjectSampler::~VKRObjectSampler() {
  vkDestroySampler(device(), sampler, nullptr);
  g_vkrCounters.imageSamplers.fetch_sub(1);
  auto& cache = sampler_cache();
  // The bucket may already be gone, since DestroyCache empties the map before samplers are
  // destroyed.
  if (const auto it = cache.find(hash); it != cache.end()) {
    std::erase(it->second, this);
    if (it->second.empty()) cache.erase(it);
  }
}

void VKRObjectSampler::onRefCountZero() { VulkanRenderer::Current()->releaseDestructibleObject(this); }

void VKRObjectSampler::DestroyCache() {
  auto& cache = sampler_cache();
  // Releasing can destroy a sampler at once, and its destructor edits the cache. Collecting first
  // keeps that from happening while the map is being walked.
  std::vector<VKRObjectSampler*> unreferenced;
  for (const auto& [h, bucket] : cache)
    for (VKRObjectSampler* s : bucket)
      if (s->refCount.load() == 0) unreferenced.push_back(s);
  // A referenced sampler releases itself when its last user goes.
  cache.clear();
  for (auto* s : unreferenced) VulkanRenderer::Current()->releaseDestructibleObject(s);
}

size_t VKRObjectSampler::CacheSize() {
  size_t n = 0;
  for (const auto& [h, bucket] : sampler_cache()) n += bucket.size();
  return n;
}

// The rotation makes the result depend on order as well as on slot. With only colour 0 present in
// format 37, the sum is 0x100000025, and rotating it left by 7 gives 0x8000001280. No attachments
// give 0.
u64 VKRObjectRenderPass::AttachmentHash(const VKRAttachmentInfo& a) {
  u64 h = 0;
  const auto enter = [&h](u64 slot, VkFormat format) {
    h = std::rotl(h + ((slot + 1) << 32 | static_cast<u32>(format)), 7);
  };
  for (u64 i = 0; i < 8; ++i)
    if (a.color[i].present()) enter(i, a.color[i].format);
  if (a.depth.present()) enter(8, a.depth.format);
  return h;
}

VkImageLayout VKRObjectRenderPass::AttachmentLayout() {
  return VulkanRenderer::Current()->features.feedbackLoopDynamicState
             ? VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT
             : VK_IMAGE_LAYOUT_GENERAL;
}

// Present attachments are packed without gaps while the references keep their slot numbers. With
// colours 0 and 2 and depth present, colour 0 refers to description 0, colour 2 to 1 and depth to
// 2; colour 1 is marked unused. A framebuffer's views must follow this same order.
VKRRenderPassLayout VKRRenderPassLayout::Build(const VKRAttachmentInfo& a, VkImageLayout layout) {
  VKRRenderPassLayout out;
  const auto describe = [&](VkFormat format, bool stencil) {
    VkAttachmentDescription d{};
    d.format = format;
    d.samples = VK_SAMPLE_COUNT_1_BIT;
    d.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    d.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    d.stencilLoadOp = stencil ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    d.stencilStoreOp = stencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass performs no layout transition, so images must
    // already be in this layout when it begins.
    d.initialLayout = d.finalLayout = layout;
    out.descriptions.push_back(d);
    return VkAttachmentReference{static_cast<u32>(out.descriptions.size() - 1), layout};
  };
  for (int i = 0; i < 8; ++i)
    out.color[i] = a.color[i].present() ? describe(a.color[i].format, false) : VkAttachmentReference{VK_ATTACHMENT_UNUSED, layout};
  out.depth = a.depth.present() ? describe(a.depth.format, a.depthHasStencil) : VkAttachmentReference{VK_ATTACHMENT_UNUSED, layout};
  return out;
}

VKRObjectRenderPass::VKRObjectRenderPass(const VKRAttachmentInfo& a, int colorCount) {
  hash = AttachmentHash(a);
  lib_assert(colorCount >= 0 && colorCount <= 8);
  const VKRRenderPassLayout layout = VKRRenderPassLayout::Build(a, AttachmentLayout());
  for (int i = 0; i < 8; ++i) colorFormats[i] = a.color[i].present() ? static_cast<u32>(a.color[i].format) : 0;
  depthFormat = a.depth.present() ? static_cast<u32>(a.depth.format) : 0;
  const auto& descriptions = layout.descriptions;
  const VkAttachmentReference* colorRefs = layout.color;
  const VkAttachmentReference depthRef = layout.depth;
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  // Limits only the references the subpass sees. Attachments in slots at or beyond colorCount are
  // still described, so the framebuffer must still supply their views.
  subpass.colorAttachmentCount = static_cast<u32>(colorCount);
  subpass.pColorAttachments = colorRefs;
  subpass.pDepthStencilAttachment = &depthRef;
  // A dependency of the subpass on itself is what permits a pipeline barrier inside the pass, here
  // making attachment writes visible to later fragment shader reads and attachment accesses.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                             VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependency.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT | VK_DEPENDENCY_FEEDBACK_LOOP_BIT_EXT;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = static_cast<u32>(descriptions.size());
  info.pAttachments = descriptions.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  if (VulkanRenderer::Current()->features.feedbackLoopDynamicState) {
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
  }
  if (vkCreateRenderPass(device(), &info, nullptr, &renderPass) != VK_SUCCESS) {
    lib_bridge::log_typed(0, "Vulkan-Error: Failed to create render pass");
    throw std::runtime_error("failed to create render pass!");
  }
  // Entries marked used without a view contribute a format but nothing to hold. The counter rises
  // last, so a failed creation, whose destructor never runs, leaves it unchanged.
  for (const auto& c : a.color)
    if (c.view) addReference(c.view);
  if (a.depth.view) addReference(a.depth.view);
  g_vkrCounters.renderPasses.fetch_add(1);
}

VKRObjectRenderPass::~VKRObjectRenderPass() {
  if (renderPass) vkDestroyRenderPass(device(), renderPass, nullptr);
  g_vkrCounters.renderPasses.fetch_sub(1);
}

VKRObjectFramebuffer::VKRObjectFramebuffer(VKRObjectRenderPass* pass, std::span<VKRObjectTextureView* const> views,
                                           VkExtent2D size) {
  lib_assert(views.size() <= 15);
  VkImageView handles[15];
  // Vulkan reads the handles only during the create call, so a local array is enough.
  for (size_t i = 0; i < views.size(); ++i) handles[i] = views[i]->view;
  VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  info.renderPass = pass->renderPass;
  info.attachmentCount = static_cast<u32>(views.size());
  info.pAttachments = handles;
  info.width = size.width;
  info.height = size.height;
  info.layers = 1;
  if (vkCreateFramebuffer(device(), &info, nullptr, &framebuffer) != VK_SUCCESS)
    throw std::runtime_error("failed to create framebuffer!");
  addReference(pass);
  for (auto* v : views) addReference(v);
  g_vkrCounters.framebuffers.fetch_add(1);
}

VKRObjectFramebuffer::~VKRObjectFramebuffer() {
  if (framebuffer) vkDestroyFramebuffer(device(), framebuffer, nullptr);
  g_vkrCounters.framebuffers.fetch_sub(1);
}

void VKRObjectPipeline::setPipeline(VkPipeline newPipeline) {
  if (newPipeline == pipeline) return;
  // The counter follows changes between null and non-null; replacing one pipeline with another
  // leaves it as it is.
  if (!pipeline && newPipeline) g_vkrCounters.pipelines.fetch_add(1);
  else if (pipeline && !newPipeline) g_vkrCounters.pipelines.fetch_sub(1);
  pipeline = newPipeline;
  // The release store pairs with the acquire load in pipelineHandle, so a thread that sees the new
  // handle also sees what was written before it was published.
  publishedPipeline.store(newPipeline, std::memory_order_release);
}

VKRObjectPipeline::~VKRObjectPipeline() {
  const VkDevice d = device();
  if (pipeline) {
    vkDestroyPipeline(d, pipeline, nullptr);
    g_vkrCounters.pipelines.fetch_sub(1);
  }
  for (VkDescriptorSetLayout layout : {vertexDSL, pixelDSL, geometryDSL})
    if (layout) vkDestroyDescriptorSetLayout(d, layout, nullptr);
  if (pipelineLayout) vkDestroyPipelineLayout(d, pipelineLayout, nullptr);
}

VKRObjectDescriptorSet::VKRObjectDescriptorSet() { g_vkrCounters.descriptorSets.fetch_add(1); }

VKRObjectDescriptorSet::~VKRObjectDescriptorSet() {
  auto* r = VulkanRenderer::Current();
  // Freeing a single set requires a pool created with the free-descriptor-set flag.
  if (descriptorSet) vkFreeDescriptorSets(r->device, r->descriptorPool, 1, &descriptorSet);
  g_vkrCounters.descriptorSets.fetch_sub(1);
}
