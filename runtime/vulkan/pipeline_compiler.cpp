/*
 * Translates guest registers and shaders into Vulkan pipeline state and creates the pipeline,
 * either on the calling thread or on a pool of workers. InitFromCurrentGPUState must succeed
 * before Compile, because it fills the member structures that Compile points the driver at. A
 * state that cannot be expressed sets the refusal text, which ends the initialisation. Compilers
 * handed to the queue belong to it and are deleted by a worker, by CancelFor or by
 * StopCompilerThreads. The queue's mutex covers both waiting and running work, which lets
 * CancelFor wait for everything that concerns one pipeline info.
 */
#include "vulkan/pipeline_compiler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "host/lib_support.h"
#include "host/platform_utils.h"
#include "platform/thread_name.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/rect_list_gs.h"
#include "vulkan/shader_vk.h"
#include "vulkan/thread_guard.h"
#include "vulkan/vulkan_renderer.h"

// Pipelines the driver really had to compile: cache hits, and calls that ask for no statistics,
// are left out. The asynchronous count is the part of these built off the draw thread.
std::atomic<s32> g_compiledPipelineCount{0};
std::atomic<s32> g_asyncPipelineCount{0};

namespace {
// Work shared by the compile threads. The mutex guards the queue, the running list and the ticket
// counter; a null entry in the queue is a stop marker.
struct PipelineCompileQueue {
  std::deque<PipelineCompiler*> queue;
  std::mutex mutex;
  std::condition_variable cv;
  std::condition_variable finished;  // a worker ended a compilation
  // What the workers compile now, by record: an entry stays until its compiler is freed,
  // references and all, and is never read through the compiler, which may be gone.
  struct Running {
    // Names the entry once its compiler is deleted. The info alone would not do, as two workers
    // may be compiling for the same one.
    u64 ticket;
    const PipelineInfo* info;
  };
  std::vector<Running> running;
  u64 next_ticket = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};
PipelineCompileQueue& compile_queue() {
  static PipelineCompileQueue q;
  return q;
}

// Extracts a bit field: bits(0x12345, 8, 4) is 0x3. The count must stay below 32, or the shift is
// undefined.
u32 bits(u32 v, u32 first, u32 count) { return (v >> first) & ((1u << count) - 1); }
// One face: compare, fail, pass and depth-fail fields from `first` of the depth control word,
// reference and masks from the face's reference-mask word.
VkStencilOpState stencil_face(u32 control, u32 first, u32 refMask) {
  // The three-bit codes are cast unchanged, because VkCompareOp and VkStencilOp both number their
  // core values 0 to 7 and the register uses them in that order.
  VkStencilOpState f{};
  f.compareOp = static_cast<VkCompareOp>(bits(control, first, 3));
  f.failOp = static_cast<VkStencilOp>(bits(control, first + 3, 3));
  f.passOp = static_cast<VkStencilOp>(bits(control, first + 6, 3));
  f.depthFailOp = static_cast<VkStencilOp>(bits(control, first + 9, 3));
  // A word of 0x00FF0F01 gives reference 0x01, compare mask 0x0F and write mask 0xFF.
  f.reference = bits(refMask, 0, 8);
  f.compareMask = bits(refMask, 8, 8);
  f.writeMask = bits(refMask, 16, 8);
  return f;
}
}  // namespace

PipelineCompiler::PipelineCompiler() = default;

PipelineCompiler::~PipelineCompiler() {
  // The base destructor releases the references on the pipeline object and the render pass.
  if (ownsLayout && pipelineLayout) vkDestroyPipelineLayout(VulkanRenderer::Current()->device, pipelineLayout, nullptr);
}

