/*
 * Keeps copies of guest memory ranges in one host GPU buffer, so that draws can address them by
 * offset. Retrieve and WriteStreamOut look a range up in the index; when no single node covers it,
 * a new node is built that absorbs the overlapping ones. Page hashes decide what is uploaded
 * again: the whole node in a new sync epoch, otherwise just the invalidated pages. Flushed ranges
 * are first noted under a spin lock and applied later by ProcessFlushedPages. Heap ranges of
 * absorbed nodes wait for ProcessDeferredFrees. Init has to run first, because it creates the
 * heap.
 */
#include "latte/buffer_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/renderer.h"

namespace {
// Unit of node ranges, hashes and invalidations. Node ranges begin and end on a multiple of it,
// which the page index arithmetic below relies on.
constexpr u32 kPage = 0x400;
// The last page of the 4 GiB window is left out, so page-aligned ends fit in 32 bits.
constexpr u64 kAddressLimit = 0xFFFFFC00;

// Setting bit 0 keeps the leading-zero count below 32, so 0 gives 0 just as 1 does; 0x600 gives
// 10.
u32 floor_log2(u32 v) { return 31 - static_cast<u32>(std::countl_zero(v | 1)); }
}  // namespace

// ---------------------------------------------------------------------------------------
// VHeap

VHeap::VHeap(u64 base, u32 size) : base_(base), size_(size) {
  // The heap starts as one free chunk. A heap of size 0 has its chunk in no free list, so every
  // allocation from it fails.
  first_ = new VHeapChunk{};
  first_->size = size;
  first_->isFree = 1;
  if (size) pushFree(first_);
}

VHeap::~VHeap() {
  for (VHeapChunk* c = first_; c;) {
    VHeapChunk* next = c->next;
    delete c;
    c = next;
  }
}

// Free chunks are binned by the floor of the base-2 logarithm of their size: bin 10 holds sizes
// 0x400 to 0x7FF. The newest chunk goes to the front.
void VHeap::pushFree(VHeapChunk* c) {
  const u32 k = floor_log2(c->size);
  c->prevFree = nullptr;
  c->nextFree = freeLists_[k];
  if (freeLists_[k]) freeLists_[k]->prevFree = c;
  freeLists_[k] = c;
}

// The bin is worked out again from the size, so a chunk must be unlinked before its size changes;
// otherwise the head of the wrong list could be overwritten.
void VHeap::unlinkFree(VHeapChunk* c) {
  const u32 k = floor_log2(c->size);
  if (c->prevFree)
    c->prevFree->nextFree = c->nextFree;
  else
    freeLists_[k] = c->nextFree;
  if (c->nextFree) c->nextFree->prevFree = c->prevFree;
  c->nextFree = c->prevFree = nullptr;
}

// First fit, starting in the bin of the requested size. Alignment must be a power of two. Example:
// a free chunk at 0x100 of size 0x1000, asked for 0x400 bytes aligned to 0x400, gives x = 0x400;
// 0x100 to 0x400 and 0x800 to 0x1100 stay free as separate chunks.
bool VHeap::allocOffset(u32 size, u32 alignment, u32& offset) {
  if (size == 0) size = 1;
  if (alignment == 0) alignment = 1;
  for (u32 k = floor_log2(size); k < 32; ++k) {
    for (VHeapChunk* c = freeLists_[k]; c; c = c->nextFree) {
      const u64 o = c->offset;
      const u64 x = (o + alignment - 1) & ~static_cast<u64>(alignment - 1);
      // The first bin can hold chunks smaller than the request, hence the size test. The middle
      // test keeps the subtraction in the last one from wrapping when the alignment gap swallows
      // the chunk.
      if (c->size < size || c->size <= x - o || c->size - (x - o) < size) continue;
      // Must come before the chunk is trimmed, as its bin depends on the old size.
      unlinkFree(c);
      if (x > o) {
        auto* left = new VHeapChunk{};
        left->offset = c->offset;
        left->size = static_cast<u32>(x - o);
        left->isFree = 1;
        left->prev = c->prev;
        left->next = c;
        if (c->prev)
          c->prev->next = left;
        else
          first_ = left;
        c->prev = left;
        pushFree(left);
      }
      // Computed from the old offset and size, which are overwritten only after both remainders
      // have been split off.
      const u64 end = o + c->size;
      if (x + size < end) {
        auto* right = new VHeapChunk{};
        right->offset = static_cast<u32>(x + size);
        right->size = static_cast<u32>(end - (x + size));
        right->isFree = 1;
        right->prev = c;
        right->next = c->next;
        if (c->next) c->next->prev = right;
        c->next = right;
        pushFree(right);
      }
      c->offset = static_cast<u32>(x);
      c->size = size;
      c->isFree = 0;
      allocated_ += size;
      map_[c->offset] = c;
      offset = c->offset;
      return true;
    }
  }
  return false;
}

// Returns a range and merges it with free neighbours at once. Two free chunks are thus never
// adjacent, and looking one chunk to each side is enough. An offset that is not currently
// allocated is fatal.
void VHeap::freeOffset(u32 offset) {
  auto it = map_.find(offset);
  if (it == map_.end()) {
    lib_bridge::log_typed(0, "VHeap internal error");
    lib_bridge::fatal("lib_assert failed");
  }
  VHeapChunk* c = it->second;
  map_.erase(it);
  allocated_ -= c->size;
  VHeapChunk* left = c->prev && c->prev->isFree ? c->prev : nullptr;
  VHeapChunk* right = c->next && c->next->isFree ? c->next : nullptr;
  // Takes a chunk out of the address-ordered list and deletes it. A chunk that sits in a free list
  // must be unlinked from there first.
  auto drop = [&](VHeapChunk* d) {
    if (d->prev)
      d->prev->next = d->next;
    else
      first_ = d->next;
    if (d->next) d->next->prev = d->prev;
    delete d;
  };
  if (left && right) {
    unlinkFree(left);
    unlinkFree(right);
    left->size += c->size + right->size;
    drop(c);
    drop(right);
    pushFree(left);
  } else if (left) {
    unlinkFree(left);
    left->size += c->size;
    drop(c);
    pushFree(left);
  } else if (right) {
    unlinkFree(right);
    // The right chunk survives and grows downwards over the freed one, so its offset moves as well
    // as its size.
    right->offset = c->offset;
    right->size += c->size;
    drop(c);
    pushFree(right);
  } else {
    c->isFree = 1;
    pushFree(c);
  }
}

