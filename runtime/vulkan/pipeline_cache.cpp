/*
 * Moves pipeline states in two directions: the draw path encodes the live registers and queues new
 * records for a detached writer, while a load reads stored records back and builds their pipelines
 * on loader threads. Both directions meet in the set of known records, so a replayed state is not
 * written a second time. A load runs as BeginLoading, then LoadStep until it returns false, then
 * EndLoading; after Close the writer drops what it is given. Separate locks guard the known set,
 * the file, the replay queue and the writer's queue.
 */
#include "vulkan/pipeline_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "host/lib_support.h"
#include "host/platform_utils.h"
#include "latte/active_shaders.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "shaders/file_cache.h"
#include "shaders/registry.h"
#include "shaders/shader_cache.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/thread_guard.h"
#include "vulkan/vulkan_renderer.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KS_PAUSE() _mm_pause()
#else
#define KS_PAUSE() std::this_thread::yield()
#endif

namespace {
// Held by a loader thread while it makes a record's job and while it destroys its temporary
// pipeline info and buffers.
std::atomic<u8> g_pipelineCacheLoaderLock{0};
// Scoped spin lock. The inner loop waits with plain loads and retries the exchange once the flag
// reads zero, which keeps waiting cores from fighting over the cache line. The acquire here pairs
// with the release store in the destructor.
struct SpinGuard {
  std::atomic<u8>& flag;
  explicit SpinGuard(std::atomic<u8>& f) : flag(f) {
    while (flag.exchange(1, std::memory_order_acquire))
      while (flag.load(std::memory_order_relaxed)) KS_PAUSE();
  }
  ~SpinGuard() { flag.store(0, std::memory_order_release); }
};

constexpr size_t kMaxQueuedRecords = 50;

void sleep_10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// The shader cache's load drives the replay; the GPU thread's exit closes the file.
[[maybe_unused]] const bool g_hooked = [] {
  // Runs during static initialisation and fills in the shader cache's callbacks, so nothing has to
  // call into this code explicitly. Without a renderer no load is begun.
  ShaderCacheBackend& backend = LatteShaderCache_Backend();
  backend.beginPipelineLoading = [](u64 title) {
    if (VulkanRenderer::Current()) PipelineCache::Instance().BeginLoading(title);
  };
  backend.pipelineStep = [] {
    u32 processed = 0;
    return PipelineCache::Instance().LoadStep(processed);
  };
  backend.endPipelineLoading = [] { PipelineCache::Instance().EndLoading(); };
  backend.closePipelineCache = [] { PipelineCache::Instance().Close(); };
  return true;
}();

// A null shader becomes an absent entry with zero hashes, which the encoder marks by a clear flag
// bit.
PipelineCacheJob::Shader identity_of(const LatteTranslatedShader* shader) {
  if (!shader) return {0, 0, false};
  return {shader->baseHash, shader->auxHash, true};
}
}  // namespace

PipelineCache& PipelineCache::Instance() {
  // Never destroyed: the detached writer may still wait on it while the process ends.
  static PipelineCache* cache = new PipelineCache();
  return *cache;
}

// Same waiting scheme as SpinGuard, but released by hand: every path after this call must reach
// UnlockSet.
void PipelineCache::LockSet() {
  while (setLock.exchange(1, std::memory_order_acquire))
    while (setLock.load(std::memory_order_relaxed)) KS_PAUSE();
}

bool PipelineCache::HasPipeline(u64 vertexBaseHash, u64 pipelineStateHash) {
  LockSet();
  const bool found = cachedPipelines.contains({vertexBaseHash, pipelineStateHash});
  UnlockSet();
  return found;
}

// Reads the active shaders and the global register block, so it has to run while the draw's state
// is still in place.
std::vector<u8> PipelineCache::CurrentRecord() {
  PipelineCacheJob job;
  job.shaders[0] = identity_of(LatteShader_GetActiveVertexShader());
  job.shaders[1] = identity_of(LatteShader_GetActiveGeometryShader());
  job.shaders[2] = identity_of(LatteShader_GetActivePixelShader());
  RegisterBlock::Gather(g_latte_registers.registers.data(), job.registers);
  return PipelineCache_EncodeRecord(job);
}

