// Renderer objects and their deferred destruction on lavapipe, with the renderer's real
// command-buffer numbers; the attachment hash and render-pass layouts as pure functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::Contains;
using ::testing::Pair;

// Checks when renderer objects may be destroyed: an object goes once the command buffer that last
// used it has finished and nothing references it, and waits in the renderer's queue until then.
// The cases wrap Vulkan handles, stamp them with a command-buffer id, release them and call
// finish_all() to submit and wait. The global counters and the queue size show what is still
// alive. Two further tests at the end work on attachment descriptions alone and need no renderer.
class VulkanObjects : public ks::test::RendererTest {
 protected:
  // The base tear-down comes first: it shuts the renderer down and deletes it, and what is still
  // queued or cached must go with it. A counter above zero afterwards means that an object
  // outlived the renderer. `env` is null without a display or after a failed initialisation, and
  // then nothing is checked.
  void TearDown() override {
    if (!env) return;
    RendererTest::TearDown();
    EXPECT_EQ(g_vkrCounters.images.load(), 0u);
    EXPECT_EQ(g_vkrCounters.imageViews.load(), 0u);
    EXPECT_EQ(g_vkrCounters.imageSamplers.load(), 0u);
    EXPECT_EQ(g_vkrCounters.renderPasses.load(), 0u);
    EXPECT_EQ(g_vkrCounters.framebuffers.load(), 0u);
    EXPECT_EQ(g_vkrCounters.descriptorSets.load(), 0u);
    EXPECT_EQ(VKRObjectSampler::CacheSize(), 0u);
  }

  VKRObjectTexture* make_texture(VkFormat format = VK_FORMAT_R8G8B8A8_UNORM, bool depth = false) {
    auto* t = new VKRObjectTexture();
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {16, 16, 1};
    info.mipLevels = info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    EXPECT_EQ(vkCreateImage(r->device, &info, nullptr, &t->image), VK_SUCCESS);
    t->format = format;
    t->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    t->allocation = r->memoryManager->AllocateImageMemory(t->image);
    return t;
  }
  // The new view takes a reference on the texture, which holds back the texture's destruction
  // while the view exists.
  VKRObjectTextureView* make_view(VKRObjectTexture* t) {
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = t->image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = t->format;
    v.subresourceRange = {t->aspect, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateImageView(r->device, &v, nullptr, &view), VK_SUCCESS);
    return new VKRObjectTextureView(t, view);
  }
  static VkSamplerCreateInfo sampler_info() {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = info.minFilter = VK_FILTER_LINEAR;
    info.maxLod = 4;
    info.maxAnisotropy = 1;
    return info;
  }
};

TEST_F(VulkanObjects, ReleaseDestroysAtOnceOnlyAfterTheLastUseFinished) {
  finish_all();
  auto* done = make_texture();
  // Finished ids lie below the count: with a count of 5, id 4 is a finished one. The finish_all()
  // above makes the count at least one, so the subtraction cannot wrap.
  done->lastUseId = r->finishedCommandBufferCount.load() - 1;
  r->releaseDestructibleObject(done);
  EXPECT_EQ(r->DestructionQueueSize(), 0u);
  EXPECT_EQ(g_vkrCounters.images.load(), 0u);

  auto* busy = make_texture();
  r->markUsedByCurrentCommandBuffer(busy);
  const u64 used = r->GetCurrentCommandBufferId();
  EXPECT_EQ(busy->lastUseId, used);
  r->releaseDestructibleObject(busy);
  EXPECT_EQ(r->DestructionQueueSize(), 1u);
  // Passes over the queue do not age an object out: its buffer has not been submitted, so the
  // image has to survive all three.
  for (int i = 0; i < 3; ++i) r->processDestructionQueue();
  EXPECT_EQ(r->DestructionQueueSize(), 1u) << "still being recorded";
  EXPECT_EQ(g_vkrCounters.images.load(), 1u);
  finish_all();
  ASSERT_TRUE(r->HasCommandBufferFinished(used));
  EXPECT_EQ(r->DestructionQueueSize(), 0u);
  EXPECT_EQ(g_vkrCounters.images.load(), 0u);
}

