/*
 * Compiles GLSL to SPIR-V modules, on worker threads or on the thread that needs the result. A
 * shader built from source enters a shared queue; whoever takes it out moves it from Queued to
 * Compiling, runs Compile and sets Done. The queue lock is taken before a shader's own mutex, an
 * order that new code must keep. Done means that the attempt has ended, not that it succeeded. A
 * separate spin lock guards the lists of pipelines that use a shader, and the destructor deletes
 * those pipelines.
 */
#include "vulkan/shader_vk.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <thread>

#include "host/lib_support.h"
#include "host/platform_utils.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/spirv_cache.h"
#include "vulkan/thread_guard.h"
#include "vulkan/vulkan_renderer.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Tells the processor that this is a spin loop; other architectures yield the time slice instead.
#define KS_PAUSE() _mm_pause()
#else
#define KS_PAUSE() std::this_thread::yield()
#endif

std::atomic<s32> g_compiledShaderCount{0};
// Raised for each shader a compiler thread finishes and lowered when CompileImmediately had to
// rely on another thread's work.
std::atomic<s32> g_asyncShaderCount{0};
std::atomic<s32> g_glslangCompileCount{0};
PipelineInfoLock g_pipelineInfoLock;

// The exchange takes the lock. While it is held, waiters only read the flag, which spares the
// cache line the traffic of repeated writes. The lock is not recursive: a second lock() by its
// holder spins forever.
void PipelineInfoLock::lock() {
  while (flag.exchange(1, std::memory_order_acquire))
    while (flag.load(std::memory_order_relaxed)) KS_PAUSE();
}

namespace {
// A release without a waiting thread is kept in count, so a shader queued before the threads start
// is not missed.
struct CountingSemaphore {
  std::mutex mutex;
  std::condition_variable cv;
  u64 count = 0;
  void release() {
    std::lock_guard lock(mutex);
    ++count;
    cv.notify_one();
  }
  void acquire() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return count > 0; });
    --count;
  }
};

// The queue holds plain pointers without owning them; a shader that is destroyed must take itself
// out first.
struct VkShaderCompileQueue {
  std::vector<std::thread> threads;
  std::deque<RendererShaderVk*> queue;
  CountingSemaphore semaphore;
  std::mutex queueMutex;
  std::atomic<bool> running{false};
};
VkShaderCompileQueue& compile_queue() {
  static VkShaderCompileQueue q;
  return q;
}

// Built once from glslang's defaults. Initialisation of a local static is thread-safe, which
// matters because several compiler threads come through here.
const TBuiltInResource& spirv_resource_limits() {
  static const TBuiltInResource limits = [] {
    TBuiltInResource r = *GetDefaultResources();
    r.maxMeshOutputVerticesEXT = 0;
    r.maxMeshOutputPrimitivesEXT = 0;
    r.maxMeshWorkGroupSizeX_EXT = 0;
    r.maxMeshWorkGroupSizeY_EXT = 0;
    r.maxMeshWorkGroupSizeZ_EXT = 0;
    r.maxTaskWorkGroupSizeX_EXT = 0;
    r.maxTaskWorkGroupSizeY_EXT = 0;
    r.maxTaskWorkGroupSizeZ_EXT = 0;
    r.maxMeshViewCountEXT = 0;
    r.maxDualSourceDrawBuffersEXT = 0;
    r.limits.nonInductiveForLoops = true;
    r.limits.whileLoops = true;
    r.limits.doWhileLoops = true;
    r.limits.generalUniformIndexing = true;
    r.limits.generalAttributeMatrixVectorIndexing = true;
    r.limits.generalVaryingIndexing = true;
    r.limits.generalSamplerIndexing = true;
    r.limits.generalVariableIndexing = true;
    r.limits.generalConstantMatrixVectorIndexing = true;
    return r;
  }();
  return limits;
}

// Returns the text between the braces of a vertex shader's own output block: "out gl_PerVertex {
// vec4 gl_Position; };" gives " vec4 gl_Position; ". The result is empty for other stages or
// without such a block. It has to be taken at construction, as the source is released after
// compiling.
std::string per_vertex_members(u32 type, const std::string& source) {
  if (type != 0) return {};
  const size_t block = source.find("out gl_PerVertex");
  if (block == std::string::npos) return {};
  const size_t open = source.find('{', block), close = source.find('}', block);
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return source.substr(open + 1, close - open - 1);
}