// Returns true when the record was already known. The hash pair merely selects a bucket; the full
// bytes are compared, since two different states can share both hashes.
bool PipelineCache::AddRecord(u64 vertexBaseHash, u64 pipelineStateHash, std::vector<u8> record) {
  LockSet();
  std::vector<std::vector<u8>>& known = cachedPipelines[{vertexBaseHash, pipelineStateHash}];
  const bool found = std::find(known.begin(), known.end(), record) != known.end();
  if (!found) known.push_back(std::move(record));
  UnlockSet();
  return found;
}

// The record is copied into the set and then moved to the writer, so both hold their own bytes.
void PipelineCache::AddCurrentStateIfNew(u64 vertexBaseHash, u64 pipelineStateHash) {
  std::vector<u8> record = CurrentRecord();
  if (!AddRecord(vertexBaseHash, pipelineStateHash, record)) QueueRecord(std::move(record));
}

// Queues the record even when it is already known; the set still gains it at most once.
void PipelineCache::AddCurrentState(u64 vertexBaseHash, u64 pipelineStateHash) {
  std::vector<u8> record = CurrentRecord();
  AddRecord(vertexBaseHash, pipelineStateHash, record);
  QueueRecord(std::move(record));
}

void PipelineCache::QueueRecord(std::vector<u8> record) {
  std::lock_guard lock(jobMutex);
  // The writer starts with the first record. The flag is tested under jobMutex, so two callers
  // cannot start two threads.
  if (!writerStarted) {
    writerStarted = true;
    std::thread([this] { vk_threads::run_guarded("pipeline cache", [this] { WriterThread(); }); }).detach();
  }
  jobQueue.push_back(std::move(record));
  jobReady.notify_one();
}

void PipelineCache::WriterThread() {
  SetCurrentThreadName("plCacheWriter");
  for (;;) {
    std::vector<u8> record;
    {
      std::unique_lock lock(jobMutex);
      jobReady.wait(lock, [&] { return !jobQueue.empty(); });
      record = std::move(jobQueue.front());
      jobQueue.pop_front();
      // Set in the same locked section as the pop; otherwise WaitForWriter could see an empty
      // queue while this record is still in hand.
      writerBusy = true;
    }
    {
      // Close takes this lock, so the file cannot go while a record is handed to it.
      std::lock_guard lock(fileLock);
      // Without an open file the record is dropped, yet the job still counts as done. jobMutex is
      // not held here, so a slow file does not block QueueRecord.
      if (file) {
        u64 key1 = 0, key2 = 0;
        PipelineCache_RecordKey(record, key1, key2);
        file->AddFileAsync(key1, key2, record.data(), s32(record.size()));
        writtenRecords.fetch_add(1);
      }
    }
    record.clear();
    record.shrink_to_fit();
    std::lock_guard lock(jobMutex);
    writerBusy = false;
    if (jobQueue.empty()) jobsDone.notify_all();
  }
}

void PipelineCache::WaitForWriter() {
  std::unique_lock lock(jobMutex);
  jobsDone.wait(lock, [&] { return jobQueue.empty() && !writerBusy; });
}

// Resets the previous load, starts the loaders and opens the file. When the file cannot be opened
// it returns 0, but the loaders are already waiting, so EndLoading is still needed to join them.
u32 PipelineCache::BeginLoading(u64 titleId) {
  std::error_code ignored;
  std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache" / "transferable", ignored);
  const std::filesystem::path path = PipelineCache_FilePath(titleId);
  EndLoading();  // threads of an earlier load that was not ended
  // A start knows only the states its file replays and those it adds itself.
  LockSet();
  cachedPipelines.clear();
  UnlockSet();
  nextIndex = 0;
  slotCount = 0;
  recordsQueued = 0;
  recordsProcessed = 0;
  {
    std::lock_guard lock(recordMutex);
    recordQueue.clear();
  }
  const VulkanRenderer* r = VulkanRenderer::Current();
  // 12 physical cores give 8 loaders, and a reported 0 still gives one. The override comes last
  // and is not clamped.
  u32 count = std::clamp<u32>(PhysicalCoreCount(), 1, 8);
  if (r && r->features.oldNvidiaDriver) count = 1;
  if (loaderThreadOverride) count = loaderThreadOverride;
  loaderThreadCount = count;
  for (u32 i = 0; i < count; ++i)
    loaderThreads.emplace_back([this] { vk_threads::run_guarded("pipeline cache", [this] { LoaderThread(); }); });

  std::unique_ptr<FileCache> opened = FileCache::OpenOrCreate(path, true, PipelineCacheExtraVersion(titleId));
  std::lock_guard lock(fileLock);
  file = std::move(opened);
  if (!file) {
    lib_bridge::log_formatted(0, "Failed to open or create Vulkan pipeline cache file: {}",
                              lib_bridge::to_utf8_slashes(path));
    return 0;
  }
  file->useCompression = false;
  // The walk in LoadStep is bounded by the slot count, while the caller gets the number of valid
  // records, which can be smaller.
  slotCount = file->GetFileCount();
  return u32(file->GetValidFileCount());
}

