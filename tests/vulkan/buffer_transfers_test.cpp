// The cache buffer's uploads and copies read back, and the binding state the draw path reads,
// on lavapipe with the validation layer watching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;

// Filled by counting_bind with one slot and offset pair for each slot bound, in the order of the
// calls.
std::vector<std::pair<u32, VkDeviceSize>> g_bindings;
PFN_vkCmdBindVertexBuffers g_realBind = nullptr;
// Stands in for the real bind function and passes every call on to it. One call can cover several
// slots, so the list counts slots, not calls.
void VKAPI_PTR counting_bind(VkCommandBuffer cmd, u32 first, u32 count, const VkBuffer* buffers,
                             const VkDeviceSize* offsets) {
  for (u32 i = 0; i < count; ++i) g_bindings.emplace_back(first + i, offsets[i]);
  g_realBind(cmd, first, count, buffers, offsets);
}

class CacheBuffer : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // Returning here does not stop the test body from running, which is why each test checks env
    // again before it touches the renderer.
    if (!env) return;
    ASSERT_TRUE(r->CreateCacheBuffer(kSize));
  }
  // lavapipe's one memory type is host-visible: the test reads the buffers directly.
  std::vector<u8> read(VkDeviceMemory memory, u32 offset, u32 size) {
    // Recorded copies reach the memory only when the GPU has run them, so the work must be
    // finished before the mapping is read.
    finish_all();
    void* p = nullptr;
    EXPECT_EQ(vkMapMemory(r->device, memory, 0, VK_WHOLE_SIZE, 0, &p), VK_SUCCESS);
    std::vector<u8> out(static_cast<u8*>(p) + offset, static_cast<u8*>(p) + offset + size);
    vkUnmapMemory(r->device, memory);
    return out;
  }
  static std::vector<u8> pattern(u32 size, u8 seed) {
    std::vector<u8> v(size);
    // The value wraps at 256. As 13 is odd, 256 bytes in a row all differ, and two different seeds
    // differ at every position.
    for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>(i * 13 + seed);
    return v;
  }
  static constexpr u32 kSize = 0x100000;
};

TEST_F(CacheBuffer, IsMadeLongerThanAskedWithItsBase) {
  if (!env) return;
  EXPECT_EQ(r->cacheBufferBase, 0x10000000u);
  EXPECT_EQ(r->cacheBuffer.size, kSize);
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(r->device, r->cacheBuffer.buffer, &req);
  // The buffer has at least 0x10000 bytes more than asked for, while cacheBuffer.size still
  // reports the size asked for.
  EXPECT_GE(req.size, u64{kSize} + 0x10000);
  // Made again, it replaces the first one.
  ASSERT_TRUE(r->CreateCacheBuffer(kSize / 2));
  EXPECT_EQ(r->cacheBuffer.size, kSize / 2);
}