u64 VHeap::alloc(u32 size, u32 alignment) {
  u32 offset;
  return allocOffset(size, alignment, offset) ? base_ + offset : 0;
}

void VHeap::free(u64 address) { freeOffset(static_cast<u32>(address - base_)); }

std::vector<std::pair<u32, u32>> VHeap::freeChunks() const {
  std::vector<std::pair<u32, u32>> out;
  for (VHeapChunk* c = first_; c; c = c->next)
    if (c->isFree) out.emplace_back(c->offset, c->size);
  return out;
}

// ---------------------------------------------------------------------------------------
// Range index

BufferCacheRangeIndex::BufferCacheRangeIndex() { clear(); }

// Resets to an empty tree. Node 0 is the root for good, which is why the code tests n == 0 for the
// root and never frees it. References are vector indices: child nodes in inner nodes, entries in
// leaves.
void BufferCacheRangeIndex::clear() {
  nodes_.assign(1, TreeNode{});
  entries_.clear();
  freeNodes_.clear();
  freeEntries_.clear();
  TreeNode& root = nodes_[0];
  std::fill(std::begin(root.keys), std::end(root.keys), 0xFFFFFFFFu);
  root.parent = kNone;
  root.leaf = true;
  size_ = 0;
  // The root plus 64 free tree nodes and 128 free entries.
  for (u32 i = 0; i < 64; ++i) {
    nodes_.push_back(TreeNode{});
    freeNodes_.push_back(static_cast<u32>(nodes_.size() - 1));
  }
  for (u32 i = 0; i < 128; ++i) {
    entries_.push_back(Entry{});
    freeEntries_.push_back(static_cast<u32>(entries_.size() - 1));
  }
}

// Following the first child is enough, since splits and merges keep all leaves at the same level.
u32 BufferCacheRangeIndex::depth() const {
  u32 d = 1;
  for (u32 n = 0; !nodes_[n].leaf; n = nodes_[n].refs[0]) ++d;
  return d;
}

// Tops up the pools ahead of an insertion. Growing nodes_ may move its storage, while insertInto
// holds references into it across newNode; newNode therefore takes from the pool and never grows
// the vector.
void BufferCacheRangeIndex::reserve() {
  if (freeNodes_.size() <= 15)
    for (u32 i = 0; i < 64; ++i) {
      nodes_.push_back(TreeNode{});
      freeNodes_.push_back(static_cast<u32>(nodes_.size() - 1));
    }
  if (freeEntries_.size() <= 15)
    for (u32 i = 0; i < 128; ++i) {
      entries_.push_back(Entry{});
      freeEntries_.push_back(static_cast<u32>(entries_.size() - 1));
    }
}

u32 BufferCacheRangeIndex::newNode(bool leaf) {
  lib_assert(!freeNodes_.empty());
  const u32 n = freeNodes_.back();
  freeNodes_.pop_back();
  TreeNode& t = nodes_[n];
  std::fill(std::begin(t.keys), std::end(t.keys), 0xFFFFFFFFu);
  t.count = 0;
  t.leaf = leaf;
  t.parent = kNone;
  t.position = 0;
  return n;
}

void BufferCacheRangeIndex::freeNode(u32 n) { freeNodes_.push_back(n); }

// Rewrites the parent and position stored in each child. It has to follow any shift or move of
// references in an inner node, because neighbour and updateFirst climb by these two fields.
void BufferCacheRangeIndex::fixChildren(u32 n) {
  TreeNode& t = nodes_[n];
  if (t.leaf) return;
  for (u32 i = 0; i < t.count; ++i) {
    nodes_[t.refs[i]].parent = n;
    nodes_[t.refs[i]].position = i;
  }
}

// A node's first key is its separator in the parent, and so up while it is a first child.
void BufferCacheRangeIndex::updateFirst(u32 n) {
  // Stops at the first ancestor that is not a first child, since separators above it do not depend
  // on this key. An empty node has no first key to pass on.
  while (n != 0 && nodes_[n].count) {
    const u32 p = nodes_[n].parent, pos = nodes_[n].position;
    nodes_[p].keys[pos] = nodes_[n].keys[0];
    if (pos != 0) return;
    n = p;
  }
}

// The adjacent tree node at the same level, through the ancestors; kNone at either end.
u32 BufferCacheRangeIndex::neighbour(u32 n, int direction) const {
  // Counts the levels climbed until an ancestor has a sibling on the wanted side, then goes down
  // as many levels along the near edge. The result can therefore have a different parent.
  u32 up = 0;
  for (u32 c = n; c != 0; ++up) {
    const u32 p = nodes_[c].parent, pos = nodes_[c].position;
    if (direction < 0 ? pos > 0 : pos + 1 < nodes_[p].count) {
      u32 s = nodes_[p].refs[direction < 0 ? pos - 1 : pos + 1];
      for (u32 k = 0; k < up; ++k) s = nodes_[s].refs[direction < 0 ? nodes_[s].count - 1 : 0];
      return s;
    }
    c = p;
  }
  return kNone;
}

// Finds the last entry whose key is at most the given one. A key below all others leads to the
// leftmost leaf with slot kNone, which is still the right leaf for an insertion.
void BufferCacheRangeIndex::descend(u32 key, u32& leaf, u32& slot) const {
  u32 n = 0;
  bool below = nodes_[0].count == 0 || key < nodes_[0].keys[0];
  for (;;) {
    const TreeNode& t = nodes_[n];
    u32 i = 0;
    if (!below)
      while (i + 1 < t.count && t.keys[i + 1] <= key) ++i;
    if (t.leaf) {
      leaf = n;
      slot = below || t.count == 0 ? kNone : i;
      return;
    }
    n = t.refs[i];
  }
}

