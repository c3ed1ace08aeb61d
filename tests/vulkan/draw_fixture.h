// The draw-path fixture on lavapipe: a 64 x 64 RGBA8 target, hand-written GLSL registered as
// translated shaders (a vertex shader placing 2D points, a pixel shader drawing the colour in
// constant registers 0xC000-0xC003), a one-group fetch shader over vertex buffer 0 and a fresh
// buffer cache.
#pragma once
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"

namespace ks::test::draw {

inline constexpr u32 kSize = 64;
inline constexpr u32 kVertexAddress = 0x20000000;
inline constexpr u32 kCacheSize = 0x400000;

inline const char* const kVertexGlsl = R"(#version 450
layout(location = 0) in uvec4 attrDataSem0;
void main() { gl_Position = vec4(uintBitsToFloat(attrDataSem0.x), uintBitsToFloat(attrDataSem0.y), 0.0, 1.0); }
)";
inline const char* const kPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform ufBlock { vec4 uf_remapped[1]; };
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = uf_remapped[0]; }
)";

inline u32 fbits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline void init_shader(LatteTranslatedShader& s, u32 type, u64 hash, RendererShaderVk* vk) {
  s.shaderType = type;
  s.baseHash = hash;
  s.resourceMapping.SetEmpty();
  s.uniformOffsets = {-1, -1, 0, -1, -1, -1, -1, -1, {-1, -1, -1, -1}, 0};
  s.rendererShader = vk;
}
// A pixel shader reading one 2D texture at unit 0 and binding 0 through `sampler` (255: none).
inline void init_one_texture_shader(LatteTranslatedShader& s, u64 hash, RendererShaderVk* vk, u8 sampler) {
  init_shader(s, 1, hash, vk);
  s.resourceMapping.firstTextureBinding = 0;
  s.resourceMapping.textureCount = 1;
  s.resourceMapping.textureUnitOrder[0] = 0;
  s.textureUnitDim[0] = 1;
  s.textureUnitSampler[0] = sampler;
  s.textureUnitMask = 1;
}
// Clears a colour target to black and leaves it ready to be drawn into.
inline void clear_to_black(VulkanRenderer* r, LatteTextureVk* target) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = target->imageObject->image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkCommandBuffer cb = r->GetCurrentCommandBuffer();
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
  const VkClearColorValue black{};
  vkCmdClearColorImage(cb, b.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &b.subresourceRange);
  VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  m.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 1, &m,
                       0, nullptr, 0, nullptr);
  target->Layout(0, 0) = VK_IMAGE_LAYOUT_GENERAL;
}

// A kSize x kSize RGBA8 target's pixels, read back once its render pass has ended.
inline std::vector<u32> read_back(VulkanRenderer* r, LatteTextureVk* target) {
  r->EndRenderPass();
  VkCommandBuffer cb = r->GetCurrentCommandBuffer();
  VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  m.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &m,
                       0, nullptr, 0, nullptr);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {kSize, kSize, 1};
  vkCmdCopyImageToBuffer(cb, target->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, r->readbackBuffer.buffer, 1,
                         &copy);
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  std::vector<u32> pixels(kSize * kSize);
  std::memcpy(pixels.data(), r->readbackBuffer.mapped, pixels.size() * 4);
  return pixels;
}

// The objects a draw test makes on the renderer: a kSize x kSize RGBA8 colour target bound
// through a cached FBO, the two shaders and a one-group fetch shader over vertex buffer 0.
struct DrawObjects {
  // The target at `address`, bound as colour attachment 0 and cleared to black.
  void make_target(VulkanRenderer* r, u32 address) {
    target = new LatteTextureVk(r, 1, address, 0, 0x1A, kSize, kSize, 1, kSize, 1, 0, 4, false);
    target->AllocateOnHost();
    target->backendMemoryAllocated = 1;
    targetView = static_cast<LatteTextureViewVk*>(target->CreateView(1, 0x1A, 0, 1, 0, 1));
    LatteTextureView* color[8] = {targetView};
    LatteTargets_SetAttachments(color, nullptr, false);
    fbo = static_cast<CachedFBOVk*>(r->CreateCachedFBO(0x99));
    r->ActivateCachedFBO(fbo);
    clear_to_black(r, target);
  }
  // A group of one attribute of format 0x1D (8 bytes) from the buffer, per vertex.
  void add_fetch_group(u8 buffer, u8 semantic) {
    LatteVertexFetchGroup g{};
    g.bufferIndex = buffer;
    g.attributeCount = 1;
    g.flags = LATTE_FETCH_GROUP_PER_VERTEX;
    g.maxEnd = 8;
    g.attributes.reset(new LatteVertexFetchAttrib[1]{});
    g.attributes[0].bufferIndex = buffer;
    g.attributes[0].semanticId = semantic;
    g.attributes[0].dataFormat = 0x1D;
    fetch.mainGroups.push_back(std::move(g));
    fetch.bufferMask |= 1u << buffer;
  }
  // One attribute, semantic 0 from buffer 0, 8 bytes a vertex; made the active selection.
  void select_shaders(u64 fetch_key) {
    add_fetch_group(0, 0);
    fetch.registryKey = fetch_key;
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    g_latte_registers.registers[0xE8C2] = 8u << 11;
  }
  // Viewport and scissor over the whole target, draw sequences on.
  static void cover_target(VulkanRenderer* r) {
    r->SetViewport(0, 0, kSize, kSize, 0, 1);
    r->SetScissor(0, 0, kSize, kSize);
    r->skipDrawSequence = false;
  }
  void release(VulkanRenderer* r) {
    LatteGpuBuffers_UnloadAll();
    LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
    delete vsVk;  // takes its pipeline infos along
    delete psVk;
    LatteTargets_SetAttachments(nullptr, nullptr, false);
    r->ActivateCachedFBO(nullptr);
    LatteCachedFBO::Release(fbo);
    delete targetView;
    delete target;
  }
  // The target's RGBA8 pixels.
  std::vector<u32> read_back(VulkanRenderer* r) { return draw::read_back(r, target); }

