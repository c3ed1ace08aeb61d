// Deferred destruction of renderer objects and the renderer's debug overlay lines.
#include <imgui.h>

#include <algorithm>
#include <thread>

#include "host/lib_support.h"
#include "vulkan/perf_stats.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Spin lock held for the object's lifetime. The exchange takes the flag with acquire and the
// destructor gives it back with release, so a holder sees the queue as the last one left it; the
// inner loop only reads, which keeps waiters from fighting over the cache line. It does not nest:
// a thread that locks twice spins for ever.
class QueueLock {
 public:
  explicit QueueLock(std::atomic<u8>& flag) : flag_(flag) {
    while (flag_.exchange(1, std::memory_order_acquire) == 1)
      while (flag_.load(std::memory_order_relaxed) == 1) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
      }
  }
  ~QueueLock() { flag_.store(0, std::memory_order_release); }

 private:
  std::atomic<u8>& flag_;
};

u32 kib(u64 bytes) { return static_cast<u32>((static_cast<u32>(bytes) + 1023u) / 1024u); }
}  // namespace

// Takes over the object: it is deleted here or later by processDestructionQueue, so the caller
// must not use the pointer again. Only the push needs the lock; a deletion under it could come
// back here and spin on its own lock.
void VulkanRenderer::releaseDestructibleObject(VKRDestructibleObject* object) {
  if (object->canDestroy()) {
    delete object;
    return;
  }
  QueueLock lock(destructionQueueLock);
  destructionQueue.push_back(object);
}

// Objects that may go are taken out in order under the lock and deleted after it: a deletion
// can release further objects (a sampler whose last user went), which may need the queue.
void VulkanRenderer::processDestructionQueue() {
  std::vector<VKRDestructibleObject*> ready;
  {
    QueueLock lock(destructionQueueLock);
    if (destructionQueue.empty()) return;
    // Objects still in use move to the front in their old order and the rest follow in theirs: A
    // busy, B free, C busy, D free becomes A C, then B D, and B is deleted before D.
    const auto keep = std::stable_partition(destructionQueue.begin(), destructionQueue.end(),
                                            [](VKRDestructibleObject* o) { return !o->canDestroy(); });
    ready.assign(keep, destructionQueue.end());
    destructionQueue.erase(keep, destructionQueue.end());
  }
  for (auto* object : ready) delete object;
}

size_t VulkanRenderer::DestructionQueueSize() {
  QueueLock lock(destructionQueueLock);
  return destructionQueue.size();
}

// After the device is idle: walk until the queue is empty, or until a walk frees nothing
// (an object an owner still references would otherwise keep the loop going for ever).
void VulkanRenderer::DrainDestructionQueue() {
  // Runs before the first size is taken, so that anything it queues is covered by the walk.
  VKRObjectSampler::DestroyCache();
  // Sizes of 5, 3 and 3 stop at the second walk with a message for 3 objects; sizes of 5, 2 and 0
  // end by the loop condition.
  for (size_t before = DestructionQueueSize(); before != 0;) {
    processDestructionQueue();
    const size_t after = DestructionQueueSize();
    if (after == before) {
      lib_bridge::log_formatted(0, "Vulkan: {} objects still referenced at shutdown", after);
      break;
    }
    before = after;
  }
}

std::vector<std::pair<std::string, std::string>> VulkanRenderer::DebugOverlayLines() {
  std::vector<std::pair<std::string, std::string>> lines;
  const auto line = [&](std::string text) { lines.emplace_back(std::move(text), std::string()); };
  const auto counter = [&](const char* label, u32 value) { line(fmt::format("{}{}", label, value)); };
  auto& c = g_vkrCounters;
  line("--- Vulkan debug info ---");
  counter("GfxPipelines   ", c.pipelines.load());
  counter("DescriptorSets ", c.descriptorSets.load());
  counter("DS ImgSamplers ", c.dsImageSamplers.load());
  counter("DS DynUniform  ", c.dsDynamicUniforms.load());
  counter("DS StorageBuf  ", c.dsStorageBuffers.load());
  counter("Images         ", c.images.load());
  counter("ImageView      ", c.imageViews.load());
  counter("ImageSampler   ", c.imageSamplers.load());
  counter("RenderPass     ", c.renderPasses.load());
  counter("Framebuffer    ", c.framebuffers.load());
  counter("DestructionQ   ", static_cast<u32>(DestructionQueueSize()));
  counter("BeginRP/f      ", g_perfStats.renderPassesThisFrame.load());
  counter("Barriers/f     ", g_perfStats.barriersThisFrame.load());
  line("--- Cache debug info ---");
  u32 count = 0;
  u64 total = 0, free = 0;
  // Used space is total less free. The index figures below reuse these three variables, so this
  // line must be built before the next GetStats.
  memoryManager->stagingRing.GetStats(count, total, free);
  lines.emplace_back("Staging", fmt::format("{:06}KB / {:06}KB Buffers: {}", kib(total - free), kib(total), count));
  memoryManager->indexAllocator.GetStats(count, total, free);
  lines.emplace_back("Index", fmt::format("{:06}KB / {:06}KB Buffers: {}", kib(total - free), kib(total), count));
  line("--- Tex heaps ---");
  for (auto& heapLine : memoryManager->HeapReportLines()) line(std::move(heapLine));
  return lines;
}

void VulkanRenderer::AddDebugOverlayLines() {
  for (const auto& [text, column] : DebugOverlayLines()) {
    // The text goes in as an argument and not as the format, so a percent sign in a heap line is
    // printed as it is.
    ImGui::Text("%s", text.c_str());
    if (column.empty()) continue;
    ImGui::SameLine(60);
    ImGui::Text("%s", column.c_str());
  }
}