TEST_F(VulkanObjects, AReferencedObjectWaitsForItsUsersAndTheQueueKeepsOrder) {
  finish_all();
  const u64 finished = r->finishedCommandBufferCount.load() - 1;
  auto* texture = make_texture();
  auto* view = make_view(texture);
  texture->lastUseId = view->lastUseId = finished;
  EXPECT_EQ(texture->refCount.load(), 1);
  auto* later = make_texture();
  r->markUsedByCurrentCommandBuffer(later);
  // Queued despite its finished last use, because the view still refers to it. `later` is queued
  // behind it for the opposite reason: no references, but a buffer still being recorded.
  r->releaseDestructibleObject(texture);
  r->releaseDestructibleObject(later);
  ASSERT_EQ(r->DestructionQueueSize(), 2u);
  r->releaseDestructibleObject(view);  // unreferenced and finished: gone at once
  EXPECT_EQ(g_vkrCounters.imageViews.load(), 0u);
  // Destroying the view drops its reference, but the texture stays in the queue until the next
  // pass.
  EXPECT_EQ(texture->refCount.load(), 0);
  r->processDestructionQueue();
  ASSERT_EQ(r->DestructionQueueSize(), 1u);
  EXPECT_EQ(r->destructionQueue[0], later);
  finish_all();
  EXPECT_EQ(r->DestructionQueueSize(), 0u);
}