// Feeds at most one record per call. True means call again, either because something was fed or
// because the loaders are still busy; without a file it returns false at once.
bool PipelineCache::LoadStep(u32& processed) {
  processed = recordsProcessed.load();
  {
    std::lock_guard lock(fileLock);
    if (!file) return false;
  }
  while (nextIndex <= slotCount) {
    {
      std::lock_guard lock(recordMutex);
      // Bounds the memory held by waiting records: at 50 the step feeds nothing and leaves
      // nextIndex where it is, so the same slot is read next time.
      if (recordQueue.size() >= kMaxQueuedRecords) {
        sleep_10ms();
        return true;
      }
    }
    std::vector<u8> record;
    {
      std::lock_guard lock(fileLock);
      if (!file) return false;
      file->GetFileByIndex(nextIndex, nullptr, nullptr, record);
    }
    ++nextIndex;
    // An empty slot is skipped within the same step.
    if (!record.empty()) {
      // Counted before the push, so recordsProcessed can never run ahead of recordsQueued.
      recordsQueued.fetch_add(1);
      std::lock_guard lock(recordMutex);
      recordQueue.push_back(std::move(record));
      recordReady.notify_one();
      return true;
    }
  }
  // The count read on entry may be stale by now: the call that ends loading reports them all.
  processed = recordsProcessed.load();
  // All slots have been read; the load ends once the loaders have finished every record fed to
  // them.
  if (processed == recordsQueued.load()) return false;
  sleep_10ms();
  return true;
}

void PipelineCache::LoaderThread() {
  SetCurrentThreadName("plCacheCompiler");
  runningLoaders.fetch_add(1);
  while (loaderThreadCount.load() != 0) {
    std::vector<u8> record;
    {
      std::unique_lock lock(recordMutex);
      recordReady.wait(lock, [&] { return !recordQueue.empty(); });
      record = std::move(recordQueue.front());
      recordQueue.pop_front();
    }
    // Empty records are the wake-up markers of EndLoading. They are not counted as processed; the
    // loop condition then ends the thread.
    if (record.empty()) continue;
    LoadRecord(record);
    // Counted whether or not the replay succeeded, since LoadStep waits for this number to reach
    // the queued count.
    recordsProcessed.fetch_add(1);
  }
  runningLoaders.fetch_sub(1);
}

// May be called without a running load: the count is then 0 and there is nothing to join. Records
// still queued are discarded.
void PipelineCache::EndLoading() {
  const u32 count = loaderThreadCount.exchange(0);
  {
    std::lock_guard lock(recordMutex);
    // One marker per thread. After the count is zero a loader takes at most one more entry, so
    // none is left waiting on an empty queue.
    for (u32 i = 0; i < count; ++i) recordQueue.emplace_back();
    recordReady.notify_all();
  }
  // Joined rather than left to end on their own, so that no thread outlives the load.
  for (std::thread& t : loaderThreads) t.join();
  loaderThreads.clear();
  std::lock_guard lock(recordMutex);
  recordQueue.clear();
}

void PipelineCache::Close() {
  std::unique_ptr<FileCache> closing;
  {
    std::lock_guard lock(fileLock);
    // Moved out under the lock and destroyed after it, so the writer is not held up while the file
    // closes.
    closing = std::move(file);
  }
  closing.reset();
}

// Derives the attachments from registers alone, without any image. A mask of 0x05 fills colour
// slots 0 and 2 and leaves the others unused. The caller owns the returned object.
VKRObjectRenderPass* PipelineCache::CreateRenderPass(const LatteTranslatedShader* pixelShader, const u32* registers) {
  VulkanRenderer* r = VulkanRenderer::Current();
  VKRAttachmentInfo attachments;
  const u8 mask = LatteTargets_GetActiveColorBufferMask(pixelShader, registers);
  for (u32 n = 0; n < 8; ++n) {
    if (!(mask & (1u << n))) continue;
    VulkanRenderer::FormatInfo info;
    r->GetFormatInfo(LatteTargets_GetColorBufferFormat(registers, n), false, 1280, 720, info);
    attachments.color[n].used = true;
    attachments.color[n].format = info.vkFormat;
  }
  if (LatteTargets_IsDepthStencilUsed(registers)) {
    VulkanRenderer::FormatInfo info;
    r->GetFormatInfo(LatteTargets_GetDepthBufferFormat(registers), true, 1280, 720, info);
    attachments.depth.used = true;
    attachments.depth.format = info.vkFormat;
    // 6 is the Vulkan depth aspect bit (2) plus the stencil bit (4).
    attachments.depthHasStencil = info.aspect == 6;
  }
  return new VKRObjectRenderPass(attachments, 8);
}