EShLanguage stage_of(u32 type) {
  return type == 1 ? EShLangFragment : type == 2 ? EShLangGeometry : EShLangVertex;
}
}  // namespace

// The state is set and the pointer queued under the queue lock, so no compiler thread can meet a
// half-registered shader. Without running threads the shader stays Queued until CompileImmediately
// is called.
RendererShaderVk::RendererShaderVk(u32 type, u64 baseHash, u64 auxHash, bool isGameShader, bool isGfxPackShader,
                                   const std::string& source)
    : type(type), baseHash(baseHash), auxHash(auxHash), isGameShader(isGameShader),
      isGfxPackShader(isGfxPackShader), perVertexMembers(per_vertex_members(type, source)), glslSource(source) {
  auto& q = compile_queue();
  std::lock_guard lock(q.queueMutex);
  SetState(CompilationState::Queued);
  q.queue.push_back(this);
  q.semaphore.release();
}

// Ready-made SPIR-V skips the queue: the module is created on the calling thread, which requires a
// current renderer.
RendererShaderVk::RendererShaderVk(u32 type, std::span<const u32> spirv)
    : type(type), baseHash(0), auxHash(0), isGameShader(false), isGfxPackShader(false) {
  CreateShaderModule(std::vector<u32>(spirv.begin(), spirv.end()));
  SetState(CompilationState::Done);
}

// First leaves the queue, so that no thread can pick the shader up, then waits for a compile
// already under way. After these two steps no compiler thread works on the object any more.
RendererShaderVk::~RendererShaderVk() {
  auto& q = compile_queue();
  {
    std::unique_lock qlock(q.queueMutex);
    auto it = std::find(q.queue.begin(), q.queue.end(), this);
    if (it != q.queue.end()) q.queue.erase(it);
  }
  {
    std::unique_lock lock(mutex);
    stateChanged.wait(lock, [&] { return state != CompilationState::Compiling; });
  }
  // The lock is dropped before the delete, because removing a pipeline from the list takes the
  // same non-recursive lock. Reading the last entry anew each round copes with the list shrinking
  // meanwhile.
  for (;;) {
    g_pipelineInfoLock.lock();
    PipelineInfo* info = pipelineInfos.empty() ? nullptr : pipelineInfos.back();
    g_pipelineInfoLock.unlock();
    if (!info) break;
    delete info;  // removes itself from this list
  }
  if (shaderModule) {
    if (VulkanRenderer* r = VulkanRenderer::Current()) vkDestroyShaderModule(r->device, shaderModule, nullptr);
  }
}

// Wakes all waiters, since they wait for different things: the destructor for the end of
// Compiling, WaitUntilReady for Done.
void RendererShaderVk::SetState(CompilationState s) {
  std::lock_guard lock(mutex);
  state = s;
  stateChanged.notify_all();
}

// Also true after a failed compile, when no module was created.
bool RendererShaderVk::IsReady() {
  std::lock_guard lock(mutex);
  return state == CompilationState::Done;
}

void RendererShaderVk::WaitUntilReady() {
  std::unique_lock lock(mutex);
  stateChanged.wait(lock, [&] { return state == CompilationState::Done; });
}

// Returns once the shader is Done. The queue lock is held while the state is checked, so a
// compiler thread cannot take the shader between the check and its removal.
void RendererShaderVk::CompileImmediately() {
  auto& q = compile_queue();
  std::unique_lock qlock(q.queueMutex);
  CompilationState current;
  {
    std::lock_guard lock(mutex);
    current = state;
  }
  if (current == CompilationState::Queued) {
    auto it = std::find(q.queue.begin(), q.queue.end(), this);
    // The semaphore keeps the count of the removed entry; CompilerThread tolerates this.
    if (it != q.queue.end()) q.queue.erase(it);
    SetState(CompilationState::Compiling);
    qlock.unlock();
    Compile();
    SetState(CompilationState::Done);
    return;
  }
  qlock.unlock();
  WaitUntilReady();
  // The compiler thread adds its 1 before it sets Done, so this subtraction comes after that
  // addition.
  g_asyncShaderCount.fetch_sub(1);
}