// Ranges in the index do not overlap, so only the last one that begins at or before the address
// can contain it.
BufferCacheNode* BufferCacheRangeIndex::find(u32 address) const {
  u32 leaf, slot;
  descend(address, leaf, slot);
  if (slot == kNone) return nullptr;
  const Entry& e = entries_[nodes_[leaf].refs[slot]];
  return e.end > address ? e.node : nullptr;
}

// Appends the nodes overlapping [a, b) in ascending address order; find_or_create relies on that
// order when it takes the front and back as the outer bounds.
void BufferCacheRangeIndex::collect(u32 a, u32 b, std::vector<BufferCacheNode*>& out) const {
  if (size_ == 0) return;
  u32 leaf, slot;
  descend(a, leaf, slot);
  if (slot == kNone) slot = 0;
  bool first = true;
  while (leaf != kNone) {
    const TreeNode& t = nodes_[leaf];
    for (; slot < t.count; ++slot) {
      const Entry& e = entries_[t.refs[slot]];
      if (e.begin >= b) return;
      // Only the first entry looked at can begin before a, so it alone needs its end checked.
      if (!first || e.end > a) out.push_back(e.node);
      first = false;
    }
    leaf = nextLeaf(leaf);
    slot = 0;
  }
}

// Needs a free slot in the node. Larger keys shift one place right; if the new key lands first,
// the separators above are refreshed.
void BufferCacheRangeIndex::insertWithRoom(u32 n, u32 key, u32 ref) {
  TreeNode& t = nodes_[n];
  u32 i = t.count;
  while (i > 0 && t.keys[i - 1] > key) {
    t.keys[i] = t.keys[i - 1];
    t.refs[i] = t.refs[i - 1];
    --i;
  }
  t.keys[i] = key;
  t.refs[i] = ref;
  ++t.count;
  fixChildren(n);
  if (i == 0) updateFirst(n);
}

// Tries in turn: a free slot, growing a level at the root, moving one entry to a neighbour,
// splitting. Shifting to a neighbour first keeps nodes fuller and leaves the parent's child count
// unchanged.
void BufferCacheRangeIndex::insertInto(u32 n, u32 key, u32 ref) {
  if (nodes_[n].count < kFanout) return insertWithRoom(n, key, ref);
  if (n == 0) {
    // A full root hands everything to a new child and keeps its place.
    const u32 c = newNode(nodes_[0].leaf);
    TreeNode& root = nodes_[0];
    TreeNode& child = nodes_[c];
    std::copy(std::begin(root.keys), std::end(root.keys), child.keys);
    std::copy(std::begin(root.refs), std::end(root.refs), child.refs);
    child.count = root.count;
    child.parent = 0;
    child.position = 0;
    fixChildren(c);
    std::fill(std::begin(root.keys), std::end(root.keys), 0xFFFFFFFFu);
    root.keys[0] = child.keys[0];
    root.refs[0] = c;
    root.count = 1;
    root.leaf = false;
    // The child is as full as the root was and has no neighbours, so this call splits it, and the
    // root then has room for the second half.
    return insertInto(c, key, ref);
  }
  // The first entry moves to the end of the left neighbour. The new key is not below that entry,
  // because descend goes to a node with a left neighbour only for keys at or above its first.
  const u32 left = neighbour(n, -1);
  if (left != kNone && nodes_[left].count < kFanout) {
    TreeNode& t = nodes_[n];
    const u32 k0 = t.keys[0], r0 = t.refs[0];
    std::copy(t.keys + 1, t.keys + t.count, t.keys);
    std::copy(t.refs + 1, t.refs + t.count, t.refs);
    --t.count;
    t.keys[t.count] = 0xFFFFFFFF;
    TreeNode& l = nodes_[left];
    l.keys[l.count] = k0;
    l.refs[l.count] = r0;
    ++l.count;
    fixChildren(left);
    fixChildren(n);
    updateFirst(n);
    return insertWithRoom(n, key, ref);
  }
  const u32 right = neighbour(n, 1);
  if (right != kNone && nodes_[right].count < kFanout) {
    TreeNode& t = nodes_[n];
    // A key above the whole node fits at the front of the right neighbour, so nothing has to move.
    if (key > t.keys[t.count - 1]) return insertWithRoom(right, key, ref);
    --t.count;
    const u32 kl = t.keys[t.count], rl = t.refs[t.count];
    t.keys[t.count] = 0xFFFFFFFF;
    fixChildren(n);
    insertWithRoom(right, kl, rl);
    return insertWithRoom(n, key, ref);
  }
  // Split: the upper half moves into a new node to the right.
  const u32 m = newNode(nodes_[n].leaf);
  TreeNode& t = nodes_[n];
  TreeNode& u = nodes_[m];
  const u32 half = kFanout / 2;
  std::copy(t.keys + half, t.keys + kFanout, u.keys);
  std::copy(t.refs + half, t.refs + kFanout, u.refs);
  u.count = kFanout - half;
  std::fill(t.keys + half, t.keys + kFanout, 0xFFFFFFFFu);
  t.count = half;
  fixChildren(m);
  // A key sent to the new node is at least its first key, so it never lands in position 0. There
  // updateFirst would climb through a parent the new node does not have until the last line links
  // it.
  if (key < u.keys[0])
    insertWithRoom(n, key, ref);
  else
    insertWithRoom(m, key, ref);
  // May fill the parent in turn, so a split can travel up to the root.
  insertInto(nodes_[n].parent, nodes_[m].keys[0], m);
}

void BufferCacheRangeIndex::insert(BufferCacheNode* node, u32 begin, u32 end) {
  reserve();
  const u32 e = freeEntries_.back();
  freeEntries_.pop_back();
  entries_[e] = {node, begin, end};
  u32 leaf, slot;
  descend(begin, leaf, slot);
  insertInto(leaf, begin, e);
  ++size_;
}