// Each result is an unsigned integer format, so the shader receives the raw bits and has to
// interpret them itself. Codes of equal layout share a format: 0x05 and 0x06 both give R16_UINT.
// An unlisted code gives UNDEFINED, on which InitVertexInputState refuses the state.
VkFormat PipelineCompiler::GetVertexAttributeFormat(u32 f) {
  switch (f) {
    case 0x01: return VK_FORMAT_R8_UINT;
    case 0x05: case 0x06: return VK_FORMAT_R16_UINT;
    case 0x07: return VK_FORMAT_R8G8_UINT;
    case 0x0D: case 0x0E: case 0x19: return VK_FORMAT_R32_UINT;
    case 0x0F: case 0x10: return VK_FORMAT_R16G16_UINT;
    case 0x1A: return VK_FORMAT_R8G8B8A8_UINT;
    case 0x1D: case 0x1E: return VK_FORMAT_R32G32_UINT;
    case 0x1F: case 0x20: return VK_FORMAT_R16G16B16A16_UINT;
    case 0x22: case 0x23: return VK_FORMAT_R32G32B32A32_UINT;
    case 0x2C: return VK_FORMAT_R8G8B8_UINT;
    case 0x2D: case 0x2E: return VK_FORMAT_R16G16B16_UINT;
    case 0x2F: case 0x30: return VK_FORMAT_R32G32B32_UINT;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// Returns false, with the factor set to zero, for codes that have no Vulkan form. The caller
// decides whether that matters.
bool PipelineCompiler::GetBlendFactor(u32 code, VkBlendFactor& out) {
  static constexpr VkBlendFactor table[21] = {
      VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
      VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_DST_ALPHA,
      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
      VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO,
      VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_SRC1_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
      VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA};
  // The register field is five bits wide and can hold up to 31, so this check also keeps the index
  // inside the table. Entries 11 and 12 are fillers that hold the later codes in position.
  if (code > 20 || code == 11 || code == 12) {
    out = VK_BLEND_FACTOR_ZERO;
    return false;
  }
  out = table[code];
  return true;
}

// Codes 5 to 7, which the three-bit field can also hold, fall back to addition like code 0.
VkBlendOp PipelineCompiler::GetBlendOp(u32 code) {
  switch (code) {
    case 1: return VK_BLEND_OP_SUBTRACT;
    case 2: return VK_BLEND_OP_MIN;
    case 3: return VK_BLEND_OP_MAX;
    case 4: return VK_BLEND_OP_REVERSE_SUBTRACT;
    default: return VK_BLEND_OP_ADD;
  }
}

// Used to switch blending off, since Vulkan does not blend integer colour attachments.
bool PipelineCompiler::IsIntegerFormat(VkFormat f) {
  switch (f) {
    case VK_FORMAT_R8_UINT: case VK_FORMAT_R8_SINT: case VK_FORMAT_R8G8_UINT: case VK_FORMAT_R8G8_SINT:
    case VK_FORMAT_R8G8B8_UINT: case VK_FORMAT_R8G8B8_SINT: case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R8G8B8A8_SINT: case VK_FORMAT_B8G8R8A8_UINT: case VK_FORMAT_B8G8R8A8_SINT:
    case VK_FORMAT_R16_UINT: case VK_FORMAT_R16_SINT: case VK_FORMAT_R16G16_UINT: case VK_FORMAT_R16G16_SINT:
    case VK_FORMAT_R16G16B16_UINT: case VK_FORMAT_R16G16B16_SINT: case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R16G16B16A16_SINT: case VK_FORMAT_R32_UINT: case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R32G32_UINT: case VK_FORMAT_R32G32_SINT: case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32B32_SINT: case VK_FORMAT_R32G32B32A32_UINT: case VK_FORMAT_R32G32B32A32_SINT:
      return true;
    default: return false;
  }
}

// Any of the shaders may be null. Uniform mode 3 counts in every stage, stream-out just in the
// vertex and geometry stages. Compile applies the result when the device supports robustness per
// pipeline.
bool PipelineCompiler::NeedsRobustBufferAccess(const LatteTranslatedShader* vs, const LatteTranslatedShader* ps,
                                               const LatteTranslatedShader* gs) {
  for (const LatteTranslatedShader* s : {vs, ps, gs})
    if (s && s->uniformMode == 3) return true;
  return (vs && vs->hasStreamout) || (gs && gs->hasStreamout);
}

// Builds one binding per fetch group and one attribute per input the vertex shader really reads.
// On failure the reason is left in refusal, which is what InitFromCurrentGPUState tests. Without a
// fetch shader both lists stay empty and the state is valid.
bool PipelineCompiler::InitVertexInputState(const u32* regs, const LatteTranslatedShader* vs) {
  const u32 maxStride = VulkanRenderer::Current() ? VulkanRenderer::Current()->features.maxVertexInputBindingStride : 2048;
  vertexAttributes.clear();
  vertexAttributes.reserve(16);
  vertexBindings.clear();
  if (fetchShader) {
    for (const LatteVertexFetchGroup& group : fetchShader->mainGroups) {
      // Taken from the first attribute in use. It stays -1 when the shader reads none of the
      // group, and the binding then advances per vertex.
      s32 fetchType = -1;
      for (s32 a = 0; a < group.attributeCount; ++a) {
        const LatteVertexFetchAttrib& attr = group.attributes[a];
        // 255 marks an input the shader does not read. With no vertex shader every attribute is
        // skipped this way.
        const u8 location = vs ? vs->resourceMapping.attributeLocation[attr.semanticId] : 255;
        if (location == 255) continue;
        const VkFormat format = GetVertexAttributeFormat(attr.dataFormat);
        if (format == VK_FORMAT_UNDEFINED) {
          lib_bridge::log_formatted(0, "Unsupported vertex format: {:02x}", attr.dataFormat);
          refusal = fmt::format("vertex format {:02x}", attr.dataFormat);
          return false;
        }
        vertexAttributes.push_back({location, group.bufferIndex, format, attr.offset});
        if (fetchType < 0) fetchType = attr.fetchType;
      }
      // Type 1 advances per instance and lower values per vertex; a higher type has no equivalent
      // here.
      if (fetchType > 1) {
        refusal = fmt::format("vertex fetch type {}", fetchType);
        return false;
      }
      const u32 stride = LatteVertexFetchGroup_GetStride(group, regs);
      // A stride above the device limit would make the pipeline invalid, so the state is refused
      // rather than clamped.
      if (stride > maxStride) {
        refusal = fmt::format("vertex stride {}", stride);
        return false;
      }
      vertexBindings.push_back({group.bufferIndex, stride,
                                fetchType == 1 ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
  }
  // The structure points into the member vectors. They must not grow or move between here and the
  // end of Compile.
  vertexInputState.vertexBindingDescriptionCount = static_cast<u32>(vertexBindings.size());
  vertexInputState.pVertexBindingDescriptions = vertexBindings.data();
  vertexInputState.vertexAttributeDescriptionCount = static_cast<u32>(vertexAttributes.size());
  vertexInputState.pVertexAttributeDescriptions = vertexAttributes.data();
  return true;
}

// Maps the guest primitive type to a topology. Primitive restart stays on for strips and fans and
// is turned off for lists, where Vulkan needs an extra feature for it.
void PipelineCompiler::InitInputAssemblyState(u32 type) {
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  bool restart = true;
  switch (type) {
    case 1: topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; restart = false; break;
    case 2: topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; restart = false; break;
    case 3: topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case 4: topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; restart = false; break;
    case 5: topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN; break;
    case 6: topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    case 11: topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY; break;
    // Type 17 is the rectangle list. Its three corners arrive as a triangle, which the
    // fill-rectangle mode or the generated geometry shader completes.
    case 17: topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; restart = false; break;
    case 18: topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case 19: case 20: topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; restart = false; break;
    default:
      // A point list cannot enable restart without the list-restart feature.
      restart = false;
      lib_bridge::log_formatted(0, "Vulkan-Unsupported: Graphics pipeline with primitive mode {} created", type);
      break;
  }
  inputAssemblyState.topology = topology;
  inputAssemblyState.primitiveRestartEnable = restart ? VK_TRUE : VK_FALSE;
}

// Gives the counts alone; the rectangles themselves are dynamic state, which InitDynamicState
// lists for every pipeline.
void PipelineCompiler::InitViewportState() {
  viewportState.viewportCount = 1;
  viewportState.scissorCount = 1;
}

// Returns whether depth bias is on, which the caller uses to declare the bias values as dynamic
// state.
bool PipelineCompiler::InitRasterizerState(const u32* regs, u32 type, bool nvFill, bool depthClipControl) {
  const u32 clip = regs[0xA204], mode = regs[0xA205], vte = regs[0xA206];
  rasterizerState.depthClampEnable = VK_TRUE;
  // Discards everything only when both bits are set: bit 1 of the 0xA206 word and bit 22 of the
  // 0xA204 word.
  rasterizerState.rasterizerDiscardEnable = ((vte & 2) && (clip & (1u << 22))) ? VK_TRUE : VK_FALSE;
  rasterizerState.polygonMode = (type == 17 && nvFill) ? VK_POLYGON_MODE_FILL_RECTANGLE_NV : VK_POLYGON_MODE_FILL;
  rasterizerState.frontFace = (mode & 4) ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
  VkCullModeFlags cull = 0;
  if (type == 17) {
    // A rectangle is culled whole or not at all, so just one cull bit is tested, picked by the
    // winding bit: mode 1 and mode 6 cull it, mode 5 does not.
    const bool c = (mode & 4) ? (mode & 2) : (mode & 1);
    cull = c ? VK_CULL_MODE_FRONT_AND_BACK : VK_CULL_MODE_NONE;
  } else {
    if (mode & 1) cull |= VK_CULL_MODE_FRONT_BIT;
    if (mode & 2) cull |= VK_CULL_MODE_BACK_BIT;
  }
  rasterizerState.cullMode = cull;
  const bool depthBias = (mode & (1u << 11)) != 0;
  rasterizerState.depthBiasEnable = depthBias ? VK_TRUE : VK_FALSE;
  // Placeholders: when the bias is enabled its values are dynamic and have to be set while
  // recording the draw.
  rasterizerState.depthBiasConstantFactor = 0;
  rasterizerState.depthBiasClamp = 0;
  rasterizerState.depthBiasSlopeFactor = 0;
  rasterizerState.lineWidth = 1.0f;
  rasterizerState.pNext = nullptr;
  // With depth clamping on, Vulkan stops clipping by depth unless this structure says otherwise.
  // Chaining it makes clipping follow bit 27 of the clip word independently of the clamp. It is a
  // member, so the pointer stays valid until Compile.
  if (depthClipControl) {
    depthClipState.depthClipEnable = (clip & (1u << 27)) ? VK_FALSE : VK_TRUE;
    rasterizerState.pNext = &depthClipState;
  }
  multisampleState.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  multisampleState.sampleShadingEnable = VK_FALSE;
  return depthBias;
}

// Fills all eight attachments and returns whether any factor reads the blend constants. A factor
// that cannot be expressed sets refusal, but only for a buffer that blends.
bool PipelineCompiler::InitBlendState(const u32* regs, const VKRObjectRenderPass* pass) {
  const u32 colorControl = regs[0xA202], targetMask = regs[0xA08E];
  bool usesConstants = false;
  auto is_constant = [](VkBlendFactor f) {
    return f == VK_BLEND_FACTOR_CONSTANT_COLOR || f == VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR ||
           f == VK_BLEND_FACTOR_CONSTANT_ALPHA || f == VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
  };
  for (u32 n = 0; n < 8; ++n) {
    VkPipelineColorBlendAttachmentState& a = blendAttachments[n];
    bool on = (colorControl >> (8 + n)) & 1;
    if (pass && IsIntegerFormat(static_cast<VkFormat>(pass->colorFormats[n]))) on = false;
    a.blendEnable = on ? VK_TRUE : VK_FALSE;
    // Four write bits per buffer: a target mask of 0xF0 writes all channels of buffer 1 and
    // nothing else.
    a.colorWriteMask = (targetMask >> (4 * n)) & 0xF;
    const u32 b = regs[0xA1E0 + n];
    // A word of 0x504 reads as source factor 4, operation 0 and destination factor 5: source
    // alpha, add, one minus source alpha.
    u32 srcColor = bits(b, 0, 5), colorOp = bits(b, 5, 3), dstColor = bits(b, 8, 5);
    u32 srcAlpha = srcColor, alphaOp = colorOp, dstAlpha = dstColor;
    // Bit 29 gives alpha its own fields; otherwise alpha repeats the colour settings.
    if (b & (1u << 29)) {
      srcAlpha = bits(b, 16, 5);
      alphaOp = bits(b, 21, 3);
      dstAlpha = bits(b, 24, 5);
    }
    bool valid = true;
    valid &= GetBlendFactor(srcColor, a.srcColorBlendFactor);
    valid &= GetBlendFactor(dstColor, a.dstColorBlendFactor);
    valid &= GetBlendFactor(srcAlpha, a.srcAlphaBlendFactor);
    valid &= GetBlendFactor(dstAlpha, a.dstAlphaBlendFactor);
    a.colorBlendOp = GetBlendOp(colorOp);
    a.alphaBlendOp = GetBlendOp(alphaOp);
    // Factors without a Vulkan form are harmless while blending is off (they read as zero);
    // with blending on the state cannot be drawn.
    if (!valid && on) refusal = fmt::format("blend control {:08x} of colour buffer {}", b, n);
    // Buffers with blending off are looked at too, so the result can be true although no enabled
    // buffer reads the constants.
    for (VkBlendFactor f : {a.srcColorBlendFactor, a.dstColorBlendFactor, a.srcAlphaBlendFactor, a.dstAlphaBlendFactor})
      usesConstants = usesConstants || is_constant(f);
  }
  // Vulkan wants this count to match the subpass; PipelineCache::CreateRenderPass likewise builds
  // its passes with eight colour slots.
  blendState.attachmentCount = 8;
  blendState.pAttachments = blendAttachments;
  for (float& c : blendState.blendConstants) c = 0.0f;
  // 0xCC is a plain copy and leaves the logic operation off, which matters because an enabled one
  // replaces blending. Values other than 0x00, 0xEE and 0xFF are treated as a copy with the logic
  // operation on.
  const u32 rop3 = bits(colorControl, 16, 8);
  if (rop3 == 0xCC) {
    blendState.logicOpEnable = VK_FALSE;
    blendState.logicOp = VK_LOGIC_OP_COPY;
  } else {
    blendState.logicOpEnable = VK_TRUE;
    blendState.logicOp = rop3 == 0x00 ? VK_LOGIC_OP_CLEAR
                         : rop3 == 0xEE ? VK_LOGIC_OP_OR
                         : rop3 == 0xFF ? VK_LOGIC_OP_SET
                                        : VK_LOGIC_OP_COPY;
  }
  return usesConstants;
}

// A control word of 0x36 turns on the depth test and depth writes, with compare code 3 (less or
// equal), and leaves stencil off.
void PipelineCompiler::InitDepthStencilState(const u32* regs) {
  const u32 d = regs[0xA200], ref = regs[0xA10C], refBf = regs[0xA10D];
  depthStencilState.depthTestEnable = (d >> 1) & 1;
  depthStencilState.depthWriteEnable = (d >> 2) & 1;
  depthStencilState.depthCompareOp = static_cast<VkCompareOp>(bits(d, 4, 3));
  depthStencilState.depthBoundsTestEnable = VK_FALSE;
  depthStencilState.minDepthBounds = 0.0f;
  depthStencilState.maxDepthBounds = 1.0f;
  depthStencilState.stencilTestEnable = d & 1;
  // The front fields start at bit 8 and the back fields at bit 20, each twelve bits long.
  depthStencilState.front = stencil_face(d, 8, ref);
  // Without a back-face enable the back face does what the front does.
  depthStencilState.back = d & 0x80 ? stencil_face(d, 20, refBf) : depthStencilState.front;
}

// Lists the state the draw must set itself. Blend constants and depth bias are added just when the
// pipeline uses them, so a draw needs to set no more than that.
void PipelineCompiler::InitDynamicState(bool blendConstants, bool depthBias, bool feedbackLoop) {
  dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  if (blendConstants) dynamicStates.push_back(VK_DYNAMIC_STATE_BLEND_CONSTANTS);
  if (depthBias) dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
  if (feedbackLoop) dynamicStates.push_back(static_cast<VkDynamicState>(1000524000));  // feedback-loop enable
  // Taken after the last push_back, since growing the vector would move its storage.
  dynamicState.dynamicStateCount = static_cast<u32>(dynamicStates.size());
  dynamicState.pDynamicStates = dynamicStates.data();
}

// Builds one stage's set from its resource mapping, where 255 means that the resource has no
// binding. It also records on the pipeline info which uniform data the stage uses.
VkDescriptorSetLayout PipelineCompiler::CreateDescriptorSetLayout(PipelineInfo* info, const LatteTranslatedShader* s) {
  const u32 type = s->shaderType;
  const VkShaderStageFlags stage = type == 1   ? VK_SHADER_STAGE_FRAGMENT_BIT
                                   : type == 2 ? VK_SHADER_STAGE_GEOMETRY_BIT
                                               : VK_SHADER_STAGE_VERTEX_BIT;
  const LatteShaderResourceMapping& m = s->resourceMapping;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  auto add = [&](u32 binding, VkDescriptorType t) { bindings.push_back({binding, t, 1, stage, nullptr}); };
  if (m.firstTextureBinding != 255)
    for (u32 i = 0; i < m.textureCount; ++i) add(m.firstTextureBinding + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  if (m.uniformBlockBinding != 255) {
    add(m.uniformBlockBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    info->usesUniformVariables[type] = true;
  }
  // Decided before the loop: an info that already has its block indices keeps them, so building
  // the layout again does not list each block twice.
  const bool fillIndices = info->uniformBlockIndices[type].empty();
  for (u32 n = 0; n < 16; ++n) {
    if (m.uniformBufferBinding[n] == 255) continue;
    add(m.uniformBufferBinding[n], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    if (fillIndices) info->uniformBlockIndices[type].push_back(static_cast<u8>(n));
    info->usesUniformBlocks[type] = true;
  }
  if (m.storageBufferBinding != 255) add(m.storageBufferBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  ci.bindingCount = static_cast<u32>(bindings.size());
  ci.pBindings = bindings.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (vkCreateDescriptorSetLayout(VulkanRenderer::Current()->device, &ci, nullptr, &layout) != VK_SUCCESS)
    VulkanRenderer::UnrecoverableError(fmt::format("Failed to create descriptor set layout for shader {0:#x}", s->baseHash));
  return layout;
}

// Position in the array is the set number: vertex 0, pixel 1, geometry 2 when a vertex shader is
// present. The layouts are stored in the pipeline object as well as in the array for the pipeline
// layout.
void PipelineCompiler::InitDescriptorSetLayouts(PipelineInfo* info) {
  descriptorSetLayoutCount = 0;
  VKRObjectPipeline* po = pipelineObject;
  if (info->vertexShader) {
    po->vertexDSL = CreateDescriptorSetLayout(info, info->vertexShader);
    descriptorSetLayouts[descriptorSetLayoutCount++] = po->vertexDSL;
  }
  if (info->pixelShader) {
    po->pixelDSL = CreateDescriptorSetLayout(info, info->pixelShader);
    descriptorSetLayouts[descriptorSetLayoutCount++] = po->pixelDSL;
  } else if (info->geometryShader) {
    // An empty layout holds the pixel shader's place, so that geometry keeps its set number;
    // without it the geometry bindings would slide into set 1.
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    if (vkCreateDescriptorSetLayout(VulkanRenderer::Current()->device, &ci, nullptr, &po->pixelDSL) != VK_SUCCESS)
      VulkanRenderer::UnrecoverableError(fmt::format(
          "Failed to create placeholder descriptor set layout for shader {0:#x}", info->geometryShader->baseHash));
    descriptorSetLayouts[descriptorSetLayoutCount++] = po->pixelDSL;
  }
  if (info->geometryShader) {
    po->geometryDSL = CreateDescriptorSetLayout(info, info->geometryShader);
    descriptorSetLayouts[descriptorSetLayoutCount++] = po->geometryDSL;
  }
}

// Prepares everything Compile needs from the given registers, which may be the live ones or those
// of a stored record. False means the state was refused or the pipeline layout could not be made;
// no references are taken then, and the compiler is fit only for deletion.
bool PipelineCompiler::InitFromCurrentGPUState(PipelineInfo* info, const u32* regs, VKRObjectRenderPass* pass,
                                               bool robust) {
  VulkanRenderer* r = VulkanRenderer::Current();
  pipelineInfo = info;
  fetchShader = info->fetchShader;
  vertexShaderVk = info->vertexShaderVk;
  pixelShaderVk = info->pixelShaderVk;
  geometryShaderVk = info->geometryShaderVk;
  pipelineObject = info->pipelineObject;
  renderPass = pass;
  robustBufferAccess = robust;

  const u32 type = regs[0x2256];
  // Without the fill-rectangle feature rectangles need a generated geometry shader, and a pipeline
  // has room for just one shader in that stage.
  if (type == 17 && !r->features.nvFillRectangle && info->geometryShader) {
    refusal = "geometry shader on a rectangle list";
  }
  info->primitiveType = type;
  // Both steps report through refusal, so the first reason found is kept and the blend step is
  // skipped after a vertex input failure.
  if (refusal.empty()) InitVertexInputState(regs, info->vertexShader);
  bool blendConstants = false;
  if (refusal.empty()) blendConstants = InitBlendState(regs, pass);
  if (!refusal.empty()) {
    lib_bridge::log_formatted(0, "Vulkan: Cannot draw this state ({}); its draws are skipped", refusal);
    return false;
  }
  // Generated once and kept on the info, so a later compiler for the same info reuses it.
  if (type == 17 && !r->features.nvFillRectangle && !info->rectGeometryShader) {
    info->rectGeometryShader = RectListGS_Generate(info->vertexShader, regs);
  }
  rectGeometryShader = type == 17 ? info->rectGeometryShader : nullptr;
  InitInputAssemblyState(type);
  InitViewportState();
  const bool depthBias = InitRasterizerState(regs, type, r->features.nvFillRectangle, r->features.depthClipEnable);
  InitDescriptorSetLayouts(info);

  VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layoutInfo.setLayoutCount = descriptorSetLayoutCount;
  layoutInfo.pSetLayouts = descriptorSetLayouts;
  const VkResult result = vkCreatePipelineLayout(r->device, &layoutInfo, nullptr, &pipelineLayout);
  if (result != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "Failed to create pipeline layout: {}", static_cast<int>(result));
    pipelineLayout = VK_NULL_HANDLE;
    return false;
  }
  InitDepthStencilState(regs);
  // Kept on the info because they must agree with the dynamic states declared below: a dynamic
  // value that the draw does not set is undefined.
  info->usesBlendConstants = blendConstants;
  info->usesDepthBias = depthBias;
  InitDynamicState(blendConstants, depthBias, r->features.feedbackLoopDynamicState);

  // The pipeline object holds the layout from here on. Clearing ownsLayout keeps this compiler's
  // destructor from destroying it while the object still uses it.
  pipelineObject->pipelineLayout = pipelineLayout;
  ownsLayout = false;
  // The references keep both objects alive while the compiler waits in the queue.
  addReference(pipelineObject);
  addReference(renderPass);
  referencesTaken = true;
  return true;
}

bool PipelineCompiler::InitShaderStages() {
  // All modules are checked before any stage is added, so a failure leaves shaderStages empty.
  for (RendererShaderVk* s : {vertexShaderVk, pixelShaderVk, geometryShaderVk, rectGeometryShader}) {
    if (s && !s->shaderModule) {
      lib_bridge::log_typed(0, "Vulkan-Info: Pipeline creation failed due to invalid shader(s)");
      return false;
    }
  }
  auto add = [&](VkShaderStageFlagBits stage, RendererShaderVk* s) {
    VkPipelineShaderStageCreateInfo st{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    st.stage = stage;
    st.module = s->shaderModule;
    st.pName = "main";
    shaderStages.push_back(st);
  };
  if (vertexShaderVk) add(VK_SHADER_STAGE_VERTEX_BIT, vertexShaderVk);
  // The guest's own geometry shader comes first; the generated one is used just when there is
  // none.
  if (geometryShaderVk) add(VK_SHADER_STAGE_GEOMETRY_BIT, geometryShaderVk);
  else if (rectGeometryShader) add(VK_SHADER_STAGE_GEOMETRY_BIT, rectGeometryShader);
  if (pixelShaderVk) add(VK_SHADER_STAGE_FRAGMENT_BIT, pixelShaderVk);
  return true;
}

// False means that nothing was built because it would have had to wait, and the caller may try
// again. True means the attempt is over, even if it failed; success shows in the pipeline object
// having a pipeline.
bool PipelineCompiler::Compile(bool force, bool onDrawThread, bool countStatistics) {
  VulkanRenderer* r = VulkanRenderer::Current();
  // Without cache control the driver cannot be asked to refuse a slow compile, so every call has
  // to be a blocking one.
  const bool sync = force || !r->features.pipelineCreationCacheControl;
  RendererShaderVk* stages[3] = {vertexShaderVk, pixelShaderVk, geometryShaderVk};
  for (RendererShaderVk* s : stages) {
    if (!s || s->IsReady()) continue;
    // The non-blocking form does not wait for shaders still being compiled.
    if (!sync) return false;
    s->CompileImmediately();
  }
  // The stages survive a call that returned false, so a retry does not add them twice.
  if (shaderStages.empty() && !InitShaderStages()) return true;

  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.stageCount = static_cast<u32>(shaderStages.size());
  ci.pStages = shaderStages.data();
  ci.pVertexInputState = &vertexInputState;
  ci.pInputAssemblyState = &inputAssemblyState;
  ci.pViewportState = &viewportState;
  ci.pRasterizationState = &rasterizerState;
  ci.pMultisampleState = &multisampleState;
  ci.pDepthStencilState = &depthStencilState;
  ci.pColorBlendState = &blendState;
  ci.pDynamicState = &dynamicState;
  ci.layout = pipelineLayout;
  ci.renderPass = renderPass->renderPass;
  ci.subpass = 0;
  ci.basePipelineHandle = VK_NULL_HANDLE;
  // Makes the driver return at once when the pipeline is not available without compiling.
  ci.flags = sync ? 0 : VK_PIPELINE_CREATE_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT;

  // Points at the end of the pNext chain, so each optional structure can be appended whether or
  // not the one before it was. The structures are locals and need to live just until the create
  // call returns.
  const void** next = &ci.pNext;
  VkPipelineRobustnessCreateInfoEXT robustness{VK_STRUCTURE_TYPE_PIPELINE_ROBUSTNESS_CREATE_INFO_EXT};
  if (robustBufferAccess && r->features.pipelineRobustness) {
    robustness.storageBuffers = VK_PIPELINE_ROBUSTNESS_BUFFER_BEHAVIOR_ROBUST_BUFFER_ACCESS_EXT;
    robustness.uniformBuffers = VK_PIPELINE_ROBUSTNESS_BUFFER_BEHAVIOR_ROBUST_BUFFER_ACCESS_EXT;
    robustness.vertexInputs = VK_PIPELINE_ROBUSTNESS_BUFFER_BEHAVIOR_DEVICE_DEFAULT_EXT;
    robustness.images = VK_PIPELINE_ROBUSTNESS_IMAGE_BEHAVIOR_DEVICE_DEFAULT_EXT;
    *next = &robustness;
    next = const_cast<const void**>(&robustness.pNext);
  }
  VkPipelineCreationFeedback feedback{};
  // Sized by the stage count, because Vulkan expects one feedback entry per stage.
  std::vector<VkPipelineCreationFeedback> stageFeedback(shaderStages.size());
  VkPipelineCreationFeedbackCreateInfo feedbackInfo{VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
  if (r->features.pipelineCreationFeedback) {
    feedbackInfo.pPipelineCreationFeedback = &feedback;
    feedbackInfo.pipelineStageCreationFeedbackCount = static_cast<u32>(stageFeedback.size());
    feedbackInfo.pPipelineStageCreationFeedbacks = stageFeedback.data();
    *next = &feedbackInfo;
  }

  VkPipeline pipeline = VK_NULL_HANDLE;
  // Starts as the out-of-memory code so that the loop is entered; that error is tried three times
  // in all, any other result ends the loop.
  VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  for (int attempt = 0; attempt < 3 && result == VK_ERROR_OUT_OF_DEVICE_MEMORY; ++attempt) {
    // Shared, so several threads can create pipelines from the cache at once, while a holder of
    // the exclusive lock keeps them out.
    std::shared_lock lock(r->pipelineCacheLock);
    result = vkCreateGraphicsPipelines(r->device, r->pipelineCache, 1, &ci, nullptr, &pipeline);
  }
  if (result == VK_PIPELINE_COMPILE_REQUIRED) return false;
  if (result != VK_SUCCESS) {
    // Reported as finished, since repeating the call with the same state is not expected to help.
    // The pipeline object stays without a pipeline.
    lib_bridge::log_formatted(0, "Failed to create graphics pipeline. Error {}", static_cast<int>(result));
    return true;
  }
  pipelineObject->setPipeline(pipeline);
  r->RequestDriverPipelineCacheSave();
  // The feedback is meaningful only with the valid bit, and a hit in the application's cache is
  // not counted as a compilation.
  if (r->features.pipelineCreationFeedback && (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
      countStatistics &&
      !(feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT)) {
    if (!onDrawThread) g_asyncPipelineCount.fetch_add(1);
    g_compiledPipelineCount.fetch_add(1);
  }
  return true;
}

// Leaves one core free and stops at eight: 2 cores give 1 thread, 4 give 3 and 16 give 8. The
// first case also keeps n - 1 from wrapping at zero.
u32 PipelineCompiler::CompilerThreadCount(u32 n) { return n < 3 ? 1 : std::min<u32>(n - 1, 8); }

// Passes ownership to the queue. A worker may compile and delete the compiler before this returns,
// so the caller must not touch it again.
void PipelineCompiler::QueueAsync(PipelineCompiler* compiler) {
  auto& q = compile_queue();
  {
    std::lock_guard lock(q.mutex);
    q.queue.push_back(compiler);
  }
  q.cv.notify_one();
}

// Counts running compilations as well as waiting ones, so work does not vanish from the figure
// when a worker picks it up.
size_t PipelineCompiler::QueueLength() {
  auto& q = compile_queue();
  std::lock_guard lock(q.mutex);
  return q.queue.size() + q.running.size();
}

// To be called before the info is destroyed. Waiting compilers are removed, then the call blocks
// until no worker is listed for the info. Nothing may queue more work for it meanwhile, as the
// queue is scanned just once.
void PipelineCompiler::CancelFor(PipelineInfo* info) {
  auto& q = compile_queue();
  std::vector<PipelineCompiler*> dropped;
  {
    std::unique_lock lock(q.mutex);
    for (auto it = q.queue.begin(); it != q.queue.end();) {
      if (*it && (*it)->pipelineInfo == info) {
        dropped.push_back(*it);
        it = q.queue.erase(it);
      } else {
        ++it;
      }
    }
    q.finished.wait(lock, [&] {
      return std::none_of(q.running.begin(), q.running.end(),
                          [&](const PipelineCompileQueue::Running& r) { return r.info == info; });
    });
  }
  // Deleted after the lock is released, so that dropping their references does not hold up the
  // workers.
  for (PipelineCompiler* c : dropped) delete c;
}

// Does nothing while threads exist. Clearing stop first lets the pool start again after
// StopCompilerThreads.
void PipelineCompiler::StartCompilerThreads() {
  auto& q = compile_queue();
  if (!q.threads.empty()) return;
  q.stop = false;
  const u32 count = CompilerThreadCount(PhysicalCoreCount());
  for (u32 i = 0; i < count; ++i) q.threads.emplace_back(CompilerThread, i);
}

// Compilations already running are finished, waiting ones are thrown away.
void PipelineCompiler::StopCompilerThreads() {
  auto& q = compile_queue();
  if (q.threads.empty()) return;
  q.stop = true;
  {
    std::lock_guard lock(q.mutex);
    // One null per thread: a worker blocked on the empty queue wakes, takes it and then sees stop.
    for (size_t i = 0; i < q.threads.size(); ++i) q.queue.push_back(nullptr);
  }
  q.cv.notify_all();
  for (auto& t : q.threads) t.join();
  q.threads.clear();
  std::vector<PipelineCompiler*> rest;
  {
    std::lock_guard lock(q.mutex);
    // A worker that saw stop right after a compilation leaves its marker behind, so nulls are
    // skipped here.
    for (PipelineCompiler* c : q.queue)
      if (c) rest.push_back(c);
    q.queue.clear();
  }
  for (PipelineCompiler* c : rest) delete c;
}

void PipelineCompiler::CompilerThread(u32 index) {
  SetCurrentThreadName("compilePl");
  // The first worker keeps normal priority; the others yield to the rest of the program.
  if (index != 0) ks::platform::lower_current_thread_priority();
  auto& q = compile_queue();
  vk_threads::run_guarded("pipeline compile", [&q] {
    while (!q.stop.load()) {
      PipelineCompiler* compiler = nullptr;
      u64 ticket = 0;
      {
        std::unique_lock lock(q.mutex);
        q.cv.wait(lock, [&] { return !q.queue.empty(); });
        compiler = q.queue.front();
        q.queue.pop_front();
        // Goes back to the loop condition, which ends the thread once stop is set.
        if (!compiler) continue;
        ticket = q.next_ticket++;
        // Listed under the same lock as the pop, so CancelFor finds each compiler either in the
        // queue or in the running list.
        q.running.push_back({ticket, compiler->pipelineInfo});
      }
      // Blocking, marked as off the draw thread, and counted in the statistics.
      compiler->Compile(true, false, true);
      // Freed while still listed: CancelFor waits until the compiler has also dropped its
      // references to the record's pipeline object, which the record's end destroys.
      delete compiler;
      {
        std::lock_guard lock(q.mutex);
        std::erase_if(q.running, [&](const PipelineCompileQueue::Running& r) { return r.ticket == ticket; });
      }
      q.finished.notify_all();
    }
  });
}