TEST_F(CacheBuffer, UploadsAndCopiesReadBack) {
  if (!env) return;
  const std::vector<u8> a = pattern(1000, 1), b = pattern(300, 9);
  r->UploadToCacheBuffer(a.data(), 0x1000, 1000);
  r->UploadToCacheBuffer(b.data(), 0x1100, 300);  // a later upload overwrites part of the first
  // The copy is issued after both uploads and must see their combined result, so the order of the
  // three operations has to be kept.
  r->CopyWithinCacheBuffer(0x1000, 0x8000, 1000);
  std::vector<u8> expected = a;
  // The second upload begins 0x1100 - 0x1000 = 0x100 bytes into the first.
  std::copy(b.begin(), b.end(), expected.begin() + 0x100);
  EXPECT_EQ(read(r->cacheBuffer.memory, 0x1000, 1000), expected);
  EXPECT_EQ(read(r->cacheBuffer.memory, 0x8000, 1000), expected);

  // Stream-out data written by shaders lands in the ring; here the test writes it.
  const std::vector<u8> so = pattern(512, 77);
  void* p = nullptr;
  ASSERT_EQ(vkMapMemory(r->device, r->streamoutRingBuffer.memory, 0, VK_WHOLE_SIZE, 0, &p), VK_SUCCESS);
  std::memcpy(static_cast<u8*>(p) + 0x2000, so.data(), so.size());
  vkUnmapMemory(r->device, r->streamoutRingBuffer.memory);
  r->CopyStreamOutToCacheBuffer(0x2000, 0x20000, 512);
  EXPECT_EQ(read(r->cacheBuffer.memory, 0x20000, 512), so);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(CacheBuffer, RangesOutsideTheBuffersAreRefused) {
  if (!env) return;
  const std::vector<u8> a = pattern(64, 3);
  testing::internal::CaptureStderr();
  // The last 32 bytes would lie past the end. The start, 0x100000 - 32, is the 0xfffe0 named in
  // the log.
  r->UploadToCacheBuffer(a.data(), kSize - 32, 64);
  // In 32 bits this start plus 64 wraps round to 0x30, so a plain check of the sum would let it
  // through.
  r->UploadToCacheBuffer(a.data(), 0xFFFFFFF0u, 64);
  // Vulkan does not allow a copy region of size zero, so this call must not reach the command
  // buffer.
  r->UploadToCacheBuffer(a.data(), 0, 0);
  r->CopyWithinCacheBuffer(0, kSize - 16, 64);
  // Source 0 to 64 and destination 32 to 96 share bytes, which Vulkan forbids for a copy within
  // one buffer.
  r->CopyWithinCacheBuffer(0, 32, 64);  // overlapping
  r->CopyStreamOutToCacheBuffer(VulkanRenderer::kStreamoutRingSize - 16, 0, 64);
  // The first binding starts exactly at the end of the buffer; the second names slot 16, which is
  // refused with its own message.
  const LatteVertexBufferBinding outside[] = {{0, 16, kSize, 16}, {16, 16, 0, 16}};
  r->BindVertexBuffers(outside);
  // The second index runs from 0 to 15, so 16 is one past the last.
  r->SetUniformBuffer(0, 16, 0);
  r->SetStreamoutBuffer(4, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Cache buffer upload of 64 bytes at 0xfffe0 refused"));
  EXPECT_THAT(log, HasSubstr("Cache buffer copy of 64 bytes from 0x0 to 0x20 refused"));
  EXPECT_THAT(log, HasSubstr("Stream-out copy of 64 bytes"));
  EXPECT_THAT(log, HasSubstr("Vertex buffer 16 at 0x0 refused"));
  EXPECT_THAT(log, HasSubstr("Stream-out buffer 4 does not exist"));
  finish_all();
  // No validation message means that none of the refused ranges was handed to Vulkan.
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(CacheBuffer, OneBindingPerSlotAndOffsetInACommandBuffer) {
  if (!env) return;
  // The real function must be saved before the pointer is replaced, since counting_bind calls
  // through it. Restore puts it back however the test ends, so later tests do not go through the
  // counter.
  g_realBind = vkCmdBindVertexBuffers;
  vkCmdBindVertexBuffers = counting_bind;
  struct Restore {
    ~Restore() { vkCmdBindVertexBuffers = g_realBind; }
  } restore;
  g_bindings.clear();
  const LatteVertexBufferBinding first[] = {{3, 16, 0x100, 64}, {5, 8, 0x200, 64}};
  const LatteVertexBufferBinding moved[] = {{3, 16, 0x100, 64}, {5, 8, 0x300, 64}};
  r->BindVertexBuffers(first);
  r->BindVertexBuffers(first);
  // The second identical call adds nothing: a slot is bound again only when its binding changes.
  EXPECT_EQ(g_bindings, (std::vector<std::pair<u32, VkDeviceSize>>{{3, 0x100}, {5, 0x200}}));
  r->BindVertexBuffers(moved);
  // Only slot 5 has a new offset, so the count goes from 2 to 3.
  EXPECT_EQ(g_bindings.size(), 3u);
  EXPECT_EQ(g_bindings.back(), (std::pair<u32, VkDeviceSize>{5, 0x300}));
  // A new command buffer holds no bindings.
  r->SubmitCommandBuffer();
  r->BindVertexBuffers(moved);
  // Both slots are bound again after the submit although their offsets are unchanged: 3 + 2 = 5.
  EXPECT_EQ(g_bindings.size(), 5u);
}

TEST_F(CacheBuffer, UniformAndStreamOutState) {
  if (!env) return;
  r->SetUniformBuffer(1, 15, 0x4000);
  EXPECT_EQ(r->uniformBufferOffsets[1][15], 0x4000u);
  // A copy of the whole table is taken because a refused first index of 3 must leave every entry
  // alone, not just one. Its dimensions have to match the renderer's table.
  u32 before[3][16];
  std::memcpy(before, r->uniformBufferOffsets, sizeof(before));
  r->SetUniformBuffer(3, 0, 0x8000);
  EXPECT_EQ(std::memcmp(before, r->uniformBufferOffsets, sizeof(before)), 0);
  r->SetStreamoutBuffer(0, 0x100, 0x20000000, 64);
  r->SetStreamoutBuffer(3, 0x900, 0x20001000, 64);
  EXPECT_TRUE(r->streamoutBuffers[0].enabled);
  EXPECT_EQ(r->streamoutBuffers[3].ringOffset, 0x900u);
  // Setting buffers 0 and 3 must not enable one in between.
  EXPECT_FALSE(r->streamoutBuffers[1].enabled);
  r->BeginStreamout();
  // The reset comes after streamout has begun and must disable every buffer, the two set above
  // included.
  r->ResetStreamoutBuffers();
  for (const auto& b : r->streamoutBuffers) EXPECT_FALSE(b.enabled);
}
}  // namespace