// Closes the gap, restores the filler key in the vacated slot and repairs the separators before
// rebalancing, which reads the tree through them.
void BufferCacheRangeIndex::removeAt(u32 n, u32 slot) {
  TreeNode& t = nodes_[n];
  std::copy(t.keys + slot + 1, t.keys + t.count, t.keys + slot);
  std::copy(t.refs + slot + 1, t.refs + t.count, t.refs + slot);
  --t.count;
  t.keys[t.count] = 0xFFFFFFFF;
  fixChildren(n);
  if (slot == 0) updateFirst(n);
  rebalance(n);
}

// Merges an underfilled node with a neighbour when both fit in one. If neither fits, the node
// stays small; it is unlinked only once it is empty.
void BufferCacheRangeIndex::rebalance(u32 n) {
  if (n == 0) {
    // A root with a single child takes over the child's entries.
    while (!nodes_[0].leaf && nodes_[0].count == 1) {
      const u32 c = nodes_[0].refs[0];
      TreeNode& root = nodes_[0];
      const TreeNode& child = nodes_[c];
      std::copy(std::begin(child.keys), std::end(child.keys), root.keys);
      std::copy(std::begin(child.refs), std::end(child.refs), root.refs);
      root.count = child.count;
      root.leaf = child.leaf;
      fixChildren(0);
      freeNode(c);
    }
    if (nodes_[0].count == 0) nodes_[0].leaf = true;
    return;
  }
  if (nodes_[n].count >= kMergeBelow) return;
  const u32 left = neighbour(n, -1), right = neighbour(n, 1);
  // The left neighbour's entries are placed in front of this node's own, and the left node is the
  // one dropped. Its parent and position are read before removeAt shifts them, and removeAt then
  // rebalances the parent.
  if (left != kNone && nodes_[left].count + nodes_[n].count <= kFanout) {
    TreeNode& t = nodes_[n];
    const TreeNode& l = nodes_[left];
    std::copy_backward(t.keys, t.keys + t.count, t.keys + t.count + l.count);
    std::copy_backward(t.refs, t.refs + t.count, t.refs + t.count + l.count);
    std::copy(l.keys, l.keys + l.count, t.keys);
    std::copy(l.refs, l.refs + l.count, t.refs);
    t.count += l.count;
    fixChildren(n);
    updateFirst(n);
    const u32 p = nodes_[left].parent, pos = nodes_[left].position;
    freeNode(left);
    removeAt(p, pos);
  } else if (right != kNone && nodes_[right].count + nodes_[n].count <= kFanout) {
    TreeNode& t = nodes_[n];
    const TreeNode& r = nodes_[right];
    std::copy(r.keys, r.keys + r.count, t.keys + t.count);
    std::copy(r.refs, r.refs + r.count, t.refs + t.count);
    t.count += r.count;
    fixChildren(n);
    const u32 p = nodes_[right].parent, pos = nodes_[right].position;
    freeNode(right);
    removeAt(p, pos);
  } else if (nodes_[n].count == 0) {
    const u32 p = nodes_[n].parent, pos = nodes_[n].position;
    freeNode(n);
    removeAt(p, pos);
  }
}

// Expects exactly the begin and end given to insert; any other range trips an assertion.
void BufferCacheRangeIndex::remove(u32 begin, u32 end) {
  u32 leaf, slot;
  descend(begin, leaf, slot);
  lib_assert(slot != kNone && nodes_[leaf].keys[slot] == begin);
  const u32 e = nodes_[leaf].refs[slot];
  lib_assert(entries_[e].begin == begin && entries_[e].end == end);
  freeEntries_.push_back(e);
  --size_;
  removeAt(leaf, slot);
}

// ---------------------------------------------------------------------------------------
// Page hash and guest reads

const u8 kStreamOutMarkerBlock[16] = {0x6A, 0x5B, 0x5C, 0x15, 0xF0, 0xF0, 0xF0, 0xF0,
                                      0x4F, 0x4F, 0x81, 0x11, 0x64, 0x33, 0xE6, 0x8B};

// Hashes 0x400 bytes in 32 steps of 32, with four independent 64-bit lanes. The rotation between
// steps makes the position of a word within its lane count. It detects change and is no
// cryptographic hash.
u64 LatteGpuBuffers_HashPage(const void* page) {
  const u8* p = static_cast<const u8*>(page);
  u64 l0 = 0, l1 = 0, l2 = 0, l3 = 0;
  for (u32 k = 0; k < 32; ++k) {
    u64 w[4];
    std::memcpy(w, p + 32 * k, 32);
    l0 = w[0] * 0x55F23EADull + std::rotr(l0, 7);
    l1 = w[1] * 0x185FDC6Dull + std::rotr(l1, 7);
    l2 = w[2] * 0xF7431F49ull + std::rotr(l2, 7);
    l3 = w[3] * 0xA4C7AE9Dull + std::rotr(l3, 7);
  }
  return l0 + l1 + l2 + l3;
}