  LatteTextureVk* target = nullptr;
  LatteTextureViewVk* targetView = nullptr;
  CachedFBOVk* fbo = nullptr;
  RendererShaderVk* vsVk = nullptr;
  RendererShaderVk* psVk = nullptr;
  LatteTranslatedShader vs{}, ps{};
  LatteVertexFetch fetch{};
};

class DrawPath : public ks::test::RendererTest, protected DrawObjects {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
    // Vertex and uniform data come from the buffer cache, made anew for each renderer.
    LatteGpuBuffers_UnloadAll();
    ASSERT_TRUE(LatteGpuBuffers_Init(kCacheSize));
    LatteGpuRegisters_Clear();
    u32* regs = g_latte_registers.registers.data();
    regs[0xA08E] = 0xF;
    regs[0xA202] = 0xCC << 16;
    regs[0x2256] = 4;
    regs[0x2300] = 4;  // constants from registers
    regs[0xA2A2] = 1;

    make_target(r, 0x30000000);

    vsVk = static_cast<RendererShaderVk*>(r->CreateShader(0, 0x100, 0, kVertexGlsl, true, false));
    psVk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x200, 0x201, kPixelGlsl, true, false));
    init_shader(vs, 0, 0x100, vsVk);
    vs.resourceMapping.attributeLocation[0] = 0;
    init_shader(ps, 1, 0x200, psVk);
    ps.auxHash = 0x201;
    ps.resourceMapping.uniformBlockBinding = 0;
    ps.uniformOffsets.remapped = 0;
    ps.uniformOffsets.uniformBlockSize = 16;
    ps.uniformRegisterRanges.push_back({0, 0});

    select_shaders(0xFE7C);
    cover_target(r);
  }
  void BeforeTeardown() override { release(r); }
  static void init_shader(LatteTranslatedShader& s, u32 type, u64 hash, RendererShaderVk* vk) {
    draw::init_shader(s, type, hash, vk);
  }
  void clear_target() { clear_to_black(r, target); }
  // Corners in normalised device coordinates (y up), written as guest vertex data.
  void place_vertices(u32 address, const std::vector<std::array<float, 2>>& points) {
    u32* p = ks::mem::guest_ptr<u32>(address);
    for (const auto& pt : points) {
      *p++ = fbits(pt[0]);
      *p++ = fbits(pt[1]);
    }
    g_latte_registers.registers[0xE8C0] = address;
  }
  void set_colour(float red, float green, float blue) {
    u32* regs = g_latte_registers.registers.data();
    regs[0xC000] = fbits(red);
    regs[0xC001] = fbits(green);
    regs[0xC002] = fbits(blue);
    regs[0xC003] = fbits(1.0f);
  }
  static std::vector<std::array<float, 2>> quad(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  }
  LatteDrawSequenceState first() const { return {1, 1, 0, 0, 0, 0, 0, 0}; }
  LatteDrawSequenceState later() const { return {1, 0, 0, 0, 0, 0, 0, 0}; }
  void draw(u32 count, const LatteDrawSequenceState& s) { r->ExecuteDraw(0, 0, 1, count, 0, 0xFFFF, s); }
  std::vector<u32> read_back() { return DrawObjects::read_back(r); }
};

// Holds every pipeline creation made without fail-on-compile (the compile workers' builds)
// until released, so draws meet an unbuilt pipeline for as long as a test needs. Lives inside
// a test body: released and unwrapped before the renderer stops its workers.
// The workers call through the global entry point, so it is swapped only while none runs:
// they are stopped (once their queue is empty) and started again around each swap.
class WorkerCompileHold {
 public:
  WorkerCompileHold() {
    State& s = state();
    s.held = true;
    swap_entry_point([&] {
      s.real = vkCreateGraphicsPipelines;
      vkCreateGraphicsPipelines = create;
    });
  }
  ~WorkerCompileHold() {
    release();
    swap_entry_point([] { vkCreateGraphicsPipelines = state().real; });
  }
  void release() {
    State& s = state();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.held = false;
    }
    s.wake.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false;
    PFN_vkCreateGraphicsPipelines real = nullptr;
  };
  static State& state() {
    static State s;
    return s;
  }
  template <typename F>
  static void swap_entry_point(F&& swap) {
    while (PipelineCompiler::QueueLength() != 0) std::this_thread::yield();
    PipelineCompiler::StopCompilerThreads();
    swap();
    PipelineCompiler::StartCompilerThreads();
  }
  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice d, VkPipelineCache c, u32 n,
                                              const VkGraphicsPipelineCreateInfo* ci,
                                              const VkAllocationCallbacks* a, VkPipeline* p) {
    State& s = state();
    if (!(ci->flags & VK_PIPELINE_CREATE_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT)) {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.wake.wait(lock, [&] { return !s.held; });
    }
    return s.real(d, c, n, ci, a, p);
  }
};
}  // namespace ks::test::draw