// Leaves two cores for other work within the limits of 2 and 6: 4 cores give 2 threads, 6 give 4,
// 12 give 6.
u32 RendererShaderVk::CompilerThreadCount(u32 n) { return n < 3 ? 2 : std::clamp<u32>(n - 2, 2, 6); }

size_t RendererShaderVk::QueueLength() {
  auto& q = compile_queue();
  std::lock_guard lock(q.queueMutex);
  return q.queue.size();
}

void RendererShaderVk::StartCompilerThreads() {
  auto& q = compile_queue();
  // The exchange makes a repeated start harmless: the second caller sees true and leaves.
  if (q.running.exchange(true)) return;
  const u32 count = CompilerThreadCount(PhysicalCoreCount());
  for (u32 i = 0; i < count; ++i) q.threads.emplace_back(CompilerThread);
}

void RendererShaderVk::StopCompilerThreads() {
  auto& q = compile_queue();
  if (!q.running.exchange(false)) return;
  // One release per thread wakes those asleep in acquire. A woken thread may still compile one
  // queued shader before it sees that running is false.
  for (size_t i = 0; i < q.threads.size(); ++i) q.semaphore.release();
  for (auto& t : q.threads) t.join();
  q.threads.clear();
}

void RendererShaderVk::CompilerThread() {
  SetCurrentThreadName("vkShaderComp");
  vk_threads::run_guarded("shader compile", [] {
    auto& q = compile_queue();
    while (q.running.load()) {
      q.semaphore.acquire();
      RendererShaderVk* shader = nullptr;
      {
        std::lock_guard lock(q.queueMutex);
        // The entry behind this count may have been taken by CompileImmediately or by the shader's
        // destructor.
        if (q.queue.empty()) continue;
        shader = q.queue.front();
        q.queue.pop_front();
        // Set while the queue lock is still held. Otherwise CompileImmediately or the destructor
        // could find the shader out of the queue but not yet marked as being compiled.
        shader->SetState(CompilationState::Compiling);
      }
      shader->Compile();
      g_asyncShaderCount.fetch_add(1);
      // Must be the last access to the shader: once it is Done, another thread may destroy it.
      shader->SetState(CompilationState::Done);
    }
  });
}

void RendererShaderVk::ReleaseSource() {
  glslSource.clear();
  glslSource.shrink_to_fit();
}