namespace {
// Bytes of [address, address + length) that lie in committed memory are copied; the rest
// reads as zero.
void read_committed(u32 address, u32 length, u8* out) {
  // A 64-bit cursor lets the range reach the end of the 4 GiB space without wrapping.
  u64 a = address;
  const u64 end = static_cast<u64>(address) + length;
  while (a < end) {
    const u32 want = static_cast<u32>(std::min<u64>(end - a, 0xFFFFFFFFull));
    const u32 n = ks::mem::readable_length(static_cast<u32>(a), want);
    if (n) {
      std::memcpy(out + (a - address), ks::mem::host_ptr(static_cast<u32>(a)), n);
      a += n;
      continue;
    }
    // With nothing readable at the cursor, zeros are written up to the next page boundary and the
    // test is repeated there: from 0x1234 the cursor moves to 0x1400.
    const u64 next = std::min<u64>((a & ~static_cast<u64>(kPage - 1)) + kPage, end);
    std::memset(out + (a - address), 0, next - a);
    a = next;
  }
}

u64 hash_guest_page(u32 page) {
  // A page wholly in guest memory is hashed in place. The other path hashes the same zero-filled
  // bytes that an upload would stage, so both kinds of hash can be compared.
  if (ks::mem::is_guest_range(page, kPage)) return LatteGpuBuffers_HashPage(ks::mem::host_ptr(page));
  alignas(8) u8 copy[kPage];
  read_committed(page, kPage, copy);
  return LatteGpuBuffers_HashPage(copy);
}

void log_once(std::atomic<bool>& flag, const char* text) {
  if (!flag.exchange(true)) lib_bridge::log_typed(0, text);
}

// Set of page numbers, bucketed by their low 8 bits to keep the duplicate search short. The bucket
// list lets the drain visit only buckets in use.
struct FlushedPageSet {
  std::vector<u32> buckets[256];
  u16 bucketList[256] = {};  // buckets in the order they became non-empty
  std::atomic<u64> count{0};
};

// All state of the cache. One page set collects notifications while the other is drained, and the
// lock guards the active set and the swap, not the nodes, index or heap.
struct CacheState {
  std::vector<BufferCacheNode*> nodes;
  BufferCacheRangeIndex index;
  std::unique_ptr<VHeap> heap;
  std::vector<u32> pendingFrees;
  u32 epoch = 0;
  u32 cleanupCursor = 0;
  std::vector<u8> staging;
  u64 markerPageHash = 0;
  FlushedPageSet sets[2];
  std::atomic<FlushedPageSet*> active{&sets[0]};
  FlushedPageSet* drained = &sets[1];
  std::atomic<u8> spin{0};

