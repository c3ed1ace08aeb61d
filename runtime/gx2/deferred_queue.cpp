/*
 * Passes work from game threads to the GPU thread through a locked deque, with an atomic count
 * beside it that can be polled without the lock. The consumer copies the front record, runs it and
 * then pops it, so the count reaches zero only after the last record has been run.
 */
#include "gx2/deferred_queue.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
struct Queue {
  std::mutex lock;
  std::deque<DeferredGpuCommand> records;
  std::atomic<u32> count{0};
};
Queue& queue() {
  static Queue q;
  return q;
}

void push(const DeferredGpuCommand& c) {
  Queue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.records.push_back(c);
  q.count.fetch_add(1, std::memory_order_release);
}

// Clears the whole union, so payload bytes that a kind does not fill are zero.
DeferredGpuCommand zeroed(u32 kind) {
  DeferredGpuCommand c;
  std::memset(&c, 0, sizeof(c));
  c.kind = kind;
  return c;
}
}  // namespace

void DeferredGpuQueue_PushSurfaceCopy(const LatteSurfaceCopyDesc& source, const LatteSurfaceCopyDesc& destination,
                                      const LatteSurfaceCopyRect& rect) {
  DeferredGpuCommand c = zeroed(3);
  c.copy.source = source;
  c.copy.destination = destination;
  c.copy.rect = rect;
  push(c);
}

void DeferredGpuQueue_PushReadback(const u32 (&values)[13]) {
  DeferredGpuCommand c = zeroed(1);
  std::memcpy(c.readback, values, sizeof(values));
  push(c);
}

void DeferredGpuQueue_PushShaderRemoval(u64 baseHash, u64 auxHash, u32 shaderType) {
  DeferredGpuCommand c = zeroed(2);
  c.shader.baseHash = baseHash;
  c.shader.auxHash = auxHash;
  c.shader.shaderType = shaderType;
  push(c);
}

// Spins until the count is zero, so records pushed meanwhile by other threads prolong the wait.
// The thread that pops records must not call this: it would wait for itself.
void DeferredGpuQueue_WaitUntilEmpty() {
  while (queue().count.load(std::memory_order_acquire) != 0) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }
}

u32 DeferredGpuQueue_Count() { return queue().count.load(std::memory_order_acquire); }

bool DeferredGpuQueue_Front(DeferredGpuCommand& out) {
  Queue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.records.empty()) return false;
  out = q.records.front();
  return true;
}

// Removes whatever is in front, so it matches the record just copied only while a single thread
// consumes.
void DeferredGpuQueue_PopFront() {
  Queue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.records.empty()) return;
  q.records.pop_front();
  q.count.fetch_sub(1, std::memory_order_release);
}
