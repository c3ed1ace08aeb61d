// The Vulkan pipeline cache: every draw state the renderer built a pipeline for is recorded
// (by the "plCacheWriter" thread) in "shaderCache/transferable/<title>_vkpipeline.bin", and at
// the next start replayed on the "plCacheCompiler" threads behind the boot screen, so that the
// driver's own pipeline cache holds those pipelines before the game draws.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unordered_map>

#include "base/types.h"
#include "vulkan/pipeline_cache_record.h"

class FileCache;
class VKRObjectRenderPass;
struct LatteTranslatedShader;

class PipelineCache {
 public:
  static PipelineCache& Instance();

  // GPU thread, for every new pipeline info of the draw path: the current state is written
  // unless a record of exactly that state (shaders and registers) was written or replayed.
  void AddCurrentStateIfNew(u64 vertexBaseHash, u64 pipelineStateHash);
  // Whether any record is known under these hashes.
  bool HasPipeline(u64 vertexBaseHash, u64 pipelineStateHash);
  void AddCurrentState(u64 vertexBaseHash, u64 pipelineStateHash);

  // GPU thread, from the shader cache's load: returns the number of stored records.
  u32 BeginLoading(u64 titleId);
  // One step of the feeder; false once every record was replayed.
  bool LoadStep(u32& recordsProcessed);
  void EndLoading();
  void Close();

  // One record replayed on the calling thread; false when it was dropped.
  bool LoadRecord(const std::vector<u8>& record);
  static VKRObjectRenderPass* CreateRenderPass(const LatteTranslatedShader* pixelShader, const u32* registers);

  // For tests: the jobs taken by the writer so far, the records written, the loader threads
  // running now.
  u32 WrittenRecordCount() const { return writtenRecords.load(); }
  u32 RunningLoaderCount() const { return runningLoaders.load(); }
  size_t LoaderThreadCount() const { return loaderThreads.size(); }
  // Records whose pipeline was built while replaying.
  u32 ReplayedCount() const { return replayedPipelines.load(); }
  // Waits until the writer has handed every queued job on.
  void WaitForWriter();
  // Loader thread count at the next BeginLoading: 0 uses the core count rule.
  u32 loaderThreadOverride = 0;

 private:
  PipelineCache() = default;
  struct PairHash {
    size_t operator()(const std::pair<u64, u64>& p) const { return size_t(p.first ^ p.second); }
  };
  // The record of the current state, as the file holds it.
  static std::vector<u8> CurrentRecord();
  // Under the set's lock: whether the record is known under the hashes; adds it when not.
  bool AddRecord(u64 vertexBaseHash, u64 pipelineStateHash, std::vector<u8> record);
  void QueueRecord(std::vector<u8> record);
  void WriterThread();
  void LoaderThread();
  void LockSet();
  void UnlockSet() { setLock.store(0, std::memory_order_release); }

  // The records known under each pair of hashes, which may meet for other states.
  std::unordered_map<std::pair<u64, u64>, std::vector<std::vector<u8>>, PairHash> cachedPipelines;
  std::atomic<u8> setLock{0};
  // The open file; the writer reads it under `fileLock`, which Close takes.
  std::mutex fileLock;
  std::unique_ptr<FileCache> file;

  std::atomic<u32> loaderThreadCount{0};
  std::vector<std::thread> loaderThreads;
  std::atomic<u32> runningLoaders{0};
  std::mutex recordMutex;
  std::condition_variable recordReady;
  std::deque<std::vector<u8>> recordQueue;

  s32 nextIndex = 0;
  s32 slotCount = 0;
  std::atomic<u32> recordsQueued{0};
  std::atomic<u32> recordsProcessed{0};

  bool writerStarted = false;
  std::mutex jobMutex;
  std::condition_variable jobReady;
  std::condition_variable jobsDone;
  std::deque<std::vector<u8>> jobQueue;
  bool writerBusy = false;
  std::atomic<u32> writtenRecords{0};
  std::atomic<u32> replayedPipelines{0};
};