  // Hash of a page filled with the marker, worked out once so that WriteStreamOut need not hash
  // the pages it covers completely.
  CacheState() {
    alignas(8) u8 page[kPage];
    for (u32 i = 0; i < kPage; i += 16) std::memcpy(page + i, kStreamOutMarkerBlock, 16);
    markerPageHash = LatteGpuBuffers_HashPage(page);
  }
};
CacheState& cache() {
  static CacheState s;
  return s;
}

void spin_lock(std::atomic<u8>& flag) {
  // Waits on plain loads and retries the exchange only once the flag reads free, which spares the
  // cache line from constant writes.
  while (flag.exchange(1, std::memory_order_acquire))
    while (flag.load(std::memory_order_relaxed)) __builtin_ia32_pause();
}
void spin_unlock(std::atomic<u8>& flag) { flag.store(0, std::memory_order_release); }

u32 current_frame() { return g_finished_frames.load(std::memory_order_relaxed); }

// Constant-time removal: the last node takes the vacated slot, so the list has no lasting order
// and listIndex must be updated.
void list_remove(BufferCacheNode* n) {
  auto& nodes = cache().nodes;
  const u32 i = n->listIndex;
  nodes[i] = nodes.back();
  nodes[i]->listIndex = i;
  nodes.pop_back();
}

// Out of the list, its range to the pending-free list, deleted.
void release_deferred(BufferCacheNode* n) {
  // The range stays allocated until ProcessDeferredFrees, so no new node can overwrite data that
  // earlier draws or copies still read.
  list_remove(n);
  if (n->hasAllocation) cache().pendingFrees.push_back(n->heapOffset);
  delete n;
}

void release_now(BufferCacheNode* n) {
  // Frees the range at once for reuse. create_node does this only under memory pressure, for nodes
  // the current draw has not used.
  list_remove(n);
  if (n->hasAllocation) cache().heap->freeOffset(n->heapOffset);
  delete n;
}

// The address must lie in the node. With rangeBegin 0x10000400 and heapOffset 0x2000, address
// 0x10000450 gives 0x2050.
u32 node_offset(const BufferCacheNode* n, u32 address) { return address - n->rangeBegin + n->heapOffset; }

void upload_run(BufferCacheNode* n, u32 first, u32 end) {
  CacheState& s = cache();
  const u32 length = end - first;
  if (s.staging.size() < length) s.staging.resize(length);
  read_committed(first, length, s.staging.data());
  // Hashes are taken from the staged copy, so they describe the bytes actually uploaded even if
  // the guest writes to the page meanwhile.
  for (u32 a = first; a < end; a += kPage)
    n->pages[(a - n->rangeBegin) / kPage].hash = LatteGpuBuffers_HashPage(s.staging.data() + (a - first));
  g_renderer->UploadToCacheBuffer(s.staging.data(), node_offset(n, first), length);
}

// Uploads the page's blocks that are not markers; true when it saw a marker.
bool upload_streamout_page(BufferCacheNode* n, u32 page) {
  alignas(8) u8 copy[kPage];
  read_committed(page, kPage, copy);
  n->pages[(page - n->rangeBegin) / kPage].hash = LatteGpuBuffers_HashPage(copy);
  bool marker = false;
  s32 runStart = -1;
  // Runs one step past the 64 blocks so that the last run is closed too. With markers in blocks 0
  // to 3 and 10, blocks 4 to 9 and 11 to 63 are uploaded; the marked ones keep what the GPU wrote.
  for (u32 b = 0; b <= kPage / 16; ++b) {
    const bool isMarker = b < kPage / 16 && std::memcmp(copy + 16 * b, kStreamOutMarkerBlock, 16) == 0;
    if (b == kPage / 16 || isMarker) {
      if (runStart >= 0)
        g_renderer->UploadToCacheBuffer(copy + 16 * runStart, node_offset(n, page + 16 * runStart),
                                        16 * (b - runStart));
      runStart = -1;
      marker |= isMarker;
    } else if (runStart < 0) {
      runStart = static_cast<s32>(b);
    }
  }
  return marker;
}

// Uploads the pages in [from, to) whose hash changed, joining neighbours into one upload. Both
// bounds must be page-aligned and inside the node.
void sync_pages(BufferCacheNode* n, u32 from, u32 to) {
  s64 runStart = -1;
  for (u32 page = from; page < to; page += kPage) {
    BufferCachePageInfo& info = n->pages[(page - n->rangeBegin) / kPage];
    if (info.holdsStreamoutData) {
      // A stream-out page ends the current run: uploading it whole would overwrite GPU results
      // with marker bytes.
      if (runStart >= 0) upload_run(n, static_cast<u32>(runStart), page);
      runStart = -1;
      const u64 h = hash_guest_page(page);
      if (h != info.hash) {
        info.hash = h;
        // Without any marker left, the guest has overwritten all of the stream-out data and the
        // page is treated as an ordinary one from now on.
        if (!upload_streamout_page(n, page)) info.holdsStreamoutData = 0;
      }
      continue;
    }
    const u64 h = hash_guest_page(page);
    if (h != info.hash) {
      info.hash = h;
      if (runStart < 0) runStart = page;
    } else if (runStart >= 0) {
      upload_run(n, static_cast<u32>(runStart), page);
      runStart = -1;
    }
  }
  if (runStart >= 0) upload_run(n, static_cast<u32>(runStart), to);
}

// Builds a node for a page-aligned range, fills it from guest memory, then lays the predecessors'
// cached data over it. The predecessors must already be out of the index; they are released here,
// and the caller inserts the new node.
BufferCacheNode* create_node(u32 begin, u32 end, std::vector<BufferCacheNode*>& predecessors) {
  CacheState& s = cache();
  auto* n = new BufferCacheNode{};
  n->rangeBegin = begin;
  n->rangeEnd = end;
  n->lastDrawcall = ks::gpu::draw_number;
  n->lastFrame = current_frame();
  // Differs from the current epoch, so the next Retrieve compares every page. This matters for
  // pages copied from a predecessor, whose bytes may be older than guest memory.
  n->lastSyncEpoch = s.epoch - 1;
  n->pages.assign((end - begin) / kPage, BufferCachePageInfo{0, 0});
  n->listIndex = static_cast<u32>(s.nodes.size());
  s.nodes.push_back(n);
  const u32 size = end - begin;
  u32 offset = 0;
  bool ok = s.heap->allocOffset(size, 1024, offset);
  if (!ok) {
    // First remedy for a full heap: drop predecessors that can be rebuilt from guest memory. Nodes
    // of the current draw are in use, and stream-out data exists only in the cache.
    std::erase_if(predecessors, [&](BufferCacheNode* p) {
      if (p->lastDrawcall == ks::gpu::draw_number || p->hasStreamoutData) return false;
      release_now(p);
      return true;
    });
    ok = s.heap->allocOffset(size, 1024, offset);
  }
  if (!ok) {
    lib_bridge::log_formatted(0, "Out-of-memory in GPU buffer (trying to allocate: {}KB) Cleaning up cache...",
                              (size + 1023) / 1024);
    for (size_t i = 0; i < s.nodes.size();) {
      BufferCacheNode* c = s.nodes[i];
      // Any predecessor left lies within the new range and is no longer in the index, so removing
      // it there again would trip the assertion.
      const bool overlaps = c->rangeBegin < end && c->rangeEnd > begin;
      if (c == n || c->lastDrawcall == ks::gpu::draw_number || c->hasStreamoutData || overlaps) {
        ++i;
        continue;
      }
      s.index.remove(c->rangeBegin, c->rangeEnd);
      release_now(c);  // the last node moved into slot i
    }
    ok = s.heap->allocOffset(size, 1024, offset);
  }
  if (!ok) {
    lib_bridge::log_typed(0, "Failed to free enough memory in GPU buffer");
    lib_bridge::fatal("lib_assert failed");
  }
  n->heapOffset = offset;
  n->hasAllocation = 1;
  if (s.staging.size() < size) s.staging.resize(size);
  read_committed(begin, size, s.staging.data());
  for (u32 i = 0; i < n->pages.size(); ++i) n->pages[i].hash = LatteGpuBuffers_HashPage(s.staging.data() + i * kPage);
  g_renderer->UploadToCacheBuffer(s.staging.data(), offset, size);
  for (BufferCacheNode* p : predecessors) {
    const u32 ob = std::max(p->rangeBegin, begin), oe = std::min(p->rangeEnd, end);
    if (ob < oe) {
      // For stream-out pages this copy is essential, as guest memory holds only markers there.
      g_renderer->CopyWithinCacheBuffer(node_offset(p, ob), node_offset(n, ob), oe - ob);
      if (oe - ob >= kPage) {
        for (u32 a = ob; a < oe; a += kPage) {
          const BufferCachePageInfo& from = p->pages[(a - p->rangeBegin) / kPage];
          // The hash travels with the copied bytes, replacing the one of the fresh upload, so that
          // a later sync still notices guest changes the predecessor had not picked up.
          n->pages[(a - begin) / kPage] = from;
          if (from.holdsStreamoutData) n->hasStreamoutData = 1;
        }
      }
    }
    release_deferred(p);
  }
  return n;
}

// The node covering [address, end); false for an empty range.
BufferCacheNode* find_or_create(u32 address, u64 end) {
  CacheState& s = cache();
  // The quick path needs one node to cover the whole request. Otherwise all overlapping nodes are
  // merged: a request for 0x10000450 to 0x10000C10 with a node at 0x10000000 to 0x10000800 gives
  // one node from 0x10000000 to 0x10001000.
  if (BufferCacheNode* n = s.index.find(address); n && n->rangeEnd >= end) return n;
  const u32 begin = address & ~(kPage - 1);
  u32 pageEnd = static_cast<u32>((end + kPage - 1) & ~static_cast<u64>(kPage - 1));
  std::vector<BufferCacheNode*> found;
  s.index.collect(begin, pageEnd, found);
  u32 b = begin;
  // Old ranges leave the index before the new one enters, which keeps its ranges free of overlap.
  for (BufferCacheNode* f : found) s.index.remove(f->rangeBegin, f->rangeEnd);
  if (!found.empty()) {
    b = std::min(b, found.front()->rangeBegin);
    pageEnd = std::max(pageEnd, found.back()->rangeEnd);
  }
  BufferCacheNode* n = create_node(b, pageEnd, found);
  s.index.insert(n, n->rangeBegin, n->rangeEnd);
  return n;
}

// Clips [address, address + size) to the cached window; false when nothing is left.
bool clip_request(u32 address, u32 size, u64& end) {
  // Each flag limits its message to one appearance; both range messages share a flag, so only the
  // first of them is logged.
  static std::atomic<bool> logged_empty{false}, logged_range{false};
  if (size == 0 || size == 0xFFFFFFFF) {
    log_once(logged_empty, "GPU buffer cache: request of an empty buffer ignored");
    return false;
  }
  end = std::min<u64>(static_cast<u64>(address) + size, kAddressLimit);
  if (end <= address) {
    log_once(logged_range, "GPU buffer cache: request beyond the end of guest memory ignored");
    return false;
  }
  if (static_cast<u64>(address) + size > kAddressLimit) log_once(logged_range, "GPU buffer cache: request clipped at the end of guest memory");
  return true;
}

// A node holds a single dirty interval, so separate ranges are joined with the gap between them:
// 0x400 to 0x800 plus 0x2000 to 0x2400 becomes 0x400 to 0x2400. The gap costs only hashing, as
// unchanged pages are not uploaded.
void widen_invalidation(BufferCacheNode* n, u32 b, u32 e) {
  b = std::max(b, n->rangeBegin);
  e = std::min(e, n->rangeEnd);
  if (b >= e) return;
  if (n->hasInvalidation) {
    b = std::min(b, n->invalidationBegin);
    e = std::max(e, n->invalidationEnd);
  }
  // Rounding outwards cannot leave the node, whose own bounds are page-aligned.
  n->invalidationBegin = b & ~(kPage - 1);
  n->invalidationEnd = static_cast<u32>((static_cast<u64>(e) + kPage - 1) & ~static_cast<u64>(kPage - 1));
  n->hasInvalidation = 1;
}
}  // namespace