// Takes no lock and relies on the Compiling state to keep other threads away. Every path ends by
// releasing the source, so a shader can be compiled once. Failures are logged and leave no module;
// the caller sets Done in either case.
void RendererShaderVk::Compile() {
  const VulkanRenderer* renderer = VulkanRenderer::Current();
  const bool debugInfo = renderer && renderer->features.tracingTool;
  // Only the game's own shaders go through the SPIR-V cache, and never while a tracing tool
  // wants debug information in the modules.
  const bool cacheable = isGameShader && !isGfxPackShader && !debugInfo;
  // Lookups happen in the loading phase alone, whereas a fresh result is stored at any time.
  if (cacheable && SpirvCache_IsLoadingPhase()) {
    std::vector<u32> cached;
    if (SpirvCache_Lookup(type, glslSource, cached)) {
      CreateShaderModule(cached);
      ReleaseSource();
      return;
    }
  }
  g_glslangCompileCount.fetch_add(1);
  const EShLanguage stage = stage_of(type);
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  const TBuiltInResource& limits = spirv_resource_limits();
  glslang::TShader::ForbidIncluder includer;

  glslang::TShader shader(stage);
  const char* text = glslSource.c_str();
  // glslang keeps the pointer and does not copy the text, so glslSource and, further down,
  // preprocessed must outlive the parse.
  shader.setStrings(&text, 1);
  shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  std::string preprocessed;
  if (!shader.preprocess(&limits, 450, ENoProfile, false, false, messages, &preprocessed, includer)) {
    lib_bridge::log_formatted(0, "GLSL Preprocessing Failed For {:016x}_{:016x}: \"{}\"", baseHash, auxHash,
                              shader.getInfoLog());
    ReleaseSource();
    return;
  }
  const char* pre = preprocessed.c_str();
  shader.setStrings(&pre, 1);
  if (!shader.parse(&limits, 100, ENoProfile, false, false, messages, includer)) {
    lib_bridge::log_formatted(0, "GLSL parsing failed for {:016x}_{:016x}: \"{}\"", baseHash, auxHash,
                              shader.getInfoLog());
    lib_bridge::log_formatted(0, "GLSL source:\n{}", glslSource);
    ReleaseSource();
    return;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  // Each stage is linked as a program of its own, so a mismatch between the interfaces of two
  // stages does not show up here.
  if (!program.link(messages) || !program.mapIO()) {
    lib_bridge::log_formatted(0, "GLSL linking failed for {:016x}_{:016x}: \"{}\"", baseHash, auxHash,
                              program.getInfoLog());
    ReleaseSource();
    return;
  }
  glslang::SpvOptions options;
  options.optimizeSize = true;
  options.disableOptimizer = false;
  glslang::TIntermediate* intermediate = program.getIntermediate(stage);
  std::string sourceName;
  if (debugInfo) {
    options.generateDebugInfo = true;
    options.emitNonSemanticShaderDebugInfo = true;
    options.emitNonSemanticShaderDebugSource = true;
    sourceName = fmt::format("shader_{:016x}_{:016x}.glsl", baseHash, auxHash);
    intermediate->addSourceText(glslSource.data(), glslSource.size());
    intermediate->setSourceFile(sourceName.c_str());
  }
  spv::SpvBuildLogger logger;
  std::vector<u32> words;
  glslang::GlslangToSpv(*intermediate, words, &logger, &options);
  // Must come before ReleaseSource, because the source text is handed to the cache together with
  // the words.
  if (cacheable) SpirvCache_Store(type, glslSource, words);
  CreateShaderModule(words);
  // Counts game shaders compiled after the loading phase; cache hits have returned earlier.
  if (!SpirvCache_IsLoadingPhase() && isGameShader) g_compiledShaderCount.fetch_add(1);
  ReleaseSource();
}

void RendererShaderVk::CreateShaderModule(const std::vector<u32>& words) {
  VulkanRenderer* r = VulkanRenderer::Current();
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan wants the size in bytes, and a SPIR-V word has 4.
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  const VkResult result = vkCreateShaderModule(r->device, &info, nullptr, &shaderModule);
  if (result != VK_SUCCESS) {
    shaderModule = VK_NULL_HANDLE;
    lib_bridge::log_typed(0, "Vulkan: Shader error");
    VulkanRenderer::UnrecoverableError(fmt::format("Failed to create shader module: {}", static_cast<int>(result)));
  }
  // The function pointer is tested as well, since an extension function may not have been loaded.
  if (r->features.debugMarkers && r->features.debugUtils && vkSetDebugUtilsObjectNameEXT) {
    const std::string name = fmt::format("shader_{:016x}_{:016x}", baseHash, auxHash);
    VkDebugUtilsObjectNameInfoEXT n{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    n.objectType = VK_OBJECT_TYPE_SHADER_MODULE;
    n.objectHandle = reinterpret_cast<u64>(shaderModule);
    n.pObjectName = name.c_str();
    vkSetDebugUtilsObjectNameEXT(r->device, &n);
  }
}

// A pipeline still listed when the shader is destroyed is deleted by the destructor.
void RendererShaderVk::AddPipelineInfo(PipelineInfo* info) {
  g_pipelineInfoLock.lock();
  pipelineInfos.push_back(info);
  g_pipelineInfoLock.unlock();
}

void RendererShaderVk::RemovePipelineInfo(PipelineInfo* info) {
  PipelineInfo* last = info;
  // Clears lastPipeline only if it still points to this pipeline. On a mismatch the exchange
  // overwrites its first argument, hence the copy in last: info is needed unchanged for the erase.
  lastPipeline.compare_exchange_strong(last, nullptr, std::memory_order_relaxed);
  g_pipelineInfoLock.lock();
  pipelineInfos.erase(std::remove(pipelineInfos.begin(), pipelineInfos.end(), info), pipelineInfos.end());
  g_pipelineInfoLock.unlock();
}
