// Occlusion queries: a guest query is a chain of segments, one Vulkan query per command
// buffer it spans, whose results the GPU copies into the mapped result buffer and which are
// summed once their command buffers have finished.
#include <algorithm>
#include <cstring>

#include "host/lib_support.h"
#include "vulkan/vulkan_renderer.h"

class LatteQueryObjectVk final : public LatteQueryObject {
 public:
  explicit LatteQueryObjectVk(VulkanRenderer* r) : renderer(r) {}
  bool GetResult(u64& count) override;
  void Begin() override;
  void End() override;
  void BeginSegment();
  void EndSegment();
  void CollectFinishedSegments();
  void ReleaseIndices();

  struct Segment {
    u32 index;
    u64 commandBuffer;
    bool ended;
    bool counted;  // has a Vulkan query (false: no index was free, counts 0)
  };
  VulkanRenderer* renderer;
  std::vector<Segment> segments;
  bool ended = false;
  // Between two command buffers a query is running while no segment is open.
  bool running = false;
  bool segmentOpen = false;
  u64 endCommandBuffer = 0;
  u64 total = 0;
};

// Sums segments from the front and stops at the first one still open or not yet finished by the
// GPU, so the rest stays in order. With segments ended in command buffers 7, 8 and 9 and 8 the
// last finished, two are added to total and erased, and one stays.
void LatteQueryObjectVk::CollectFinishedSegments() {
  auto& rb = renderer->queryResultBuffer;
  size_t done = 0;
  for (; done < segments.size(); ++done) {
    const Segment& s = segments[done];
    if (!s.ended || !renderer->HasCommandBufferFinished(s.commandBuffer)) break;
    if (s.counted) {
      renderer->InvalidateQueryResults();
      u64 value = 0;
      std::memcpy(&value, rb.mapped + 8 * s.index, 8);
      total += value;
      // The index may be reused only after its value is read, because a new query on it has its
      // result copied over the same 8 bytes.
      rb.freeIndices.push_back(static_cast<u16>(s.index));
    }
  }
  segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(done));
}

void LatteQueryObjectVk::BeginSegment() {
  renderer->EndRenderPass();
  // Collecting first can refill the free list that is checked next.
  CollectFinishedSegments();
  auto& rb = renderer->queryResultBuffer;
  if (rb.freeIndices.empty()) {
    // Never take from an empty list: the segment counts 0.
    lib_bridge::log_typed(0, "Vulkan-Error: Exhausted query pool");
    segments.push_back({0, 0, false, false});
    segmentOpen = true;
    return;
  }
  const u32 index = rb.freeIndices.back();
  rb.freeIndices.pop_back();
  segments.push_back({index, 0, false, true});
  VkCommandBuffer cb = renderer->GetCurrentCommandBuffer();
  // A query must be reset before each use, and Vulkan allows the reset only outside a render pass,
  // hence the EndRenderPass above.
  vkCmdResetQueryPool(cb, renderer->queryPool, index, 1);
  vkCmdBeginQuery(cb, renderer->queryPool, index, VK_QUERY_CONTROL_PRECISE_BIT);
  segmentOpen = true;
}

