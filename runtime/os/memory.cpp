// The coreinit memory exports: heaps, the base-heap table, the default-heap function
// pointers, block copies and fills, and the data-cache calls (no cache to keep coherent).
#include <atomic>
#include <cstring>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/log.h"
#include "core/thunks.h"
#include "os/bulk_copy_hook.h"
#include "os/handler_args.h"
#include "os/heap.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
// Null while nobody observes, which costs each copy or fill one load and a test.
std::atomic<BulkCopyObserver> g_bulk_copy_observer{nullptr};

// Runs before the range checks, so the observer also hears of empty and refused requests. The
// relaxed load fetches just the pointer and orders no other data.
void note_bulk_copy(const GuestContext& c, u32 destination, u32 size, const char* op) {
  if (const BulkCopyObserver observe = g_bulk_copy_observer.load(std::memory_order_relaxed))
    observe(c, destination, size, op);
}

// Heap alignments are signed, and their sign picks the end of the heap to allocate from.
s32 sarg(const GuestContext* c, u32 r) { return static_cast<s32>(c->gpr[r]); }

// Sizes come from the game: a range that leaves committed memory would reach host memory.
bool block_range_ok(const char* op, u32 address, u32 size) {
  if (size == 0 || mem::is_guest_range(address, size)) return true;
  log::warn("{}: {:08X}+{:X} lies outside guest memory; nothing copied", op, address, size);
  return false;
}

// Serves the memcpy and memmove names alike; memmove makes overlapping ranges work for both. The
// destination is returned even when nothing was copied.
void block_move(GuestContext* c, const char* op) {
  const u32 dst = c->gpr[3], src = c->gpr[4], size = c->gpr[5];
  note_bulk_copy(*c, dst, size, op);
  // Size 0 passes both range checks with any address, so the last test keeps such addresses away
  // from host_ptr.
  if (block_range_ok(op, dst, size) && block_range_ok(op, src, size) && size)
    std::memmove(mem::host_ptr(dst), mem::host_ptr(src), size);
  set_return(c, dst);
}

void block_fill(GuestContext* c, const char* op) {
  const u32 dst = c->gpr[3], size = c->gpr[5];
  note_bulk_copy(*c, dst, size, op);
  // Only the low byte of r4 counts: 0x1FF fills with 0xFF.
  if (block_range_ok(op, dst, size) && size) std::memset(mem::host_ptr(dst), c->gpr[4] & 0xFF, size);
  set_return(c, dst);
}

// In these handlers r3 is both first argument and result, so the arguments are read before
// set_return overwrites it.
void MEMCreateExpHeapEx(GuestContext* c, u8*) { set_return(c, create_exp_heap(c->gpr[3], c->gpr[4], c->gpr[5])); }
// Sets no result, so r3 still holds the handle afterwards.
void MEMDestroyExpHeap(GuestContext* c, u8*) { destroy_exp_heap(c->gpr[3]); }
void MEMAllocFromExpHeapEx(GuestContext* c, u8*) { set_return(c, exp_heap_alloc(c->gpr[3], c->gpr[4], sarg(c, 5))); }
void MEMFreeToExpHeap(GuestContext* c, u8*) { exp_heap_free(c->gpr[3], c->gpr[4]); }
void MEMGetAllocatableSizeForExpHeapEx(GuestContext* c, u8*) {
  set_return(c, exp_heap_allocatable(c->gpr[3], sarg(c, 4)));
}
void MEMGetTotalFreeSizeForExpHeap(GuestContext* c, u8*) { set_return(c, exp_heap_total_free(c->gpr[3])); }
void MEMCreateFrmHeapEx(GuestContext* c, u8*) { set_return(c, create_frame_heap(c->gpr[3], c->gpr[4], c->gpr[5])); }
void MEMDestroyFrmHeap(GuestContext* c, u8*) { destroy_frame_heap(c->gpr[3]); }
void MEMAllocFromFrmHeapEx(GuestContext* c, u8*) { set_return(c, frame_heap_alloc(c->gpr[3], c->gpr[4], sarg(c, 5))); }
void MEMGetAllocatableSizeForFrmHeapEx(GuestContext* c, u8*) {
  set_return(c, frame_heap_allocatable(c->gpr[3], sarg(c, 4)));
}
// A negative arena arrives as a large unsigned number and fails the table's range check, which
// gives 0.
void MEMGetBaseHeapHandle(GuestContext* c, u8*) { set_return(c, base_heap_handle(c->gpr[3])); }

void OSBlockMove(GuestContext* c, u8*) { block_move(c, "OSBlockMove"); }
void OSBlockSet(GuestContext* c, u8*) { block_fill(c, "OSBlockSet"); }
// The suffix keeps the handler's name apart from the C library function.
void memcpy_export(GuestContext* c, u8*) { block_move(c, "memcpy"); }
void memmove_export(GuestContext* c, u8*) { block_move(c, "memmove"); }
void memset_export(GuestContext* c, u8*) { block_fill(c, "memset"); }

