// The buffer cache: guest memory that draws read as vertex and uniform data, mirrored into
// the renderer's one cache buffer. Guest memory is hashed in 1 KiB pages and only changed
// pages are uploaded; stream-out results, which exist only on the GPU, are copied in from
// the stream-out ring and their guest bytes are filled with a marker pattern so a later
// check can tell GPU-owned blocks from blocks the game overwrote. GPU thread only, except
// LatteGpuBuffers_NotifyFlushedRange.
#pragma once
#include <unordered_map>
#include <vector>

#include "base/types.h"

struct VHeapChunk {
  VHeapChunk* nextFree = nullptr;
  VHeapChunk* prevFree = nullptr;
  VHeapChunk* prev = nullptr;  // address order
  VHeapChunk* next = nullptr;
  u32 offset = 0;
  u32 size = 0;
  u8 isFree = 0;
};

class VGenericHeap {
 public:
  virtual u64 alloc(u32 size, u32 alignment) = 0;
  virtual void free(u64 address) = 0;

 protected:
  ~VGenericHeap() = default;
};

// Best-fit-by-size-class heap over [0, size) of a buffer. Offsets are what the cache keeps;
// the virtual pair adds the base and answers 0 for "nothing fits".
class VHeap final : public VGenericHeap {
 public:
  VHeap(u64 base, u32 size);
  ~VHeap();
  VHeap(const VHeap&) = delete;
  VHeap& operator=(const VHeap&) = delete;

  u64 alloc(u32 size, u32 alignment) override;
  void free(u64 address) override;
  // Offset 0 is a valid result here.
  bool allocOffset(u32 size, u32 alignment, u32& offset);
  void freeOffset(u32 offset);

  u32 heapSize() const { return size_; }
  u32 allocatedBytes() const { return allocated_; }
  u32 allocationCount() const { return static_cast<u32>(map_.size()); }
  // Free chunks in address order as (offset, size), for tests.
  std::vector<std::pair<u32, u32>> freeChunks() const;

 private:
  void pushFree(VHeapChunk* c);
  void unlinkFree(VHeapChunk* c);

  u64 base_;
  u32 size_;
  u32 allocated_ = 0;
  VHeapChunk* freeLists_[32] = {};
  VHeapChunk* first_ = nullptr;
  std::unordered_map<u32, VHeapChunk*> map_;
};

struct BufferCacheNode;

// Nodes by rangeBegin (node ranges never overlap): a B+-tree in two flat arrays, tree nodes
// of up to 16 keys and the entries their leaves refer to; the root is tree node 0.
class BufferCacheRangeIndex {
 public:
  struct Entry {
    BufferCacheNode* node;
    u32 begin, end;
  };
  BufferCacheRangeIndex();
  // The node with the largest begin <= address whose end > address.
  BufferCacheNode* find(u32 address) const;
  // Every node overlapping [a, b) in ascending order.
  void collect(u32 a, u32 b, std::vector<BufferCacheNode*>& out) const;
  void insert(BufferCacheNode* node, u32 begin, u32 end);
  // Fatal unless an entry with exactly this range exists.
  void remove(u32 begin, u32 end);
  size_t size() const { return size_; }
  void clear();
  // Tree depth (1: the root is a leaf), for tests.
  u32 depth() const;

 private:
  static constexpr u32 kFanout = 16;
  static constexpr u32 kMergeBelow = 7;
  static constexpr u32 kNone = 0xFFFFFFFF;
  struct TreeNode {
    u32 keys[kFanout];
    u32 refs[kFanout];  // children (inner) or entries (leaf)
    u32 parent;         // kNone for the root
    u32 position;       // in the parent
    u32 count;
    bool leaf;
  };
  void reserve();
  u32 newNode(bool leaf);
  void freeNode(u32 n);
  void fixChildren(u32 n);
  void updateFirst(u32 n);
  u32 neighbour(u32 n, int direction) const;
  // The leaf and slot whose key is the last <= key; slot kNone when key is below them all.
  void descend(u32 key, u32& leaf, u32& slot) const;
  void insertInto(u32 n, u32 key, u32 ref);
  void insertWithRoom(u32 n, u32 key, u32 ref);
  void removeAt(u32 n, u32 slot);
  void rebalance(u32 n);
  u32 nextLeaf(u32 leaf) const { return neighbour(leaf, 1); }

  std::vector<TreeNode> nodes_;
  std::vector<Entry> entries_;
  std::vector<u32> freeNodes_, freeEntries_;
  size_t size_ = 0;
};

struct BufferCachePageInfo {
  u64 hash;
  u8 holdsStreamoutData;
};

struct BufferCacheNode {
  u32 rangeBegin;
  u32 rangeEnd;
  u8 hasAllocation;
  u32 heapOffset;
  u32 lastDrawcall;
  u32 lastFrame;
  u32 listIndex;
  u32 lastSyncEpoch;
  std::vector<BufferCachePageInfo> pages;
  u8 hasStreamoutData;
  u8 hasInvalidation;
  u32 invalidationBegin;
  u32 invalidationEnd;
};

inline constexpr u32 kBufferCacheSize = 0xA400000;
// 16 bytes as they lie in guest memory.
extern const u8 kStreamOutMarkerBlock[16];

u64 LatteGpuBuffers_HashPage(const void* page);

bool LatteGpuBuffers_Init(u32 size);
// Offset of [address, address + size) inside the cache buffer. A size of 0 or 0xFFFFFFFF
// (an empty resource) creates nothing and gives 0.
u32 LatteGpuBuffers_Retrieve(u32 address, u32 size);
void LatteGpuBuffers_WriteStreamOut(u32 address, u32 size, u32 ringOffset);
void LatteGpuBuffers_InvalidateRange(u32 address, u32 size);
// Any thread.
void LatteGpuBuffers_NotifyFlushedRange(u32 address, u32 size);
void LatteGpuBuffers_ProcessFlushedPages();
void LatteGpuBuffers_ProcessDeferredFrees();
void LatteGpuBuffers_IncrementalCleanup();
void LatteGpuBuffers_AdvanceSyncEpoch();
void LatteGpuBuffers_GetStats(u32& heapSize, u32& allocatedBytes, u32& allocationCount);
void LatteGpuBuffers_UnloadAll();

// For tests: the node covering address (null when none) and the node count.
const BufferCacheNode* LatteGpuBuffers_FindNode(u32 address);
size_t LatteGpuBuffers_NodeCount();
