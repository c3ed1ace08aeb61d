// The rings, the index space and the texture heaps on lavapipe, released by the renderer's
// real command-buffer numbers; stand-in memory properties for the non-coherent paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vulkan/plain_objects.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;

class VulkanMemory : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (r) mm = r->memoryManager.get();
  }
  // Type 0 as it is, but without HOST_COHERENT.
  void pretend_non_coherent() {
    for (u32 i = 0; i < mm->memoryProperties.memoryTypeCount; ++i)
      mm->memoryProperties.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  }
  VkImage make_image(u32 width, u32 height, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
    const VkImageCreateInfo info = PlainImageInfo(VK_IMAGE_TYPE_2D, format, width, height,
                                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    VkImage image = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateImage(r->device, &info, nullptr, &image), VK_SUCCESS);
    return image;
  }
  VkMemoryManager* mm = nullptr;
};

class FakeAdapter final : public ks::platform::VideoMemoryAdapter {
 public:
  FakeAdapter(bool matched, bool readable) : matched(matched), readable(readable) {}
  bool has_adapter() const override { return matched; }
  bool query(u64& usage, u64& budget) const override {
    usage = 1999999;
    budget = 4294967296ull;
    return readable;
  }
  bool matched, readable;
};

TEST_F(VulkanMemory, VideoMemoryFiguresComeFromTheAdapterInDecimalMegabytes) {
  int used = 0, budget = 0;
  EXPECT_FALSE(r->QueryVideoMemory(used, budget)) << "no adapter on this system";
  EXPECT_EQ(used, -1);
  EXPECT_EQ(budget, -1);
  r->dxgiAdapter = std::make_unique<FakeAdapter>(true, true);
  EXPECT_TRUE(r->QueryVideoMemory(used, budget));
  EXPECT_EQ(budget, 4294);
  EXPECT_EQ(used, 1);
  for (auto [matched, readable] : {std::pair(false, true), std::pair(true, false)}) {
    r->dxgiAdapter = std::make_unique<FakeAdapter>(matched, readable);
    used = budget = 0;
    EXPECT_FALSE(r->QueryVideoMemory(used, budget));
    EXPECT_EQ(used, -1);
    EXPECT_EQ(budget, -1);
  }
  r->dxgiAdapter.reset();
}

TEST_F(VulkanMemory, MemoryTypeListsAndTheirFailure) {
  const auto all = mm->ListMemoryTypes(~0u, 0);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), 0u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  testing::internal::CaptureStderr();
  try {
    mm->ListMemoryTypes(0x2, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to find suitable memory type (0x000002 0x000010)");
  }
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unrecoverable error in Vulkan renderer"));
}

TEST_F(VulkanMemory, StagingRingAllocatesAlignedAndGrowsByMultiples) {
  auto& ring = mm->stagingRing;
  const auto a = ring.Allocate(1, 4);
  EXPECT_EQ(a.size, 128u);
  EXPECT_EQ(a.offset % 128, 0u);
  ASSERT_EQ(ring.buffers.size(), 1u);
  EXPECT_EQ(ring.buffers[0].size, 0x2000000u);
  const auto b = ring.Allocate(100, 512);
  EXPECT_EQ(b.offset, 512u);
  EXPECT_EQ(b.mapped, ring.buffers[0].mapped + 512);
  // One entry per command buffer, however many allocations it made.
  EXPECT_EQ(ring.buffers[0].starts.size(), 1u);
  const auto big = ring.Allocate(40u << 20, 256);
  ASSERT_EQ(ring.buffers.size(), 2u);
  EXPECT_EQ(ring.buffers[1].size, 64u << 20);
  EXPECT_EQ(big.bufferIndex, 1u);
  u32 count;
  u64 total, free;
  ring.GetStats(count, total, free);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(total, (32u << 20) + (64u << 20));
  EXPECT_EQ(free, (32u << 20) - 640 + (64u << 20) - (40u << 20));
  std::memset(a.mapped, 0xAB, a.size);
  ring.FlushAllocation(a);
}

