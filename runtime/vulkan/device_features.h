// What the chosen GPU offers beyond the required minimum: optional extensions and features,
// alignments and running tools. Read by pipeline, sampler, render-pass, present and shader
// code; written only while the renderer is constructed.
#pragma once
#include "base/types.h"

struct VulkanDeviceFeatures {
  bool toolingInfo = false;
  bool depthRangeUnrestricted = false;
  bool nvFillRectangle = false;
  bool pipelineCreationFeedback = false;
  bool pipelineCreationCacheControl = false;
  bool customBorderColor = false;
  bool customBorderColorWithoutFormat = false;
  bool filterCubic = false;
  bool driverProperties = false;
  bool externalMemoryHost = false;
  bool synchronization2 = false;
  bool dynamicRendering = false;  // never requested: render passes are always used
  bool shaderFloatControls = false;
  bool presentWait = false;  // present_wait and present_id both present
  bool depthClipEnable = false;
  bool pipelineRobustness = false;
  bool feedbackLoopLayout = false;
  bool feedbackLoopDynamicState = false;
  bool shaderRoundingModeRTE = false;
  bool debugUtils = false;
  u32 uniformBufferAlignment = 256;
  u32 nonCoherentAtomSize = 256;
  u32 uniformAlignmentMask = 0;
  u32 maxVertexInputBindingStride = 2048;
  float maxSamplerAnisotropy = 1.0f;
  bool debugMarkers = false;
  bool tracingTool = false;
  bool oldNvidiaDriver = false;
  // The two feedback-loop extensions as offered; the flags above also need their features.
  bool feedbackLoopLayoutExtension = false;
  bool feedbackLoopDynamicStateExtension = false;
};

// Asynchronous shader and pipeline compilation is always on in this system.
inline constexpr bool kAsyncCompile = true;
