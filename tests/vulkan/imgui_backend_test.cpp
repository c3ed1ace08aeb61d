// The overlay back end drawing hand-built draw data into an offscreen image on lavapipe,
// compared with a CPU model of its blend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>

#include "vulkan/imgui_backend.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Renders small ImGui draw lists through the back end into a 64 x 64 RGBA8 image and checks the
// bytes that come back. The fixture builds the image, render pass and readback buffer first, then
// initialises the back end with that pass. Tests assemble lists with add_quad and add_callback,
// wrap them with frame_of and pass them to draw, which clears, renders, copies and returns the
// pixels. Everything is recorded into the renderer's current command buffer, so textures must
// outlive the work that uses them. The scissor test at the end needs no device.
constexpr u32 kSize = 64;

// Channels run from 0 to 1 and stay unrounded until unorm turns them into bytes, so the model adds
// no rounding of its own between steps.
struct Rgba {
  float r, g, b, a;
};

class VulkanImGui : public ks::test::RendererTest {
 protected:
  // The order matters: the back end reports itself through ImGui::GetIO(), which needs a current
  // context, and ImGuiVk_Init takes the render pass that make_target creates.
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ImGui::SetCurrentContext(r->imguiContexts[0]);
    make_target();
    // The two 3s match the rotation test, which expects the frame index to wrap after 2.
    ImGuiVkInitInfo info{r->instance, r->physicalDevice, r->device, r->graphicsQueueFamily, r->graphicsQueue,
                         VK_NULL_HANDLE, r->descriptorPool, 3, 3, nullptr, nullptr};
    ASSERT_TRUE(ImGuiVk_Init(&info, renderPass));
    EXPECT_STREQ(ImGui::GetIO().BackendRendererName, "imgui_impl_vulkan");
  }
  // Pending work is finished before anything is destroyed, as the GPU may still be using it. The
  // back end goes before the render pass it was initialised with, and the target is taken apart in
  // reverse order of creation: framebuffer before view, view before image, image before its
  // memory.
  void BeforeTeardown() override {
    finish_all();
    ImGuiVk_DestroyFontsTexture();
    ImGuiVk_Shutdown();
    vkDestroyFramebuffer(r->device, framebuffer, nullptr);
    vkDestroyRenderPass(r->device, renderPass, nullptr);
    vkDestroyImageView(r->device, view, nullptr);
    vkDestroyImage(r->device, image, nullptr);
    vkFreeMemory(r->device, imageMemory, nullptr);
    // The readback buffer came from the memory manager, so it goes back there; the image's memory
    // was allocated directly and is freed directly.
    r->memoryManager->DeleteBuffer(readback, readbackMemory);
  }

  // A failed ASSERT leaves only this method, not SetUp, so the handles after the failing step stay
  // null.
  void make_target() {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {kSize, kSize, 1};
    info.mipLevels = info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    // One usage for each thing draw does with the image: render into it, clear it as a transfer
    // destination and copy out of it as a transfer source.
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ASSERT_EQ(vkCreateImage(r->device, &info, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(r->device, image, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    // No property flags are asked for, because the CPU never maps the image; its pixels are read
    // through the readback buffer.
    ASSERT_TRUE(r->memoryManager->FindMemoryType(req.memoryTypeBits, 0, alloc.memoryTypeIndex));
    ASSERT_EQ(vkAllocateMemory(r->device, &alloc, nullptr, &imageMemory), VK_SUCCESS);
    vkBindImageMemory(r->device, image, imageMemory, 0);
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = VK_FORMAT_R8G8B8A8_UNORM;
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ASSERT_EQ(vkCreateImageView(r->device, &v, nullptr, &view), VK_SUCCESS);
    // The layout given here is the one draw moves the image into just before the pass begins. The
    // pass also has to keep the existing contents, since the clear happens outside it and the
    // quads blend over that colour.
    renderPass = ks::test::make_color_render_pass(r->device, VK_FORMAT_R8G8B8A8_UNORM,
                                                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = renderPass;
    fb.attachmentCount = 1;
    fb.pAttachments = &view;
    fb.width = fb.height = kSize;
    fb.layers = 1;
    ASSERT_EQ(vkCreateFramebuffer(r->device, &fb, nullptr, &framebuffer), VK_SUCCESS);
    // Holds 64 * 64 * 4 = 16384 bytes. Being host coherent, it can be read after mapping without
    // an invalidate call.
    ASSERT_TRUE(r->memoryManager->CreateBuffer(kSize * kSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                               readback, readbackMemory));
  }

  // Moves the whole image from one layout to another. Both stage masks cover all commands, which
  // costs speed but leaves the callers only the layouts and access masks to get right.
  void barrier(VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(r->GetCurrentCommandBuffer(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
  }

  // Clears the target, draws `d` into it and reads it back.
  std::vector<u8> draw(ImDrawData* d, VkClearColorValue clear) {
    VkCommandBuffer cb = r->GetCurrentCommandBuffer();
    // An old layout of UNDEFINED lets Vulkan drop the previous contents, so draw can be called
    // repeatedly even though the last call left the image in the transfer source layout. Nothing
    // is lost, because the clear follows at once.
    barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    barrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    // The back end begins the pass but does not end it, so the caller ends it before the next
    // barrier and the copy, which is not allowed inside a render pass.
    ImGuiVk_BeginRenderPass(cb, framebuffer, {kSize, kSize});
    ImGuiVk_RenderDrawData(d, cb);
    vkCmdEndRenderPass(cb);
    barrier(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    // The zero row length and image height mean tightly packed rows, so pixel (x, y) starts at
    // byte (y * 64 + x) * 4.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {kSize, kSize, 1};
    vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &region);
    // The copy has only been recorded so far; it must have run on the GPU before the buffer is
    // mapped and read.
    finish_all();
    std::vector<u8> pixels(kSize * kSize * 4);
    void* p = nullptr;
    vkMapMemory(r->device, readbackMemory, 0, VK_WHOLE_SIZE, 0, &p);
    std::memcpy(pixels.data(), p, pixels.size());
    vkUnmapMemory(r->device, readbackMemory);
    return pixels;
  }

  // These handles start out null, and Vulkan's destroy and free calls ignore null handles.
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory imageMemory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkBuffer readback = VK_NULL_HANDLE;
  VkDeviceMemory readbackMemory = VK_NULL_HANDLE;
};

// Appends two triangles that share a diagonal, with texture coordinates covering the whole
// texture. The clip rectangle holds two corners (x0, y0, x1, y1), not a corner and a size.
void add_quad(ImDrawList& list, float x0, float y0, float x1, float y1, ImU32 colour, ImTextureID texture,
              ImVec4 clip) {
  // Indices count from the start of the list, not of the quad: the second quad has base 4 and gets
  // 4, 5, 6, 4, 6, 7. The command records only how many indices it has, so the back end must find
  // their position from the counts of the commands before it.
  const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
  list.VtxBuffer.push_back({{x0, y0}, {0, 0}, colour});
  list.VtxBuffer.push_back({{x1, y0}, {1, 0}, colour});
  list.VtxBuffer.push_back({{x1, y1}, {1, 1}, colour});
  list.VtxBuffer.push_back({{x0, y1}, {0, 1}, colour});
  for (int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
  ImDrawCmd cmd;
  cmd.ClipRect = clip;
  cmd.TextureId = texture;
  cmd.ElemCount = 6;
  list.CmdBuffer.push_back(cmd);
}

// The element count stays 0, so a callback does not shift the index position of the quads after
// it.
void add_callback(ImDrawList& list, ImDrawCallback callback) {
  ImDrawCmd cmd;
  cmd.UserCallback = callback;
  list.CmdBuffer.push_back(cmd);
}

// The result only points at the lists and at the array holding them, so both must outlive it. The
// totals have to match the lists, since they describe how much vertex and index data the frame
// carries. A width and height of 0 stand for a minimised window.
ImDrawData frame_of(ImDrawList** lists, int count, float width = kSize, float height = kSize) {
  ImDrawData d;
  d.Valid = true;
  d.CmdLists = lists;
  d.CmdListsCount = count;
  for (int i = 0; i < count; ++i) {
    d.TotalVtxCount += lists[i]->VtxBuffer.Size;
    d.TotalIdxCount += lists[i]->IdxBuffer.Size;
  }
  d.DisplayPos = {0, 0};
  d.DisplaySize = {width, height};
  d.FramebufferScale = {1, 1};
  return d;
}

// Rounds to the nearest byte after clamping: 0.25 * 255 = 63.75 becomes 64.
u8 unorm(float v) { return static_cast<u8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The pipeline's blend: colour by source alpha, alpha = source alpha * (1 - source alpha).
Rgba blend(Rgba src, Rgba dst) {
  // The target's alpha plays no part in the result. An opaque source therefore leaves alpha 0, and
  // a source alpha of 128/255 leaves about 0.25.
  return {src.r * src.a + dst.r * (1 - src.a), src.g * src.a + dst.g * (1 - src.a),
          src.b * src.a + dst.b * (1 - src.a), src.a * (1 - src.a)};
}

// Global because an ImGui draw callback is a plain function pointer, so the lambda that counts
// calls cannot capture a local.
int g_callbacks = 0;

TEST_F(VulkanImGui, DrawDataBlendsIntoTheTargetAsModelled) {
  // An 8 x 8 texture drawn 1:1, so linear filtering meets texel centres exactly.
  std::vector<u8> pattern(8 * 8 * 4);
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) {
      // Red grows by 32 per column and green by 32 per row, so swapped axes, a flipped image or
      // exchanged channels would all change the result.
      u8* p = &pattern[(y * 8 + x) * 4];
      p[0] = static_cast<u8>(x * 32);
      p[1] = static_cast<u8>(y * 32);
      p[2] = 40;
      p[3] = 255;
    }
  const u8 white[4] = {255, 255, 255, 255};
  VkCommandBuffer cb = r->GetCurrentCommandBuffer();
  ImGuiVkTexture* patterned = ImGuiVk_GenerateTexture(cb, pattern.data(), 8, 8);
  ImGuiVkTexture* solid = ImGuiVk_GenerateTexture(cb, white, 1, 1);
  ASSERT_NE(patterned, nullptr);
  ASSERT_NE(solid, nullptr);

  ImDrawList list(nullptr);
  const ImVec4 full{0, 0, kSize, kSize};
  add_quad(list, 0, 0, 8, 8, IM_COL32(255, 255, 255, 255), patterned, full);
  // A marker value and not a real function: the back end has to recognise it and restore its
  // state, not call it. Only the next callback may raise the counter.
  add_callback(list, ImDrawCallback_ResetRenderState);
  add_callback(list, [](const ImDrawList*, const ImDrawCmd*) { ++g_callbacks; });
  // Two commands that must not draw, yet whose indices count: left of the target, and empty.
  add_quad(list, 40, 0, 64, 8, IM_COL32(0, 255, 0, 255), solid, {-20, 0, -10, kSize});
  // The clip rectangle has zero width. This quad and the one before hold 12 indices; if skipping
  // them did not advance the index position, the red command would draw with a green quad's
  // indices, which lie outside its clip, and the red area would be missing.
  add_quad(list, 40, 0, 64, 8, IM_COL32(0, 255, 0, 255), solid, {10, 10, 10, 40});
  // Half-transparent red, clipped to x < 32 from a rectangle that starts left of the target.
  add_quad(list, 16, 16, 48, 48, IM_COL32(255, 0, 0, 128), solid, {-10, 0, 32, 200});
  ImDrawList* lists[] = {&list};
  ImDrawData d = frame_of(lists, 1);
  g_callbacks = 0;
  const auto pixels = draw(&d, {{0.0f, 0.0f, 1.0f, 1.0f}});
  EXPECT_EQ(g_callbacks, 1);

  int mismatches = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) {
      Rgba expected{0, 0, 1, 1};
      if (x < 8 && y < 8) expected = blend({x * 32 / 255.0f, y * 32 / 255.0f, 40 / 255.0f, 1}, expected);
      // The quad spans 16 to 48 both ways, but its clip ends at x = 32, so only columns 16 to 31
      // change. Over opaque blue the expected bytes are red 128, green 0, blue 127 and alpha 64.
      if (x >= 16 && x < 32 && y >= 16 && y < 48) expected = blend({1, 0, 0, 128 / 255.0f}, expected);
      const u8 want[4] = {unorm(expected.r), unorm(expected.g), unorm(expected.b), unorm(expected.a)};
      const u8* got = &pixels[(y * kSize + x) * 4];
      // A difference of up to 2 is allowed for rounding on the GPU. Every larger one is counted,
      // but only the first five are printed.
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > 2 && ++mismatches <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(got[c]) << " not "
                        << int(want[c]);
    }
  EXPECT_EQ(mismatches, 0);
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  ImGuiVk_DeleteTexture(patterned);
  // Deleting releases the Vulkan objects and clears the handles but leaves the struct itself, so
  // it can still be read here and is freed by the caller below.
  EXPECT_EQ(patterned->image, VK_NULL_HANDLE);
  EXPECT_EQ(patterned->descriptorSet, VK_NULL_HANDLE);
  ImGuiVk_DeleteTexture(solid);
  delete patterned;
  delete solid;
}

TEST_F(VulkanImGui, FramesRotateThroughTheBufferSetsAndEmptyFramesRecordNothing) {
  ASSERT_TRUE(ImGuiVk_CreateFontsTexture(r->GetCurrentCommandBuffer()));
  auto* font = static_cast<ImGuiVkTexture*>(ImGui::GetIO().Fonts->TexID);
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->descriptorSet, VK_NULL_HANDLE);
  EXPECT_EQ(font->image, VK_NULL_HANDLE);  // the atlas's image belongs to the back end
  // Once per atlas.
  ASSERT_TRUE(ImGuiVk_CreateFontsTexture(r->GetCurrentCommandBuffer()));
  // The repeated call succeeds without replacing the texture, so draw commands that already hold
  // the old pointer stay valid.
  EXPECT_EQ(ImGui::GetIO().Fonts->TexID, font);

  ImDrawList list(nullptr);
  add_quad(list, 0, 0, 4, 4, IM_COL32_WHITE, font, {0, 0, kSize, kSize});
  ImDrawList* lists[] = {&list};
  std::vector<u32> order;
  // Four frames are one more than the three buffer sets, so the wrap is seen: the index after
  // frame i is (i + 1) % 3.
  for (int i = 0; i < 4; ++i) {
    ImDrawData d = frame_of(lists, 1);
    draw(&d, {});
    order.push_back(ImGuiVk_FrameIndex());
  }
  EXPECT_EQ(order, (std::vector<u32>{1, 2, 0, 1}));
  // Two different kinds of empty frame: this one has vertices but no display area, the next has an
  // area but no vertices. Neither may advance the index, which must still be the 1 left by the
  // fourth frame.
  ImDrawData minimised = frame_of(lists, 1, 0, 0);
  draw(&minimised, {});
  ImDrawList empty(nullptr);
  ImDrawList* none[] = {&empty};
  ImDrawData noVertices = frame_of(none, 1);
  draw(&noVertices, {});
  EXPECT_EQ(ImGuiVk_FrameIndex(), 1u);

  // After the atlas is dropped the next frame builds it again.
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  // Comes after the wait because submitted frames may still sample the atlas. The texture ID must
  // become null too, or ImGui would keep a pointer to the destroyed texture.
  ImGuiVk_DestroyFontsTexture();
  EXPECT_EQ(ImGui::GetIO().Fonts->TexID, nullptr);
  ASSERT_TRUE(ImGuiVk_CreateFontsTexture(r->GetCurrentCommandBuffer()));
  EXPECT_NE(ImGui::GetIO().Fonts->TexID, nullptr);
}

// The render pass from SetUp is reused and only the back end is restarted, with 2 in place of 3.
// The shutdown in BeforeTeardown then pairs with this second initialisation.
TEST_F(VulkanImGui, ReinitialisationAfterShutdownDrawsAgain) {
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  ImGuiVk_Shutdown();
  ImGuiVkInitInfo info{r->instance, r->physicalDevice, r->device, r->graphicsQueueFamily, r->graphicsQueue,
                       VK_NULL_HANDLE, r->descriptorPool, 2, 2, nullptr, nullptr};
  ASSERT_TRUE(ImGuiVk_Init(&info, renderPass));
  const u8 white[4] = {255, 255, 255, 255};
  ImGuiVkTexture* solid = ImGuiVk_GenerateTexture(r->GetCurrentCommandBuffer(), white, 1, 1);
  ImDrawList list(nullptr);
  add_quad(list, 0, 0, 64, 64, IM_COL32(0, 0, 0, 255), solid, {0, 0, kSize, kSize});
  ImDrawList* lists[] = {&list};
  ImDrawData d = frame_of(lists, 1);
  const auto pixels = draw(&d, {{1.0f, 1.0f, 1.0f, 1.0f}});
  // Black over white gives colour 0, and the opaque source gives alpha 1 * (1 - 1) = 0. The clear
  // alone would have left 255 in both bytes, so two zeros show that the quad was drawn.
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3], 0);
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  ImGuiVk_DeleteTexture(solid);
  delete solid;
}

TEST(VulkanImGuiScissor, ClipRectanglesBecomeClampedScissors) {
  struct Case {
    float x0, y0, x1, y1;
    bool drawn;
    // Offset and size, unlike the corner pairs going in: (5, 6) to (15, 26) becomes offset (5, 6)
    // and size 10 x 20. Clamping comes before the subtraction, so x from -10 to 30 gives a width
    // of 30, not 40, and x from 50 to 100 gives 64 - 50 = 14.
    VkRect2D scissor;
  };
  const Case cases[] = {
      {-10, 0, 30, 20, true, {{0, 0}, {30, 20}}},
      {5, 6, 15, 26, true, {{5, 6}, {10, 20}}},
      {-20, 0, -10, 20, false, {}},      // left of the target
      {0, -30, 20, -1, false, {}},       // above it
      {64, 0, 80, 20, false, {}},        // right of it
      {10, 10, 10, 40, false, {}},       // empty
      {50, 60, 100, 100, true, {{50, 60}, {14, 4}}},  // clamped to 64 x 64
  };
  for (const auto& c : cases) {
    VkRect2D s{};
    ASSERT_EQ(ImGuiVk_ScissorFor(c.x0, c.y0, c.x1, c.y1, 64, 64, s), c.drawn) << c.x0 << "," << c.y0;
    // The scissor has a meaning only when the function returned true, so rejected rows stop here.
    if (!c.drawn) continue;
    EXPECT_EQ(s.offset.x, c.scissor.offset.x);
    EXPECT_EQ(s.offset.y, c.scissor.offset.y);
    EXPECT_EQ(s.extent.width, c.scissor.extent.width);
    EXPECT_EQ(s.extent.height, c.scissor.extent.height);
  }
}
}  // namespace