// Needs an open segment, since it takes the last one. The query began outside a render pass, so it
// must end outside one, and the copy is not allowed inside one either.
void LatteQueryObjectVk::EndSegment() {
  renderer->EndRenderPass();
  Segment& s = segments.back();
  if (s.counted) {
    VkCommandBuffer cb = renderer->GetCurrentCommandBuffer();
    vkCmdEndQuery(cb, renderer->queryPool, s.index);
    // The wait bit holds the copy back until the result is available. Index 5 lands at byte 40,
    // where CollectFinishedSegments reads it.
    vkCmdCopyQueryPoolResults(cb, renderer->queryPool, s.index, 1, renderer->queryResultBuffer.buffer, 8ull * s.index,
                              8, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
  }
  s.commandBuffer = renderer->GetCurrentCommandBufferId();
  s.ended = true;
  segmentOpen = false;
}

void LatteQueryObjectVk::Begin() {
  ended = false;
  running = true;
  BeginSegment();
}

void LatteQueryObjectVk::End() {
  if (segmentOpen) EndSegment();
  ended = true;
  running = false;
  // Taken after the last segment is closed, so that no segment ends in a later command buffer than
  // this one.
  endCommandBuffer = renderer->GetCurrentCommandBufferId();
  renderer->lastQueryCommandBuffer = endCommandBuffer;
  renderer->RequestEarlySubmit();
  renderer->MarkReadbackPending();
}

// Returns false and leaves count untouched until End was called and its command buffer has
// finished; by then the segments can all be collected.
bool LatteQueryObjectVk::GetResult(u64& count) {
  if (!ended || !renderer->HasCommandBufferFinished(endCommandBuffer)) return false;
  CollectFinishedSegments();
  count = total;
  return true;
}

// Returns the indices of uncollected segments without reading their results. Collected segments
// are already erased, so no index is returned twice.
void LatteQueryObjectVk::ReleaseIndices() {
  for (const Segment& s : segments)
    if (s.counted) renderer->queryResultBuffer.freeIndices.push_back(static_cast<u16>(s.index));
  segments.clear();
}

// The result buffer may lie in memory that is not host-coherent; invalidating coherent
// memory is harmless.
void VulkanRenderer::InvalidateQueryResults() {
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = queryResultBuffer.memory;
  range.offset = 0;
  // The whole mapping is named because a smaller range would have to respect nonCoherentAtomSize.
  range.size = VK_WHOLE_SIZE;
  vkInvalidateMappedMemoryRanges(device, 1, &range);
}

// Makes the pool on first use. On failure it returns null and leaves the pool null, so the next
// call tries again.
LatteQueryObject* VulkanRenderer::CreateOcclusionQuery() {
  if (!queryPool) {
    VkQueryPoolCreateInfo ci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    ci.queryType = VK_QUERY_TYPE_OCCLUSION;
    ci.queryCount = 1024;
    const VkResult r = vkCreateQueryPool(device, &ci, nullptr, &queryPool);
    if (r != VK_SUCCESS) {
      queryPool = VK_NULL_HANDLE;
      lib_bridge::log_formatted(0, "Vulkan-Error: Failed to create query pool with error {}", static_cast<int>(r));
      return nullptr;
    }
  }
  LatteQueryObjectVk* q = nullptr;
  if (!freeQueries.empty()) {
    q = static_cast<LatteQueryObjectVk*>(freeQueries.front());
    freeQueries.erase(freeQueries.begin());
  } else {
    q = new LatteQueryObjectVk(this);
    allQueries.push_back(q);
  }
  q->queryEnded = false;
  q->beginSequence = q->endSequence = 0;
  q->ended = false;
  q->running = false;
  q->segmentOpen = false;
  q->total = 0;
  activeQueries.push_back(q);
  return q;
}

// The object is kept for reuse and not deleted. Release it once per creation, as a second call
// would list it twice in freeQueries.
void VulkanRenderer::ReleaseOcclusionQuery(LatteQueryObject* query) {
  if (!query) return;
  auto* q = static_cast<LatteQueryObjectVk*>(query);
  activeQueries.erase(std::remove(activeQueries.begin(), activeQueries.end(), q), activeQueries.end());
  freeQueries.push_back(q);
  q->running = false;
  q->segmentOpen = false;
  q->ReleaseIndices();
}

void VulkanRenderer::WaitForOcclusionQueries() { WaitCommandBufferFinished(lastQueryCommandBuffer); }

// A Vulkan query must begin and end in the same command buffer, so this closes the open segments
// in the old one. The queries stay running, which is how BeginRunningQuerySegments finds them for
// the next.
void VulkanRenderer::EndRunningQuerySegments() {
  for (LatteQueryObject* base : activeQueries) {
    auto* q = static_cast<LatteQueryObjectVk*>(base);
    if (q->running && q->segmentOpen) q->EndSegment();
  }
}

void VulkanRenderer::BeginRunningQuerySegments() {
  for (LatteQueryObject* base : activeQueries) {
    auto* q = static_cast<LatteQueryObjectVk*>(base);
    if (q->running) q->BeginSegment();
  }
}

void VulkanRenderer::DestroyQueries() {
  // Only allQueries owns the objects; the other two lists point to the same ones.
  for (LatteQueryObject* q : allQueries) delete q;
  allQueries.clear();
  activeQueries.clear();
  freeQueries.clear();
  if (queryPool) vkDestroyQueryPool(device, queryPool, nullptr);
  queryPool = VK_NULL_HANDLE;
}
