// One graphics pipeline's creation: the Vulkan state derived from the GPU registers, the
// descriptor-set and pipeline layouts, and the compilation itself, at once or on the
// "compilePl" workers.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "latte/fetch_shader.h"
#include "latte/shader_records.h"
#include "vulkan/vkr_objects.h"

class PipelineInfo;
class RendererShaderVk;

class PipelineCompiler final : public VKRMoveableRefCounter {
 public:
  PipelineCompiler();
  ~PipelineCompiler() override;

  // Fills every record but the shader stages. False when the pipeline layout could not be
  // made or the state is one the renderer cannot draw (logged); the caller then deletes the
  // compiler and the info never gets a pipeline.
  bool InitFromCurrentGPUState(PipelineInfo* info, const u32* registers, VKRObjectRenderPass* renderPass,
                               bool robustBufferAccess);
  // True when the work is over (created, or failed for good); false: hand it to the workers.
  bool Compile(bool force, bool onDrawThread, bool countStatistics);

  static bool NeedsRobustBufferAccess(const LatteTranslatedShader* vs, const LatteTranslatedShader* ps,
                                      const LatteTranslatedShader* gs);
  // The queue takes the compiler over; a worker deletes it after compiling.
  static void QueueAsync(PipelineCompiler* compiler);
  static void StartCompilerThreads();
  static void StopCompilerThreads();
  static u32 CompilerThreadCount(u32 physicalCores);
  static size_t QueueLength();
  // Drops the queued compilers of the info and waits for a running one.
  static void CancelFor(PipelineInfo* info);

  // Register tables, pure.
  static VkFormat GetVertexAttributeFormat(u32 latteFormat);
  // False for codes without a Vulkan factor (11, 12, 21 and up).
  static bool GetBlendFactor(u32 code, VkBlendFactor& out);
  static VkBlendOp GetBlendOp(u32 code);
  static bool IsIntegerFormat(VkFormat format);

  RendererShaderVk* rectGeometryShader = nullptr;
  VKRObjectPipeline* pipelineObject = nullptr;
  PipelineInfo* pipelineInfo = nullptr;
  LatteVertexFetch* fetchShader = nullptr;
  RendererShaderVk* vertexShaderVk = nullptr;
  RendererShaderVk* pixelShaderVk = nullptr;
  RendererShaderVk* geometryShaderVk = nullptr;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VKRObjectRenderPass* renderPass = nullptr;
  bool robustBufferAccess = false;
  std::vector<VkPipelineShaderStageCreateInfo> shaderStages;
  std::vector<VkVertexInputAttributeDescription> vertexAttributes;
  std::vector<VkVertexInputBindingDescription> vertexBindings;
  VkPipelineVertexInputStateCreateInfo vertexInputState{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo inputAssemblyState{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  VkPipelineRasterizationStateCreateInfo rasterizerState{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  VkPipelineRasterizationDepthClipStateCreateInfoEXT depthClipState{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_DEPTH_CLIP_STATE_CREATE_INFO_EXT};
  VkPipelineMultisampleStateCreateInfo multisampleState{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  VkPipelineColorBlendAttachmentState blendAttachments[8]{};
  VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  VkDescriptorSetLayout descriptorSetLayouts[3]{};
  u32 descriptorSetLayoutCount = 0;
  VkPipelineDepthStencilStateCreateInfo depthStencilState{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  std::vector<VkDynamicState> dynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  // Why the state cannot be drawn; empty when it can.
  std::string refusal;

  // The parts of InitFromCurrentGPUState, public for the register-table tests.
  bool InitVertexInputState(const u32* registers, const LatteTranslatedShader* vertexShader);
  void InitInputAssemblyState(u32 primitiveType);
  void InitViewportState();
  bool InitRasterizerState(const u32* registers, u32 primitiveType, bool nvFillRectangle, bool depthClipControl);
  bool InitBlendState(const u32* registers, const VKRObjectRenderPass* pass);
  void InitDepthStencilState(const u32* registers);
  void InitDynamicState(bool usesBlendConstants, bool usesDepthBias, bool feedbackLoopDynamic);

 private:
  bool InitShaderStages();
  void InitDescriptorSetLayouts(PipelineInfo* info);
  VkDescriptorSetLayout CreateDescriptorSetLayout(PipelineInfo* info, const LatteTranslatedShader* shader);
  static void CompilerThread(u32 index);

  bool ownsLayout = true;  // until given to the pipeline object
  bool referencesTaken = false;
};

extern std::atomic<s32> g_compiledPipelineCount;
extern std::atomic<s32> g_asyncPipelineCount;
