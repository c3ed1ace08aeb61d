// Copies between depth and colour surfaces through a draw: a full-target pair of triangles
// whose fragment shader fetches the source's red channel texel for texel.
#include <bit>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/lib_support.h"
#include "latte/texture.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/plain_objects.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// No vertex buffer is bound: the six vertices of the draw pick their corner by gl_VertexIndex.
// Triangles 0-1-3 and 0-2-3 share the diagonal 0-3 and together cover the rectangle of the four
// pushed corners. The push block is 40 bytes, four vec2 (32) then the ivec2 at offset 32, and must
// match the struct pushed at the draw.
const char* kCopyVertex = R"(#version 450
layout(location = 0) flat out ivec2 passSrcTexelOffset;
layout(push_constant) uniform pushConstants {
  vec2 vertexOffsets[4];
  ivec2 srcTexelOffset;
} uf_pushConstants;
void main() {
  const int order[6] = int[6](0, 1, 3, 0, 2, 3);
  vec2 position = uf_pushConstants.vertexOffsets[order[gl_VertexIndex % 6]];
  gl_Position = vec4(position, 0.0, 1.0);
  passSrcTexelOffset = uf_pushConstants.srcTexelOffset;
}
)";
// gl_FragCoord holds pixel centres, so the conversion to ivec2 truncates 5.5 to texel 5. Level 0
// is the level the bound view starts at, which is the chosen source mip and not necessarily the
// image's mip 0.
const char* kCopyDepthFragment = R"(#version 450
layout(location = 0) flat in ivec2 passSrcTexelOffset;
layout(binding = 0) uniform sampler2D textureSrc;
void main() {
  gl_FragDepth = texelFetch(textureSrc, passSrcTexelOffset + ivec2(gl_FragCoord.xy), 0).r;
}
)";
// Only red is assigned, so the other three components are undefined; the pipeline's write mask
// keeps them out of the destination.
const char* kCopyColorFragment = R"(#version 450
layout(location = 0) flat in ivec2 passSrcTexelOffset;
layout(binding = 0) uniform sampler2D textureSrc;
layout(location = 0) out vec4 colorOut0;
void main() {
  colorOut0.r = texelFetch(textureSrc, passSrcTexelOffset + ivec2(gl_FragCoord.xy), 0).r;
}
)";

// What is cached for one mip and slice of a texture. In the framebuffer lists the view is the
// attachment; in the descriptor set lists it is the sampled view, which also carries the sampler.
struct Entry {
  VKRDestructibleObject* object = nullptr;  // framebuffer or descriptor set
  VKRObjectTextureView* view = nullptr;
};
}  // namespace

// One record per surface_copy_key value, shared by all textures with that key. A null pipeline
// inside pipelineObject marks a build that failed.
struct SurfaceCopyPipeline {
  VKRObjectPipeline* pipelineObject = nullptr;
  VKRObjectRenderPass* renderPass = nullptr;
  // Both maps use the texture's address as key, so SurfaceCopy_ForgetTexture must run before a
  // texture is freed; otherwise a new texture at the same address would find views of the old
  // image.
  std::unordered_map<LatteTextureVk*, std::vector<Entry>> framebuffers;
  std::unordered_map<LatteTextureVk*, std::vector<Entry>> descriptorSets;
};

// Made by the first SurfaceCopy_GetPipeline call and freed by SurfaceCopy_ReleaseAll. The three
// shaders are shared by every pipeline record.
struct VulkanRenderer::SurfaceCopyState {
  RendererShaderVk* vertex = nullptr;
  RendererShaderVk* depthFragment = nullptr;
  RendererShaderVk* colorFragment = nullptr;
  std::unordered_map<u64, std::unique_ptr<SurfaceCopyPipeline>> pipelines;
  // Keys whose missing pipeline has been reported, so that a copy repeated every frame logs once.
  std::unordered_map<u64, bool> failedLogged;
};

// Only the low six bits of the format select the size, so 0x811 is looked up as 0x11 and gives 32.
// A format outside the listed ranges gives 0.
u32 LatteFormatBitsPerElement(u32 format) {
  const u32 f = format & 0x3F;
  if (f == 0x01 || f == 0x02) return 8;
  if (f >= 0x05 && f <= 0x0C) return 16;
  if ((f >= 0x0D && f <= 0x11) || f == 0x13 || f == 0x16 || (f >= 0x19 && f <= 0x1B)) return 32;
  if (f >= 0x1C && f <= 0x20) return 64;
  if (f == 0x22 || f == 0x23) return 128;
  if (f == 0x27 || f == 0x28) return 16;
  if (f >= 0x29 && f <= 0x2B) return 32;
  if (f == 0x2F || f == 0x30) return 96;
  if (f == 0x31 || f == 0x34) return 64;
  if (f == 0x32 || f == 0x33 || f == 0x35) return 128;
  return 0;
}