TEST_F(VulkanMemory, RingSpaceComesBackTwoCommandBuffersLater) {
  auto& ring = mm->vertexRing;
  const u32 quarter = 0x100000;  // four per 4 MiB buffer
  const u64 first = r->GetCurrentCommandBufferId();
  ring.Allocate(quarter, 128);
  ring.Allocate(quarter, 128);
  r->SubmitCommandBuffer();
  ring.Allocate(quarter, 128);
  r->SubmitCommandBuffer();
  ring.Allocate(quarter, 128);
  ASSERT_EQ(ring.buffers[0].starts.size(), 3u);
  EXPECT_EQ(ring.buffers[0].starts[0].commandBuffer, first);
  EXPECT_EQ(ring.buffers[0].starts[2].offset, 3 * quarter);
  // Full: the next request opens a second buffer.
  EXPECT_EQ(ring.Allocate(quarter, 128).bufferIndex, 1u);
  auto& b = ring.buffers[0];
  r->SubmitCommandBuffer();
  finish_all();
  // Numbers first .. first+3 have finished; the last two finished ones are still held.
  const u64 finished = r->finishedCommandBufferCount.load() - 1;
  ASSERT_EQ(finished, first + 3);
  ASSERT_EQ(b.starts.size(), 1u);
  EXPECT_EQ(b.starts[0].commandBuffer, first + 2);
  EXPECT_EQ(b.starts[0].offset, 3 * quarter);
  // The first half is free again: a request wraps to offset 0.
  const auto wrapped = ring.Allocate(quarter, 128);
  EXPECT_EQ(wrapped.bufferIndex, 0u);
  EXPECT_EQ(wrapped.offset, 0u);
  EXPECT_EQ(b.starts.back().offset, 0u);
  // Between the new head and the tail there is room for two quarters, not three.
  EXPECT_EQ(ring.Allocate(3 * quarter, 128).bufferIndex, 1u);
  const auto between = ring.Allocate(2 * quarter, 128);
  EXPECT_EQ(between.bufferIndex, 0u);
  EXPECT_EQ(between.offset, quarter);
}

// On a device whose memory is the host's, every page a ring has written stays resident: once a
// quarter of the buffer before its oldest use is free again the ring goes back to its start
// and reuses those pages, instead of walking on through the rest of the buffer.
TEST_F(VulkanMemory, RingGoesBackToItsStartOnceAQuarterBeforeItsOldestUseIsFree) {
  auto& ring = mm->vertexRing;
  const u32 quarter = 0x100000;  // of the 4 MiB buffer
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ring.Allocate(128, 128).offset, 128u * i);
    r->SubmitCommandBuffer();
  }
  finish_all();
  auto& b = ring.buffers[0];
  ASSERT_FALSE(b.starts.empty());
  ASSERT_LT(b.starts.front().offset, quarter);
  EXPECT_EQ(ring.Allocate(128, 128).offset, 384u) << "too little is free before the oldest use: on from the head";
  EXPECT_EQ(ring.Allocate(quarter, 128).offset, 512u);
  r->SubmitCommandBuffer();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ring.Allocate(128, 128).offset, 512u + quarter + 128u * i);
    r->SubmitCommandBuffer();
  }
  finish_all();
  ASSERT_FALSE(b.starts.empty());
  ASSERT_GE(b.starts.front().offset, quarter);
  const auto back = ring.Allocate(128, 128);
  EXPECT_EQ(back.bufferIndex, 0u);
  EXPECT_EQ(back.offset, 0u);
  EXPECT_EQ(ring.Allocate(128, 128).offset, 128u) << "and on from there, below the oldest use";
  EXPECT_EQ(ring.buffers.size(), 1u);
}