bool LatteGpuBuffers_Init(u32 size) {
  CacheState& s = cache();
  // With base 0, heap offsets are also offsets in the renderer's cache buffer.
  s.heap = std::make_unique<VHeap>(0, size);
  return g_renderer ? g_renderer->CreateCacheBuffer(size) : false;
}

// Returns the buffer offset of the address after bringing the node up to date, or 0 when there is
// no heap or the request is refused. The offset may change once the node is merged or evicted, so
// it should be fetched again for later draws.
u32 LatteGpuBuffers_Retrieve(u32 address, u32 size) {
  u64 end;
  CacheState& s = cache();
  if (!s.heap || !clip_request(address, size, end)) return 0;
  BufferCacheNode* n = find_or_create(address, end);
  n->lastDrawcall = ks::gpu::draw_number;
  n->lastFrame = current_frame();
  // The first use in an epoch compares all pages, which also catches guest writes nobody announced
  // and settles any pending invalidation.
  if (n->lastSyncEpoch != s.epoch) {
    n->lastSyncEpoch = s.epoch;
    sync_pages(n, n->rangeBegin, n->rangeEnd);
    n->hasInvalidation = 0;
  } else if (n->hasInvalidation) {
    const u32 rb = address & ~(kPage - 1);
    const u32 re = static_cast<u32>((end + kPage - 1) & ~static_cast<u64>(kPage - 1));
    const u32 s0 = std::max(rb, n->invalidationBegin), t = std::min(re, n->invalidationEnd);
    if (s0 < t) {
      // A request reaching the end of the interval cuts off just that tail: with 0x1000 to 0x3000
      // dirty and a request from 0x2000 to 0x4000, 0x2000 to 0x3000 is synced and 0x1000 to 0x2000
      // stays pending.
      if (t == n->invalidationEnd && s0 > n->invalidationBegin) {
        n->invalidationEnd = s0;
        sync_pages(n, s0, t);
      } else {
        // A hole in the middle cannot be expressed by one interval, so the whole of it is synced
        // and cleared.
        const u32 ib = n->invalidationBegin, ie = n->invalidationEnd;
        if (s0 == ib) {
          sync_pages(n, s0, t);
          sync_pages(n, t, ie);
        } else {
          sync_pages(n, ib, ie);
        }
        n->hasInvalidation = 0;
      }
    }
  }
  return node_offset(n, address);
}

// Puts GPU output from the ring into the cache and stamps markers over the same guest memory. A
// later sync can then tell blocks the guest has rewritten from blocks whose real data is in the
// cache.
void LatteGpuBuffers_WriteStreamOut(u32 address, u32 size, u32 ringOffset) {
  u64 end;
  if (size == 0 || !cache().heap || !clip_request(address, size, end)) return;
  BufferCacheNode* n = find_or_create(address, end);
  n->lastDrawcall = ks::gpu::draw_number;
  n->lastFrame = current_frame();
  // Follows find_or_create, which may upload old guest data to this very range.
  g_renderer->CopyStreamOutToCacheBuffer(ringOffset, node_offset(n, address), static_cast<u32>(end - address));
  u64 b = address, e = end;
  if (address & 15) {
    lib_bridge::log_formatted(0, "writeStreamout(): RangeBegin not aligned to 16. Begin {:08x} End {:08x}", address,
                              static_cast<u32>(end));
    // Only whole aligned blocks get a marker, so the start rounds up and the end down: 0x1008 to
    // 0x1038 marks 0x1010 to 0x1030.
    b = (b + 15) & ~15ull;
    if (e < b) e = b;
  }
  e &= ~15ull;
  b = std::max<u64>(b, n->rangeBegin);
  e = std::min<u64>(e, n->rangeEnd);
  if (b >= e) return;
  for (u64 page = b & ~static_cast<u64>(kPage - 1); page < e; page += kPage) {
    BufferCachePageInfo& info = n->pages[(page - n->rangeBegin) / kPage];
    info.holdsStreamoutData = 1;
    const u64 mb = std::max(page, b), me = std::min(page + kPage, e);
    for (u64 blk = mb; blk < me; blk += 16)
      if (ks::mem::is_guest_range(static_cast<u32>(blk), 16))
        std::memcpy(ks::mem::host_ptr(static_cast<u32>(blk)), kStreamOutMarkerBlock, 16);
    // A fully covered page gets the known marker hash and is not uploaded until the guest changes
    // it. With 0 for a partly covered page, the next sync normally sees a difference and uploads
    // the unmarked blocks.
    info.hash = (mb == page && me == page + kPage) ? cache().markerPageHash : 0;
  }
  n->hasStreamoutData = 1;
}

