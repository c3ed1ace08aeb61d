// Back-end shaders: GLSL compiled to SPIR-V 1.3 by glslang on the "vkShaderComp" workers (or on
// the caller when a shader is needed at once), kept as a Vulkan shader module.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "latte/renderer.h"
#include "vulkan/loader.h"

class PipelineInfo;

class RendererShaderVk final : public RendererShader {
 public:
  enum class CompilationState : s32 { Queued = 1, Compiling = 2, Done = 3 };

  // Queues the shader for the workers at once.
  RendererShaderVk(u32 type, u64 baseHash, u64 auxHash, bool isGameShader, bool isGfxPackShader,
                   const std::string& glslSource);
  // A shader compiled when the project was built: its module is made at once, without glslang.
  RendererShaderVk(u32 type, std::span<const u32> spirv);
  // Destroys the pipeline infos built from it; waits for a running compilation.
  ~RendererShaderVk() override;

  void CompileImmediately() override;
  bool IsReady() override;
  void WaitUntilReady() override;

  static void StartCompilerThreads();
  static void StopCompilerThreads();
  static u32 CompilerThreadCount(u32 physicalCores);
  static size_t QueueLength();

  void AddPipelineInfo(PipelineInfo* info);
  void RemovePipelineInfo(PipelineInfo* info);

  const u32 type;
  const u64 baseHash;
  const u64 auxHash;
  const bool isGameShader;
  const bool isGfxPackShader;
  // A vertex shader's members of an output block it declares itself ("out gl_PerVertex"), as
  // written; empty when it declares none (the implicit block) or has no text.
  const std::string perVertexMembers;
  VkShaderModule shaderModule = VK_NULL_HANDLE;
  std::vector<PipelineInfo*> pipelineInfos;  // under g_pipelineInfoLock
  // A pixel shader's record that a lookup found last (set on the GPU thread): the next lookup
  // tries it first, comparing its inputs as it compares any. Cleared when that record goes.
  std::atomic<PipelineInfo*> lastPipeline{nullptr};

 private:
  static void CompilerThread();
  void Compile();
  void CreateShaderModule(const std::vector<u32>& words);
  void ReleaseSource();
  void SetState(CompilationState state);

  std::mutex mutex;
  std::condition_variable stateChanged;
  CompilationState state = CompilationState::Queued;
  std::string glslSource;
};

extern std::atomic<s32> g_compiledShaderCount;
extern std::atomic<s32> g_asyncShaderCount;
// Every GLSL text handed to glslang, for tests (the statistics above skip the cache load).
extern std::atomic<s32> g_glslangCompileCount;

// A spin lock over every shader's list of pipeline infos.
struct PipelineInfoLock {
  std::atomic<u8> flag{0};
  void lock();
  void unlock() { flag.store(0, std::memory_order_release); }
};
extern PipelineInfoLock g_pipelineInfoLock;