TEST_F(VulkanMemory, IdleTrailingRingBufferIsRemovedButTheFirstStays) {
  auto& ring = mm->vertexRing;
  ring.Allocate(0x300000, 128);
  ring.Allocate(0x300000, 128);
  ASSERT_EQ(ring.buffers.size(), 2u);
  // Number 0 itself keeps its entries; from 1 on the buffers are idle.
  mm->ReleaseFinished(0);
  for (u64 n = 1; n < 1000; ++n) mm->ReleaseFinished(n);
  EXPECT_EQ(ring.buffers.size(), 2u) << "999 idle rounds";
  mm->ReleaseFinished(1000);
  EXPECT_EQ(ring.buffers.size(), 1u);
  for (int i = 0; i < 3000; ++i) mm->ReleaseFinished(6000 + i);
  EXPECT_EQ(ring.buffers.size(), 1u);
}

TEST_F(VulkanMemory, NonCoherentStagingFlushesWhatWasWritten) {
  pretend_non_coherent();
  auto& ring = mm->stagingRing;
  const auto a = ring.Allocate(200, 256);
  ASSERT_TRUE(ring.buffers[0].needsFlush);
  std::memset(a.mapped, 1, a.size);
  ring.FlushAllocation(a);  // the layer judges the range
  VkIndexAllocation* index = mm->indexAllocator.Reserve(33, 32);
  ASSERT_TRUE(mm->indexAllocator.heap.chunks[0]->needsFlush);
  index = mm->indexAllocator.Reserve(70, 32);  // an offset and size off the atom size
  EXPECT_EQ(index->offset % 64, 0u) << "second range follows the 64-byte first";
  mm->indexAllocator.Flush(index);
}

TEST_F(VulkanMemory, ARingBufferThatCannotBeMadeIsUnrecoverable) {
  pretend_non_coherent();  // the vertex ring asks for coherent memory
  testing::internal::CaptureStderr();
  EXPECT_THROW(
      try { mm->vertexRing.Allocate(64, 128); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create a ring buffer of 4194304 bytes");
        throw;
      },
      std::runtime_error);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unrecoverable error in Vulkan renderer"));
  EXPECT_TRUE(mm->vertexRing.buffers.empty());
}

TEST_F(VulkanMemory, IndexSpaceReleasedAt7IsFreedBy7Not6) {
  auto& ia = mm->indexAllocator;
  while (r->GetCurrentCommandBufferId() < 6) r->SubmitCommandBuffer();
  finish_all();  // submits 6 too: 0 .. 6 have finished, 7 is being recorded
  ASSERT_EQ(r->GetCurrentCommandBufferId(), 7u);
  // Released while 7 is recorded; the allocator is told of 6 and 7 directly.
  VkIndexAllocation* a = ia.Reserve(1000, 32);
  EXPECT_EQ(a->size, 1000u);
  EXPECT_EQ(a->mapped, ia.heap.chunks[a->chunkIndex]->mapped + a->offset);
  EXPECT_FALSE(ia.heap.chunks[0]->needsFlush);
  ia.Flush(a);
  EXPECT_EQ(ia.live.size(), 1u);
  ia.Release(a);
  EXPECT_TRUE(ia.live.empty());
  ASSERT_EQ(ia.pendingRelease.count(7), 1u);
  EXPECT_EQ(ia.heap.allocatedBytes, 1024u);
  ia.ReleaseFinished(6);
  EXPECT_EQ(ia.heap.allocatedBytes, 1024u);
  ia.ReleaseFinished(7);
  EXPECT_EQ(ia.heap.allocatedBytes, 0u);
  EXPECT_TRUE(ia.pendingRelease.empty());
  u32 chunks;
  u64 total, free;
  ia.GetStats(chunks, total, free);
  EXPECT_EQ(chunks, 1u);
  EXPECT_EQ(total, 4u << 20);
  EXPECT_EQ(free, 4u << 20);
  // The record comes from the pool again.
  EXPECT_EQ(ia.Reserve(16, 32), a);
}