// Marks the range dirty in each node it touches; hashing waits for a Retrieve that overlaps it.
void LatteGpuBuffers_InvalidateRange(u32 address, u32 size) {
  if (size == 0 || address >= 0xFFFFF000 || static_cast<u64>(address) + size > 0x100000000ull) return;
  std::vector<BufferCacheNode*> found;
  const u32 end = address + size;
  cache().index.collect(address, end, found);
  for (BufferCacheNode* n : found) widen_invalidation(n, address, end);
}

// Only records page numbers under the lock; nodes and index are left to ProcessFlushedPages.
void LatteGpuBuffers_NotifyFlushedRange(u32 address, u32 size) {
  if (address == 0 || size == 0xFFFFFFFF || size == 0) return;
  CacheState& s = cache();
  const u32 first = address >> 10;
  // Inclusive last page: 0x400 bytes at 0x10000400 give 0x40001 for both first and last.
  const u32 last = static_cast<u32>((std::min<u64>(static_cast<u64>(address) + size, 0x100000000ull) - 1) >> 10);
  spin_lock(s.spin);
  FlushedPageSet* set = s.active.load(std::memory_order_relaxed);
  for (u32 page = first;; ++page) {
    std::vector<u32>& bucket = set->buckets[page & 0xFF];
    if (std::find(bucket.begin(), bucket.end(), page) == bucket.end()) {
      if (bucket.empty()) {
        // A bucket is listed only when it turns non-empty, so the list cannot exceed its 256
        // places.
        const u64 c = set->count.load(std::memory_order_relaxed);
        set->bucketList[c] = static_cast<u16>(page & 0xFF);
        set->count.store(c + 1, std::memory_order_relaxed);
      }
      bucket.push_back(page);
    }
    if (page == last) break;
  }
  spin_unlock(s.spin);
}

void LatteGpuBuffers_ProcessFlushedPages() {
  CacheState& s = cache();
  // Cheap test without the lock. A notification arriving just now stays in the set for the next
  // call.
  if (s.active.load(std::memory_order_acquire)->count.load(std::memory_order_relaxed) == 0) return;
  spin_lock(s.spin);
  // The drained set was emptied by the previous call and becomes the active one. Writers read the
  // active pointer under the lock, so after the unlock none of them still uses the set being
  // drained.
  s.drained = s.active.exchange(s.drained, std::memory_order_acq_rel);
  spin_unlock(s.spin);
  FlushedPageSet* set = s.drained;
  for (u64 i = 0, n = set->count.load(std::memory_order_relaxed); i < n; ++i) {
    std::vector<u32>& bucket = set->buckets[set->bucketList[i]];
    for (u32 page : bucket) {
      const u32 start = page << 10;
      // Nodes cover whole pages, so looking up the first byte finds any node that holds the page.
      if (BufferCacheNode* n = s.index.find(start))
        widen_invalidation(n, start, static_cast<u32>(std::min<u64>(static_cast<u64>(start) + kPage, 0xFFFFFC00)));
    }
    bucket.clear();
  }
  set->count.store(0, std::memory_order_relaxed);
}

// Makes deferred ranges available again. They count as allocated until then, so eviction lowers
// the heap use only after this call.
void LatteGpuBuffers_ProcessDeferredFrees() {
  CacheState& s = cache();
  for (u32 offset : s.pendingFrees) s.heap->freeOffset(offset);
  s.pendingFrees.clear();
}

// Looks at one node per call, in turn, and evicts it if it has been idle long enough for the
// current fill level.
void LatteGpuBuffers_IncrementalCleanup() {
  CacheState& s = cache();
  if (s.nodes.empty()) return;
  // The modulo also brings the cursor back into range after the list has shrunk.
  s.cleanupCursor = (s.cleanupCursor + 1) % s.nodes.size();
  BufferCacheNode* n = s.nodes[s.cleanupCursor];
  const u32 age = current_frame() - n->lastFrame;
  // Evicting such a node loses GPU results that guest memory does not have, so it is kept for at
  // least 120 frames after its last use.
  if (n->hasStreamoutData && age < 120) return;
  const u32 heapSize = s.heap->heapSize(), used = s.heap->allocatedBytes();
  u32 limit;
  // Idle frames tolerated: 2 from 80% full, 4 from 75%, 20 from 50%, 500 below. The 64-bit
  // products keep large heap sizes from overflowing.
  if (used >= static_cast<u32>(4ull * heapSize / 5))
    limit = 2;
  else if (used >= static_cast<u32>(3ull * heapSize / 4))
    limit = 4;
  else if (used < heapSize / 2)
    limit = 500;
  else
    limit = 20;
  if (age < limit) return;
  s.index.remove(n->rangeBegin, n->rangeEnd);
  release_deferred(n);
}

// Makes the next Retrieve of each node compare all its pages.
void LatteGpuBuffers_AdvanceSyncEpoch() { ++cache().epoch; }

void LatteGpuBuffers_GetStats(u32& heapSize, u32& allocatedBytes, u32& allocationCount) {
  const VHeap* heap = cache().heap.get();
  heapSize = heap ? heap->heapSize() : 0;
  allocatedBytes = heap ? heap->allocatedBytes() : 0;
  allocationCount = heap ? heap->allocationCount() : 0;
}

void LatteGpuBuffers_UnloadAll() {
  CacheState& s = cache();
  // Deletes the nodes directly, since list_remove would reorder the vector during the loop.
  for (BufferCacheNode* n : s.nodes) {
    if (n->hasAllocation && s.heap) s.heap->freeOffset(n->heapOffset);
    delete n;
  }
  s.nodes.clear();
  s.index.clear();
  s.pendingFrees.clear();
  s.cleanupCursor = 0;
}

// The pointer is valid only until the node is merged into another or evicted.
const BufferCacheNode* LatteGpuBuffers_FindNode(u32 address) { return cache().index.find(address); }
size_t LatteGpuBuffers_NodeCount() { return cache().nodes.size(); }
