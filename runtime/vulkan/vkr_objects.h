// Wrappers of Vulkan objects that recorded work may still use. Each combines a reference
// count (objects hold each other through self cells) with the number of the last command
// buffer that used it; owners give them up only through
// VulkanRenderer::releaseDestructibleObject, which destroys at once or queues.
#pragma once
#include <array>
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

#include "base/types.h"
#include "vulkan/loader.h"

struct TextureMemoryAllocation;

// The renderer's object statistics, shown by its debug overlay.
struct VkrCounters {
  std::atomic<u32> pipelines{0}, descriptorSets{0}, dsImageSamplers{0}, dsDynamicUniforms{0},
      dsStorageBuffers{0}, images{0}, imageViews{0}, imageSamplers{0}, renderPasses{0}, framebuffers{0};
};
extern VkrCounters g_vkrCounters;

class VKRMoveableRefCounter {
 public:
  VKRMoveableRefCounter() : selfCell(new VKRMoveableRefCounter*(this)) {}
  VKRMoveableRefCounter(const VKRMoveableRefCounter&) = delete;
  VKRMoveableRefCounter& operator=(const VKRMoveableRefCounter&) = delete;
  // Drops every reference this object holds.
  virtual ~VKRMoveableRefCounter();
  virtual void onRefCountZero() {}
  void addReference(VKRMoveableRefCounter* other);

  std::atomic<s32> refCount{0};
  VKRMoveableRefCounter** selfCell;
  std::vector<VKRMoveableRefCounter**> references;
};

class VKRDestructibleObject : public VKRMoveableRefCounter {
 public:
  // Unreferenced and its last command buffer has finished.
  bool canDestroy() const;
  u64 lastUseId = 0;
};

class VKRObjectTexture final : public VKRDestructibleObject {
 public:
  VKRObjectTexture();
  ~VKRObjectTexture() override;
  VkImage image = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  u32 flags = 0;
  u32 aspect = 0;
  TextureMemoryAllocation* allocation = nullptr;
};

class VKRObjectTextureView final : public VKRDestructibleObject {
 public:
  VKRObjectTextureView(VKRObjectTexture* texture, VkImageView view);
  ~VKRObjectTextureView() override;
  VkImageView view;
  VkSampler samplers[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};  // 0 nearest, 1 linear
};

class VKRObjectSampler final : public VKRDestructibleObject {
 public:
  // Every value of a create info that the sampler depends on, in one order: maximum anisotropy
  // and compare operation only where enabled, then the custom border colour record's format and
  // colour where one is chained (the only record the renderer chains).
  struct Inputs {
    std::array<u32, 24> words;
    u32 size = 0;
    bool operator==(const Inputs& o) const {
      return size == o.size && std::memcmp(words.data(), o.words.data(), 4 * size_t(size)) == 0;
    }
  };
  static Inputs Describe(const VkSamplerCreateInfo* info);
  // The shared sampler for create infos of equal inputs; the hash only picks the bucket, a hit
  // compares the inputs. The caller takes its own reference.
  static VKRObjectSampler* GetOrCreate(const VkSamplerCreateInfo* info);
  static u64 Hash(const VkSamplerCreateInfo* info);
  static u64 Hash(const Inputs& inputs);
  // At renderer teardown: every unreferenced cached sampler is released and the cache emptied.
  static void DestroyCache();
  static size_t CacheSize();
  ~VKRObjectSampler() override;
  void onRefCountZero() override;
  VkSampler sampler = VK_NULL_HANDLE;
  u64 hash = 0;
  Inputs inputs;

 private:
  VKRObjectSampler(const VkSamplerCreateInfo* info, const Inputs& inputs, u64 hash);
};

struct VKRAttachmentEntry {
  VKRObjectTextureView* view = nullptr;
  bool used = false;
  VkFormat format = VK_FORMAT_UNDEFINED;
  bool present() const { return view || used; }
};
struct VKRAttachmentInfo {
  VKRAttachmentEntry color[8];
  VKRAttachmentEntry depth;
  bool depthHasStencil = false;
};

// The dense attachment list and the subpass references of an attachment set.
struct VKRRenderPassLayout {
  std::vector<VkAttachmentDescription> descriptions;
  VkAttachmentReference color[8];
  VkAttachmentReference depth;
  static VKRRenderPassLayout Build(const VKRAttachmentInfo& attachments, VkImageLayout layout);
};

class VKRObjectRenderPass final : public VKRDestructibleObject {
 public:
  VKRObjectRenderPass(const VKRAttachmentInfo& attachments, int colorCount = 8);
  ~VKRObjectRenderPass() override;
  // Each present slot enters with its index, so formats of different slots cannot cancel.
  static u64 AttachmentHash(const VKRAttachmentInfo& attachments);
  // GENERAL, or the feedback-loop layout where the device enabled its dynamic state.
  static VkImageLayout AttachmentLayout();
  VkRenderPass renderPass = VK_NULL_HANDLE;
  u32 colorFormats[8] = {};
  u32 depthFormat = 0;
  u64 hash = 0;
};

class VKRObjectFramebuffer final : public VKRDestructibleObject {
 public:
  VKRObjectFramebuffer(VKRObjectRenderPass* renderPass, std::span<VKRObjectTextureView* const> views, VkExtent2D size);
  ~VKRObjectFramebuffer() override;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

class VKRObjectPipeline final : public VKRDestructibleObject {
 public:
  VKRObjectPipeline() = default;
  ~VKRObjectPipeline() override;
  void setPipeline(VkPipeline newPipeline);
  // Compile workers publish the pipeline; the draw thread polls it.
  VkPipeline pipelineHandle() const { return publishedPipeline.load(std::memory_order_acquire); }
  std::atomic<VkPipeline> publishedPipeline{VK_NULL_HANDLE};
  VkDescriptorSetLayout vertexDSL = VK_NULL_HANDLE, pixelDSL = VK_NULL_HANDLE, geometryDSL = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

class VKRObjectDescriptorSet final : public VKRDestructibleObject {
 public:
  VKRObjectDescriptorSet();
  ~VKRObjectDescriptorSet() override;
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
};