void DCNoOp(GuestContext*, u8*) {}
// Unlike the other data-cache calls this one changes memory, in whole 32-byte lines. Address
// 0x10000010 with length 0x20 touches two lines, so 0x40 bytes from 0x10000000 are cleared.
void DCZeroRange(GuestContext* c, u8*) {
  const u32 address = c->gpr[3];
  const u32 begin = address & ~31u;
  // Summed in 64 bits, so a length near 4 GiB cannot wrap to a small one; the next line refuses a
  // result that needs more than 32 bits before it is narrowed.
  const u64 size = align_up(u64(c->gpr[4]) + (address & 31), 32);
  if (size > 0xFFFFFFFFu || !block_range_ok("DCZeroRange", begin, static_cast<u32>(size))) return;
  std::memset(mem::host_ptr(begin), 0, size);
}
// Asks the same question the block calls ask before they touch memory.
void OSIsAddressRangeDCValid(GuestContext* c, u8*) { set_return_bool(c, mem::is_guest_range(c->gpr[3], c->gpr[4])); }
void OSMemoryBarrier(GuestContext*, u8*) { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Fixed alignment 64, taken from the low end of the heap. The handle lookup and the allocation
// lock the heap mutex one after the other, never nested. Before start-up has made the heap, the
// handle is 0 and so is the result.
void alloc_default(GuestContext* c, u8*) { set_return(c, exp_heap_alloc(default_heap_handle(), c->gpr[3], 64)); }
void alloc_default_ex(GuestContext* c, u8*) {
  set_return(c, exp_heap_alloc(default_heap_handle(), c->gpr[3], sarg(c, 4)));
}
void free_default(GuestContext* c, u8*) { exp_heap_free(default_heap_handle(), c->gpr[3]); }

// The game calls these function pointers like its own functions.
void store_thunk(u32 import, Handler handler) { mem::store_be<u32>(mem::host_ptr(import), make_thunk(handler)); }
// Fills the guest word at a with the thunk for alloc_default, stored big-endian as the game reads
// it.
void MEMAllocFromDefaultHeap(u32 a) { store_thunk(a, &alloc_default); }
void MEMAllocFromDefaultHeapEx(u32 a) { store_thunk(a, &alloc_default_ex); }
void MEMFreeToDefaultHeap(u32 a) { store_thunk(a, &free_default); }
}  // namespace

// Null turns the reports off. A copy running on another thread may already have loaded the old
// observer and can still call it after this returns.
void set_bulk_copy_observer(BulkCopyObserver observer) { g_bulk_copy_observer.store(observer); }

void register_memory_exports() {
  static const Export exports[] = {
      {"MEMCreateExpHeapEx", &MEMCreateExpHeapEx},
      {"MEMDestroyExpHeap", &MEMDestroyExpHeap},
      {"MEMAllocFromExpHeapEx", &MEMAllocFromExpHeapEx},
      {"MEMFreeToExpHeap", &MEMFreeToExpHeap},
      {"MEMGetAllocatableSizeForExpHeapEx", &MEMGetAllocatableSizeForExpHeapEx},
      {"MEMGetTotalFreeSizeForExpHeap", &MEMGetTotalFreeSizeForExpHeap},
      {"MEMCreateFrmHeapEx", &MEMCreateFrmHeapEx},
      {"MEMDestroyFrmHeap", &MEMDestroyFrmHeap},
      {"MEMAllocFromFrmHeapEx", &MEMAllocFromFrmHeapEx},
      {"MEMGetAllocatableSizeForFrmHeapEx", &MEMGetAllocatableSizeForFrmHeapEx},
      {"MEMGetBaseHeapHandle", &MEMGetBaseHeapHandle},
      {"OSBlockMove", &OSBlockMove},
      {"OSBlockSet", &OSBlockSet},
      {"memcpy", &memcpy_export},
      {"memmove", &memmove_export},
      {"memset", &memset_export},
      {"DCFlushRange", &DCNoOp},
      {"DCFlushRangeNoSync", &DCNoOp},
      {"DCInvalidateRange", &DCNoOp},
      {"DCStoreRange", &DCNoOp},
      {"DCStoreRangeNoSync", &DCNoOp},
      {"DCZeroRange", &DCZeroRange},
      {"OSIsAddressRangeDCValid", &OSIsAddressRangeDCValid},
      {"OSMemoryBarrier", &OSMemoryBarrier},
  };
  register_exports("coreinit", exports);
  // These three are data, not functions: the game loads a pointer from the word and calls through
  // it, so each name is registered with the routine that fills its word.
  register_data("coreinit", "MEMAllocFromDefaultHeap", &MEMAllocFromDefaultHeap);
  register_data("coreinit", "MEMAllocFromDefaultHeapEx", &MEMAllocFromDefaultHeapEx);
  register_data("coreinit", "MEMFreeToDefaultHeap", &MEMFreeToDefaultHeap);
}
}  // namespace ks::hle