// Everything the pipeline and its render pass are made from, each in bits of its own: the
// destination's format (which also says whether a depth destination has stencil) and which
// side is depth.
static u64 surface_copy_key(const LatteTextureVk* src, const LatteTextureVk* dst) {
  // The source's format is left out because the source enters only through a descriptor set, which
  // is built per texture. For example, colour to VK_FORMAT_D32_SFLOAT (126) gives 126 << 2 | 2 =
  // 506.
  return static_cast<u64>(static_cast<u32>(dst->imageObject->format)) << 2 | (src->isDepth ? 1u : 0u) |
         (dst->isDepth ? 2u : 0u);
}

// Makes a new view on every call; the caller caches it in an Entry, through which it is released
// later.
VKRObjectTextureView* VulkanRenderer::SurfaceCopy_CreateImageView(LatteTextureVk* t, u32 mip, u32 slice) {
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = t->imageObject->image;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = t->imageObject->format;
  // One mip and one slice, so the same view works as an attachment and as the shader's level 0. A
  // depth texture is viewed by its depth aspect alone, even when it has stencil, because a sampled
  // view may name only one of the two.
  vi.subresourceRange = {t->isDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, slice, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(device, &vi, nullptr, &view) != VK_SUCCESS)
    UnrecoverableError("Failed to create framebuffer image view for copy surface operation");
  return new VKRObjectTextureView(t->imageObject, view);
}

// Finds or builds the record for this pair. The result is never null, but its pipeline handle is
// null after a failed build, so the caller must test that handle before drawing.
SurfaceCopyPipeline* VulkanRenderer::SurfaceCopy_GetPipeline(LatteTextureVk* src, LatteTextureVk* dst) {
  if (!surfaceCopy) surfaceCopy = new SurfaceCopyState();
  const u64 key = surface_copy_key(src, dst);
  if (auto it = surfaceCopy->pipelines.find(key); it != surfaceCopy->pipelines.end()) return it->second.get();
  // Compiled on the calling thread, since the modules are needed a few lines below to build the
  // pipeline.
  if (!surfaceCopy->vertex) {
    surfaceCopy->vertex = new RendererShaderVk(0, 0, 0, false, false, kCopyVertex);
    surfaceCopy->depthFragment = new RendererShaderVk(1, 0, 0, false, false, kCopyDepthFragment);
    surfaceCopy->colorFragment = new RendererShaderVk(1, 0, 0, false, false, kCopyColorFragment);
    surfaceCopy->vertex->CompileImmediately();
    surfaceCopy->depthFragment->CompileImmediately();
    surfaceCopy->colorFragment->CompileImmediately();
  }
  auto record = std::make_unique<SurfaceCopyPipeline>();
  SurfaceCopyPipeline* p = record.get();
  // Stored before anything is built, so that an early return leaves the failed record in the map
  // and later copies with this key do not try again. The pointer p stays valid because the map
  // owns the record through a unique_ptr.
  surfaceCopy->pipelines.emplace(key, std::move(record));
  p->pipelineObject = new VKRObjectPipeline();
  // Depth to colour or colour to depth; the caller refuses every other pairing.
  RendererShaderVk* fragment = src->isDepth ? surfaceCopy->colorFragment : surfaceCopy->depthFragment;
  if (!surfaceCopy->vertex->shaderModule || !fragment->shaderModule) return p;

  // Must agree with "binding = 0" of textureSrc in both fragment shaders. The same layout is used
  // later to allocate each source's descriptor set.
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  dl.bindingCount = 1;
  dl.pBindings = &binding;
  if (vkCreateDescriptorSetLayout(device, &dl, nullptr, &p->pipelineObject->pixelDSL) != VK_SUCCESS)
    UnrecoverableError("Failed to create descriptor set layout for surface copy shader");
  VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, 40};
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &p->pipelineObject->pixelDSL;
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &range;
  VkResult result = vkCreatePipelineLayout(device, &pl, nullptr, &p->pipelineObject->pipelineLayout);
  if (result != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "Failed to create pipeline layout: {}", static_cast<int>(result));
    // The handle is not meaningful after a failed call, so it is reset before the record is kept.
    p->pipelineObject->pipelineLayout = VK_NULL_HANDLE;
    return p;
  }
  LatteTextureViewVk* base = static_cast<LatteTextureViewVk*>(dst->baseView);
  VKRAttachmentInfo attachments;
  int colorCount = 0;
  if (dst->isDepth) {
    // The destination may have no base view; a null view is then passed beside the image's own
    // format.
    attachments.depth = {base ? base->GetDefaultView() : nullptr, true, dst->imageObject->format};
    attachments.depthHasStencil = dst->hasStencil != 0;
  } else {
    attachments.color[0] = {base ? base->GetDefaultView() : nullptr, true, dst->imageObject->format};
    colorCount = 1;
  }
  p->renderPass = new VKRObjectRenderPass(attachments, colorCount);
  // The pipeline object holds a reference to the render pass it was built against.
  p->pipelineObject->addReference(p->renderPass);

  VkPipelineShaderStageCreateInfo stages[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                            {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = surfaceCopy->vertex->shaderModule;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment->shaderModule;
  stages[1].pName = "main";
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Vulkan writes depth only while the depth test is enabled, so both are switched on together,
  // and the ALWAYS comparison below lets every fragment through whatever the old depth was.
  depth.depthTestEnable = depth.depthWriteEnable = dst->isDepth ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  depth.maxDepthBounds = 1.0f;
  VkPipelineColorBlendAttachmentState blendAttachment{};
  // Green, blue and alpha of the destination keep their old contents.
  blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT;
  PlainPipelineDesc desc;
  desc.stages = stages;
  desc.stageCount = 2;
  desc.depthStencil = &depth;
  desc.colorAttachment = dst->isDepth ? nullptr : &blendAttachment;
  desc.layout = p->pipelineObject->pipelineLayout;
  desc.renderPass = p->renderPass->renderPass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  result = CreatePlainPipeline(device, pipelineCache, desc, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "Failed to create graphics pipeline for surface copy. Error {} Info:",
                              static_cast<int>(result));
    return p;
  }
  p->pipelineObject->setPipeline(pipeline);
  return p;
}