TEST_F(VulkanMemory, IndexSpaceIsFreedThroughTheRenderersRetirement) {
  auto& ia = mm->indexAllocator;
  VkIndexAllocation* a = ia.Reserve(4096, 32);
  ia.Release(a);
  EXPECT_EQ(ia.heap.allocatedBytes, 4096u);
  finish_all();
  EXPECT_EQ(ia.heap.allocatedBytes, 0u);
}

TEST_F(VulkanMemory, ImagesShareTheHeapOfTheirMemoryTypeBits) {
  // The renderer's null textures may already hold a little of the heap.
  const u64 before = mm->textureHeaps.empty() ? 0 : mm->textureHeaps.begin()->second->allocatedBytes;
  VkImage a = make_image(256, 256), b = make_image(64, 64);
  TextureMemoryAllocation* ma = mm->AllocateImageMemory(a);
  TextureMemoryAllocation* mb = mm->AllocateImageMemory(b);
  EXPECT_EQ(ma->memoryTypeBits, mb->memoryTypeBits);
  ASSERT_EQ(mm->textureHeaps.size(), 1u);
  auto& heap = *mm->textureHeaps.begin()->second;
  EXPECT_EQ(heap.totalBytes, 16u << 20);
  EXPECT_EQ(ma->allocation.chunkIndex, mb->allocation.chunkIndex);
  EXPECT_NE(ma->allocation.offset, mb->allocation.offset);
  const auto lines = mm->HeapReportLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], fmt::format("{:#08x} Size: 0MB/16MB", ma->memoryTypeBits));
  mm->FreeImageMemory(ma);
  mm->FreeImageMemory(mb);
  EXPECT_EQ(heap.allocatedBytes, before);
  vkDestroyImage(r->device, a, nullptr);
  vkDestroyImage(r->device, b, nullptr);

  // A record naming no heap is only reported.
  TextureMemoryAllocation stray{0x40000000, {}, 0};
  testing::internal::CaptureStderr();
  mm->FreeImageMemory(&stray);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Internal texture heap error"));
}

TEST_F(VulkanMemory, FullTextureHeapEvictsUnusedTexturesThenGivesUp) {
  VkImage image = make_image(1024, 1024);
  // Only what the first chunk holds: the heap may not grow.
  TextureMemoryAllocation* first = mm->AllocateImageMemory(image);
  auto& heap = *mm->textureHeaps.begin()->second;
  heap.noMoreChunks = true;
  std::vector<TextureMemoryAllocation*> held;
  VkImage other = make_image(1024, 1024);
  for (;;) {
    auto a = heap.Alloc(first->size, 64);
    if (a.failed()) break;
    held.push_back(new TextureMemoryAllocation{first->memoryTypeBits, a, first->size});
  }
  int deleted = 0;
  std::vector<void*> unused;
  for (int i = 0; i < 25; ++i) unused.push_back(reinterpret_cast<void*>(i + 1));
  mm->textureEviction.collectUnused = [&] { return unused; };
  mm->textureEviction.deleteTexture = [&](void*) {
    ++deleted;
    if (deleted == 21) {  // the second round frees memory
      mm->FreeImageMemory(held.back());
      held.pop_back();
    }
  };
  TextureMemoryAllocation* placed = mm->AllocateImageMemory(other);
  EXPECT_EQ(deleted, 25);
  held.push_back(placed);
  vkDestroyImage(r->device, other, nullptr);

  // Nothing left to evict.
  other = make_image(1024, 1024);
  mm->textureEviction.collectUnused = [] { return std::vector<void*>{}; };
  testing::internal::CaptureStderr();
  EXPECT_THROW(mm->AllocateImageMemory(other), std::runtime_error);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Msg: Ran out of VRAM for textures"));
  vkDestroyImage(r->device, other, nullptr);
  for (auto* h : held) mm->FreeImageMemory(h);
  mm->FreeImageMemory(first);
  vkDestroyImage(r->device, image, nullptr);
}
}  // namespace