TEST_F(VulkanObjects, FramebufferReferencesItsPassAndViewsWithoutReleasingThem) {
  auto* ct = make_texture();
  auto* dt = make_texture(VK_FORMAT_D32_SFLOAT, true);
  auto* cv = make_view(ct);
  auto* dv = make_view(dt);
  VKRAttachmentInfo info;
  info.color[0] = {cv, true, VK_FORMAT_R8G8B8A8_UNORM};
  info.depth = {dv, true, VK_FORMAT_D32_SFLOAT};
  // lavapipe offers the feedback-loop layout alone, without its dynamic state: the device
  // does not enable it, so attachments rest in GENERAL.
  EXPECT_FALSE(r->features.feedbackLoopDynamicState);
  EXPECT_EQ(VKRObjectRenderPass::AttachmentLayout(), VK_IMAGE_LAYOUT_GENERAL);
  auto* pass = new VKRObjectRenderPass(info, 1);
  EXPECT_EQ(pass->colorFormats[0], static_cast<u32>(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(pass->depthFormat, static_cast<u32>(VK_FORMAT_D32_SFLOAT));
  // The pass holds the first reference to the view. The framebuffer adds a second one below and
  // gives back just its own when it is destroyed.
  EXPECT_EQ(cv->refCount.load(), 1);
  VKRObjectTextureView* views[] = {cv, dv};
  auto* fb = new VKRObjectFramebuffer(pass, views, {16, 16});
  EXPECT_EQ(pass->refCount.load(), 1);
  EXPECT_EQ(cv->refCount.load(), 2);
  EXPECT_EQ(dv->refCount.load(), 2);
  EXPECT_EQ(g_vkrCounters.framebuffers.load(), 1u);
  r->releaseDestructibleObject(fb);
  finish_all();
  EXPECT_EQ(g_vkrCounters.framebuffers.load(), 0u);
  EXPECT_EQ(pass->refCount.load(), 0);
  EXPECT_EQ(cv->refCount.load(), 1);
  EXPECT_EQ(g_vkrCounters.renderPasses.load(), 1u) << "the owner releases the pass";
  // Users come before what they use: the pass refers to the views, and the views to the textures.
  for (VKRDestructibleObject* o : std::initializer_list<VKRDestructibleObject*>{pass, cv, dv, ct, dt})
    r->releaseDestructibleObject(o);
  finish_all();
  EXPECT_EQ(r->DestructionQueueSize(), 0u);
}

TEST_F(VulkanObjects, SamplersAreSharedAndGoWithTheirLastUser) {
  VkSamplerCreateInfo a = sampler_info(), b = sampler_info();
  a.maxAnisotropy = 1;
  b.maxAnisotropy = 16;  // ignored: anisotropy is off in both
  VKRObjectSampler* s = VKRObjectSampler::GetOrCreate(&a);
  EXPECT_EQ(VKRObjectSampler::GetOrCreate(&b), s);
  EXPECT_EQ(VKRObjectSampler::CacheSize(), 1u);
  // With anisotropy on, 1 and 16 must give different hashes. Hashing creates nothing, so the cache
  // still holds one sampler.
  b.anisotropyEnable = VK_TRUE;
  a.anisotropyEnable = VK_TRUE;
  EXPECT_NE(VKRObjectSampler::Hash(&a), VKRObjectSampler::Hash(&b));
  VkSamplerCustomBorderColorCreateInfoEXT border{VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT};
  VkSamplerCreateInfo c = sampler_info();
  const u64 plain = VKRObjectSampler::Hash(&c);
  // The hash has to follow the pNext chain, or samplers that differ just in their chained border
  // colour would be shared.
  c.pNext = &border;
  border.customBorderColor.float32[1] = 0.5f;
  EXPECT_NE(VKRObjectSampler::Hash(&c), plain);

  auto* set = new VKRObjectDescriptorSet();
  // The test never releases the sampler itself. The set's reference keeps it alive, and destroying
  // the set removes that last reference and with it the sampler.
  set->addReference(s);
  r->markUsedByCurrentCommandBuffer(set);
  r->releaseDestructibleObject(set);
  EXPECT_EQ(g_vkrCounters.imageSamplers.load(), 1u);
  finish_all();
  EXPECT_EQ(g_vkrCounters.descriptorSets.load(), 0u);
  EXPECT_EQ(g_vkrCounters.imageSamplers.load(), 0u);
  EXPECT_EQ(VKRObjectSampler::CacheSize(), 0u);
}

TEST_F(VulkanObjects, PipelineCountsOnlyHeldHandles) {
  auto* p = new VKRObjectPipeline();
  const u32 before = g_vkrCounters.pipelines.load();
  // The handle is made up and serves for counting alone. Setting the same value twice counts once,
  // and the null below takes it out again before the object is released.
  p->setPipeline(reinterpret_cast<VkPipeline>(0x1234));
  p->setPipeline(reinterpret_cast<VkPipeline>(0x1234));
  EXPECT_EQ(g_vkrCounters.pipelines.load(), before + 1);
  p->setPipeline(VK_NULL_HANDLE);
  EXPECT_EQ(g_vkrCounters.pipelines.load(), before);
  finish_all();
  r->releaseDestructibleObject(p);
}

TEST_F(VulkanObjects, QueuedObjectsAreGoneAtTeardown) {
  auto* t = make_texture();
  auto* v = make_view(t);
  r->markUsedByCurrentCommandBuffer(t);
  r->markUsedByCurrentCommandBuffer(v);
  // The texture enters the queue ahead of the view that refers to it, so the drain at shutdown has
  // to cope with an entry whose user comes later.
  r->releaseDestructibleObject(t);
  r->releaseDestructibleObject(v);
  auto sampler = sampler_info();
  VKRObjectSampler::GetOrCreate(&sampler);  // unreferenced in the cache
  EXPECT_EQ(r->DestructionQueueSize(), 2u);
  // TearDown deletes the renderer: the queue drains and the layer's leak report stays empty.
}

TEST_F(VulkanObjects, DebugOverlayLinesInOrder) {
  auto* t = make_texture();
  r->markUsedByCurrentCommandBuffer(t);
  r->releaseDestructibleObject(t);
  r->memoryManager->stagingRing.Allocate(1000, 256);
  const auto lines = r->DebugOverlayLines();
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[0].first, "--- Vulkan debug info ---");
  EXPECT_EQ(lines[6].first, "Images         1");
  EXPECT_EQ(lines[11].first, "DestructionQ   1");
  EXPECT_EQ(lines[12].first, "BeginRP/f      0");
  EXPECT_EQ(lines[14].first, "--- Cache debug info ---");
  EXPECT_THAT(lines, Contains(Pair("Staging", "000001KB / 032768KB Buffers: 1")));
  EXPECT_THAT(lines, Contains(Pair("Index", "000000KB / 000000KB Buffers: 0")));
  EXPECT_EQ(lines[17].first, "--- Tex heaps ---");
  EXPECT_THAT(lines[18].first, ::testing::EndsWith("Size: 0MB/16MB"));
}

// Pure: no device needed.
TEST(VulkanRenderPass, AttachmentLayoutsAreDenseWithUnusedGaps) {
  VKRAttachmentInfo info;
  // The views are null because the layout is built from the other fields. Slot 1 stays absent to
  // make a gap.
  info.color[0] = {nullptr, true, VK_FORMAT_R8G8B8A8_UNORM};
  info.color[2] = {nullptr, true, VK_FORMAT_R16G16B16A16_SFLOAT};
  info.depth = {nullptr, true, VK_FORMAT_D24_UNORM_S8_UINT};
  info.depthHasStencil = true;
  const auto layout = VKRRenderPassLayout::Build(info, VK_IMAGE_LAYOUT_GENERAL);
  ASSERT_EQ(layout.descriptions.size(), 3u);
  // Descriptions are packed while references keep their slot: colour 0 maps to description 0,
  // colour 2 to 1 and depth to 2. The unused reference in slot 1 keeps shader output 2 on its own
  // slot.
  EXPECT_EQ(layout.color[0].attachment, 0u);
  EXPECT_EQ(layout.color[1].attachment, VK_ATTACHMENT_UNUSED);
  EXPECT_EQ(layout.color[2].attachment, 1u);
  EXPECT_EQ(layout.depth.attachment, 2u);
  EXPECT_EQ(layout.descriptions[1].format, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(layout.descriptions[2].stencilLoadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  EXPECT_EQ(layout.descriptions[0].stencilLoadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  for (const auto& d : layout.descriptions) {
    EXPECT_EQ(d.initialLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(d.finalLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(d.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  }
}

TEST(VulkanRenderPass, NoHashCollisionOverPairsOfFormatsAndSlots) {
  // The old form rotl(h + format + 31 * i, 7) made B10G11R11 in slot 1 equal RGBA16_UNORM in slot 2.
  ASSERT_EQ(VK_FORMAT_B10G11R11_UFLOAT_PACK32 - 31, VK_FORMAT_R16G16B16A16_UNORM);
  // Adding 31 times the slot to the format gives 122 + 31 = 153 for the first and 91 + 62 = 153
  // for the second, so a plain sum could not tell this pair apart.
  VKRAttachmentInfo one, two;
  one.color[1] = {nullptr, true, VK_FORMAT_B10G11R11_UFLOAT_PACK32};
  two.color[2] = {nullptr, true, VK_FORMAT_R16G16B16A16_UNORM};
  EXPECT_NE(VKRObjectRenderPass::AttachmentHash(one), VKRObjectRenderPass::AttachmentHash(two));
  EXPECT_EQ(VKRObjectRenderPass::AttachmentHash(VKRAttachmentInfo{}), 0u);

  // Every set of one or two attachments (slots 0-7 colour, 8 depth) over 130 formats.
  std::map<u64, std::vector<std::pair<int, int>>> seen;
  // The map keeps the first description stored under a hash. A later one with the same hash is a
  // collision only if it differs, because the loops below produce some descriptions twice.
  const auto check = [&](std::vector<std::pair<int, int>> description) {
    VKRAttachmentInfo info;
    for (auto [slot, format] : description)
      (slot == 8 ? info.depth : info.color[slot]) = {nullptr, true, static_cast<VkFormat>(format)};
    const auto [it, inserted] = seen.emplace(VKRObjectRenderPass::AttachmentHash(info), description);
    if (!inserted && it->second != description)
      ADD_FAILURE() << "slot " << description[0].first << " format " << description[0].second << " collides";
  };
  for (int slotA = 0; slotA < 9; ++slotA)
    for (int fa = 1; fa <= 130; ++fa) {
      check({{slotA, fa}});
      // slotB starts above slotA, so a pair of slots comes up in one order only. The second format
      // is one of five fixed values or fa itself, which makes 36 slot pairs x 130 x 6 = 28080
      // checks. When fa is one of the five, such as 37, the same pair is checked twice.
      for (int slotB = slotA + 1; slotB < 9; ++slotB)
        for (int fb : {37, 44, 91, 122, 126, fa}) check({{slotA, fa}, {slotB, fb}});
    }
}
}  // namespace