// Checks the request, fetches the pipeline and the cached framebuffer and descriptor set, then
// records barriers, the draw and barriers again into the current command buffer. A refused copy is
// logged and leaves the destination and its update stamp as they were.
void VulkanRenderer::surfaceCopy_copySurfaceViaDrawcall(LatteTexture* source, u32 srcMip, u32 srcSlice,
                                                        LatteTexture* destination, u32 dstMip, u32 dstSlice,
                                                        s32 width, s32 height) {
  auto* src = static_cast<LatteTextureVk*>(source);
  auto* dst = static_cast<LatteTextureVk*>(destination);
  s32 w = width, h = height;
  // From here w and h are in the source's effective texels. The same numbers serve for the
  // destination, which is why both textures must have the same scale.
  src->ScaleToEffectiveSize(w, h, 0);
  if (!src->HasSameScale(*dst)) {
    lib_bridge::log_typed(0, "surfaceCopy_copySurfaceViaDrawcall(): Mismatching dimensions");
    return;
  }
  if (LatteFormatBitsPerElement(src->format) != LatteFormatBitsPerElement(dst->format)) {
    lib_bridge::log_typed(0, "surfaceCopy_copySurfaceViaDrawcall(): Mismatching BPP");
    return;
  }
  // Guest sizes, mips and slices are checked against the images: nothing outside them is
  // recorded, and only depth-to-colour or colour-to-depth is a draw copy.
  if (src->isDepth == dst->isDepth || !src->imageObject || !dst->imageObject || w <= 0 || h <= 0 ||
      srcMip >= src->mipCount || dstMip >= dst->mipCount || srcSlice >= src->sliceCount ||
      dstSlice >= dst->sliceCount) {
    lib_bridge::log_typed(0, "surfaceCopy_copySurfaceViaDrawcall(): Unsupported copy skipped");
    return;
  }
  // Render passes cannot nest and the layout changes below are not allowed inside one, so a
  // running pass is ended first. This comes after the checks, so a refused copy does not interrupt
  // it.
  EndRenderPass();
  SurfaceCopyPipeline* p = SurfaceCopy_GetPipeline(src, dst);
  if (!p->pipelineObject->pipeline) {
    const u64 key = surface_copy_key(src, dst);
    if (!surfaceCopy->failedLogged[key])
      lib_bridge::log_typed(0, "surfaceCopy_copySurfaceViaDrawcall(): No pipeline for this copy; skipped");
    surfaceCopy->failedLogged[key] = true;
    return;
  }
  // Size of the destination's mip, at least one texel: a width of 1280 at mip 3 gives 160, and 4
  // at mip 3 gives 1 instead of 0. Clamping w and h to it keeps the render area inside the
  // framebuffer.
  const s32 dw = std::max(1, (dst->sizeOverridden ? dst->effectiveWidth : dst->width) >> dstMip);
  const s32 dh = std::max(1, (dst->sizeOverridden ? dst->effectiveHeight : dst->height) >> dstMip);
  w = std::min(w, dw);
  h = std::min(h, dh);

  // The destination's framebuffer for its mip and slice.
  std::vector<Entry>& fbs = p->framebuffers[dst];
  const size_t fi = size_t(dstMip) * dst->depth + dstSlice;
  // Lists grow on demand; skipped positions hold null entries, which the test below takes as not
  // built yet.
  if (fbs.size() <= fi) fbs.resize(fi + 1);
  if (!fbs[fi].object) {
    fbs[fi].view = SurfaceCopy_CreateImageView(dst, dstMip, dstSlice);
    VKRObjectTextureView* views[1] = {fbs[fi].view};
    // Sized to the whole mip and not to this copy, so that the cached framebuffer also serves
    // later copies of another width or height.
    fbs[fi].object = new VKRObjectFramebuffer(p->renderPass, views, VkExtent2D{u32(dw), u32(dh)});
  }
  auto* framebuffer = static_cast<VKRObjectFramebuffer*>(fbs[fi].object);
  markUsedByCurrentCommandBuffer(framebuffer);
  // The source's descriptor set for its mip and slice.
  std::vector<Entry>& sets = p->descriptorSets[src];
  const size_t si = size_t(srcMip) * src->depth + srcSlice;
  if (sets.size() <= si) sets.resize(si + 1);
  // A set is written once, when it is made, and only bound afterwards, so no set is updated while
  // a submitted command buffer may be using it.
  if (!sets[si].object) {
    auto* set = new VKRObjectDescriptorSet();
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = descriptorPool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &p->pipelineObject->pixelDSL;
    if (vkAllocateDescriptorSets(device, &alloc, &set->descriptorSet) != VK_SUCCESS)
      UnrecoverableError("failed to allocate descriptor set for surface copy operation");
    VKRObjectTextureView* view = SurfaceCopy_CreateImageView(src, srcMip, srcSlice);
    set->addReference(view);
    // texelFetch does no filtering, but a combined image sampler descriptor still needs a sampler.
    // The zero-initialised filters mean nearest.
    VkSamplerCreateInfo si2{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si2.addressModeU = si2.addressModeV = si2.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si2.maxAnisotropy = 1.0f;
    if (vkCreateSampler(device, &si2, nullptr, &view->samplers[0]) != VK_SUCCESS)
      UnrecoverableError("Failed to create texture sampler for surface copy operation");
    // The layout named here must be the one the image has during the draw; the barrier on the
    // source moves it to attachmentLayout first.
    VkDescriptorImageInfo image{view->samplers[0], view->view, static_cast<VkImageLayout>(src->attachmentLayout)};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set->descriptorSet;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    sets[si] = {set, view};
  }
  auto* set = static_cast<VKRObjectDescriptorSet*>(sets[si].object);

  VkCommandBuffer cb = currentCommandBuffer;
  // Corners in clip space: 0 is (-1, 1), 1 is (1, 1), 2 is (-1, -1) and 3 is (1, -1). The zero
  // texel offset makes destination pixel (x, y) read source texel (x, y).
  struct {
    float vertexOffsets[8];
    s32 srcTexelOffset[2];
  } push{{-1, 1, 1, 1, -1, -1, 1, -1}, {0, 0}};
  vkCmdPushConstants(cb, p->pipelineObject->pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, 40, &push);
  // The negative height turns the y axis over: with h = 100, clip y 1 lands on row 0 and -1 on row
  // 100. The picture is not flipped, since the fragment shaders address texels by gl_FragCoord and
  // not by an interpolated coordinate.
  const VkViewport viewport{0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {u32(w), u32(h)}};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
  // Moves one mip and slice from its tracked layout to attachmentLayout and records the new
  // layout, so the tracking stays true for later users. Called again after the draw, old and new
  // layout are equal and it only orders memory accesses. It covers the image's full aspect,
  // because depth and stencil change layout together.
  auto barrier = [&](LatteTextureVk* t, u32 mip, u32 slice, VkAccessFlags sa, VkAccessFlags da, VkPipelineStageFlags ss,
                     VkPipelineStageFlags ds) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = sa;
    b.dstAccessMask = da;
    b.oldLayout = static_cast<VkImageLayout>(t->Layout(slice, mip));
    b.newLayout = static_cast<VkImageLayout>(t->attachmentLayout);
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t->imageObject->image;
    b.subresourceRange = {t->imageObject->aspect, mip, 1, slice, 1};
    vkCmdPipelineBarrier(cb, ss, ds, 0, 0, nullptr, 0, nullptr, 1, &b);
    t->Layout(slice, mip) = t->attachmentLayout;
  };
  // Earlier work on both subresources must finish before the draw samples one and writes the
  // other. These have to be recorded before the render pass begins.
  barrier(src, srcMip, srcSlice, 0x1D00, 0x2A0, 0x1700, 0x7C8);
  barrier(dst, dstMip, dstSlice, 0x1FA0, 0x500, 0x17C8, 0x700);
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = p->renderPass->renderPass;
  begin.framebuffer = framebuffer->framebuffer;
  begin.renderArea = scissor;
  vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipelineObject->pipeline);
  // Keeps the renderer's record of the bound pipeline in step with the command buffer.
  boundPipeline = p->pipelineObject->pipeline;
  markUsedByCurrentCommandBuffer(p->pipelineObject);
  markUsedByCurrentCommandBuffer(p->renderPass);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipelineObject->pipelineLayout, 0, 1,
                          &set->descriptorSet, 0, nullptr);
  markUsedByCurrentCommandBuffer(set);
  vkCmdDraw(cb, 6, 1, 0, 0);
  vkCmdEndRenderPass(cb);
  // The reverse dependency: later commands that use either subresource wait for this draw.
  barrier(src, srcMip, srcSlice, 0x2A0, 0x1FA0, 0x7C8, 0x17C8);
  barrier(dst, dstMip, dstSlice, 0x500, 0x1FA0, 0x700, 0x17C8);
  // Viewport and scissor outlast the render pass in the command buffer, so the renderer's current
  // ones are put back for the draws that follow.
  vkCmdSetViewport(cb, 0, 1, &currentViewport);
  vkCmdSetScissor(cb, 0, 1, &currentScissor);
  // Reached only when the draw was recorded; gives the written slice and mip a new update stamp.
  dst->MarkWrittenByGPU(static_cast<s32>(dstSlice), static_cast<s32>(dstMip), LatteTexture_NextUpdateStamp());
}