// Rebuilds the register array, finds the shaders, then compiles through the same PipelineCompiler
// as the draw path. The result tells whether the state could be initialised; a failed compilation
// shows up in ReplayedCount instead.
bool PipelineCache::LoadRecord(const std::vector<u8>& bytes) {
  std::vector<u32> registers(LATTE_REGISTER_COUNT + LATTE_SPECIAL_STATE_COUNT, 0);
  std::unique_ptr<PipelineCacheJob> job;
  {
    SpinGuard guard(g_pipelineCacheLoaderLock);
    job = std::make_unique<PipelineCacheJob>();
  }
  std::string message;
  if (!PipelineCache_DecodeRecord(bytes.data(), u32(bytes.size()), *job, message)) {
    if (!message.empty()) lib_bridge::log_typed(0, message);
    return false;
  }
  // Registers the record does not carry keep the zero they were created with.
  RegisterBlock::Scatter(registers.data(), job->registers);
  const auto& [vsId, gsId, psId] = job->shaders;
  if (!vsId.present || !psId.present) return false;
  // The shaders by the keys the record's registers give, as its draw found them: a record that
  // names them by keys of an earlier form still replays.
  LatteTranslatedShader* vs = LatteShader_FindByRegisters(0, vsId.baseHash, registers.data());
  if (!vs) {
    lib_bridge::log_typed(0, "Vertex shader not found in cache");
    return false;
  }
  LatteTranslatedShader* gs = nullptr;
  if (gsId.present) {
    gs = LatteShader_FindByRegisters(2, gsId.baseHash, registers.data());
    if (!gs) {
      lib_bridge::log_typed(0, "Geometry shader not found in cache");
      return false;
    }
  }
  LatteTranslatedShader* ps = LatteShader_FindByRegisters(1, psId.baseHash, registers.data());
  if (!ps) {
    lib_bridge::log_typed(0, "Pixel shader not found in cache");
    return false;
  }
  VulkanRenderer* r = VulkanRenderer::Current();
  VKRObjectRenderPass* renderPass = CreateRenderPass(ps, registers.data());
  PipelineInfo* info;
  LockSet();
  info = new PipelineInfo(0, 0, vs->fetchShader, vs, ps, gs);
  UnlockSet();
  auto* compiler = new PipelineCompiler();
  const bool initialised = compiler->InitFromCurrentGPUState(
      info, registers.data(), renderPass, PipelineCompiler::NeedsRobustBufferAccess(vs, ps, gs));
  if (initialised) {
    // Forced, so the call blocks until the driver is done, and left out of the pipeline
    // statistics.
    compiler->Compile(true, true, false);
    if (info->IsReady()) replayedPipelines.fetch_add(1);
    const u64 layout = VulkanRenderer::CalcVertexLayoutHash(vs->fetchShader, registers.data());
    const u64 state = VulkanRenderer::CalcPipelineStateHash(layout, vs, gs, ps, renderPass->hash, registers.data());
    // Known as the draw path records it: the shaders by the keys they have now.
    PipelineCacheJob replayed;
    replayed.shaders[0] = identity_of(vs);
    replayed.shaders[1] = identity_of(gs);
    replayed.shaders[2] = identity_of(ps);
    replayed.registers = job->registers;
    // Makes the state known, so that AddCurrentStateIfNew does not write it again when the game
    // draws it.
    AddRecord(vs->baseHash, state, PipelineCache_EncodeRecord(replayed));
  }
  // The compiler holds references to the pass and the pipeline object: it goes first.
  delete compiler;
  {
    SpinGuard guard(g_pipelineCacheLoaderLock);
    delete info;
    job.reset();
    registers.clear();
    registers.shrink_to_fit();
  }
  r->releaseDestructibleObject(renderPass);
  return initialised;
}