// Drops everything cached for one texture. Each pipeline record is searched in both maps, since
// the texture may have been a source in one copy and a destination in another. The pipelines
// themselves stay.
void VulkanRenderer::SurfaceCopy_ForgetTexture(LatteTextureVk* texture) {
  if (!surfaceCopy) return;
  for (auto& [key, p] : surfaceCopy->pipelines) {
    for (auto* map : {&p->descriptorSets, &p->framebuffers}) {
      auto it = map->find(texture);
      if (it == map->end()) continue;
      for (Entry& e : it->second) {
        if (e.object) releaseDestructibleObject(e.object);
        if (e.view) releaseDestructibleObject(e.view);
      }
      map->erase(it);
    }
  }
}

// Releases all records and the shaders. The pointer is cleared at the end, so a second call does
// nothing and a later copy would build the state anew.
void VulkanRenderer::SurfaceCopy_ReleaseAll() {
  if (!surfaceCopy) return;
  for (auto& [key, p] : surfaceCopy->pipelines) {
    // Null when the build stopped before the render pass was made; pipelineObject is set in every
    // record.
    if (p->renderPass) releaseDestructibleObject(p->renderPass);
    releaseDestructibleObject(p->pipelineObject);
    for (auto* map : {&p->framebuffers, &p->descriptorSets})
      for (auto& [t, list] : *map)
        for (Entry& e : list) {
          if (e.object) releaseDestructibleObject(e.object);
          if (e.view) releaseDestructibleObject(e.view);
        }
  }
  // Vulkan needs a shader module only while a pipeline is being created, so the shaders can go
  // without waiting for the pipelines.
  delete surfaceCopy->vertex;
  delete surfaceCopy->depthFragment;
  delete surfaceCopy->colorFragment;
  delete surfaceCopy;
  surfaceCopy = nullptr;
}
