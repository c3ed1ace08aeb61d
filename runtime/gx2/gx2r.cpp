/*
 * Implements the GX2R resource calls on buffer and surface records in guest memory. Handlers given
 * a record check its address first, then update it or reload the registers and hand over to a
 * plain GX2 handler. Memory comes through two levels of guest callbacks: the built-in GX2R
 * allocator forwards to the default allocator, whose built-in version uses the bridge heap. An
 * owner bit in the record's flags decides whether a destroy frees memory. RegisterGX2RExports has
 * to run before InitDefaultAllocator, because it clears the GX2R pair.
 */
#include "gx2/gx2r.h"

#include <atomic>

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "gx2/display_list.h"
#include "gx2/draws.h"
#include "gx2/init.h"
#include "gx2/surface_size.h"
#include "host/lib_support.h"

namespace GX2 {
// Guest function addresses, 0 for none. Replacing this pair also redirects GX2R allocations as
// long as the built-in GX2R thunks are installed, since they look it up on each call.
AllocatorPair DefaultAllocator;
AllocatorPair GX2RAllocator;
}  // namespace GX2

namespace {
// Owner bit: set when the create call went through call_alloc, cleared for user memory. Only with
// it set does a destroy call the free function.
constexpr u32 kAllocatedByGX2R = 0x20000000;
constexpr u32 kLocked = 0x40000000;

// GX2RBuffer: flags, element size, element count, address (big-endian).
struct BufferRecord {
  betype<u32> flags, elementSize, elementCount, address;
};

void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}

// One flag serves all callers, so only the first bad record of the run is logged.
void log_bad_record(const char* what, u32 address) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    lib_bridge::log_formatted(0, "{}: record at 0x{:08x} is not guest memory", what, address);
}

// Null for address 0, silently, and for a record that doesn't lie in guest memory, so callers need
// a single test for both.
BufferRecord* buffer_record(u32 address, const char* what) {
  if (!address) return nullptr;
  if (!ks::mem::is_guest_range(address, sizeof(BufferRecord))) {
    log_bad_record(what, address);
    return nullptr;
  }
  return ks::mem::guest_ptr<BufferRecord>(address);
}

GX2Surface* surface_record(u32 address, const char* what) {
  if (!address) return nullptr;
  if (!ks::mem::is_guest_range(address, sizeof(GX2Surface))) {
    log_bad_record(what, address);
    return nullptr;
  }
  return ks::mem::guest_ptr<GX2Surface>(address);
}

u32 buffer_size(const BufferRecord* b) { return b->elementSize.value() * b->elementCount.value(); }

// --- the built-in allocators, reached through runtime thunks ---
void builtin_alloc(BridgeCpuState* s) {
  const u32 size = s->gpr[4], alignment = s->gpr[5];
  ret(s, lib_bridge::guest_address(lib_bridge::heap_alloc(size, alignment)));
}
void builtin_free(BridgeCpuState* s) {
  // Address 0 arrives when a record is destroyed whose allocation failed or that was destroyed
  // before, since the owner bit stays set in both cases.
  if (s->gpr[4]) lib_bridge::heap_free(ks::mem::host_ptr(s->gpr[4]));
  lib_bridge::return_to_lr(s);
}
void gx2r_alloc(BridgeCpuState* s) {
  const u32 flags = s->gpr[3], size = s->gpr[4], alignment = s->gpr[5];
  const u32 fn = GX2::DefaultAllocator.alloc;
  ret(s, fn ? lib_bridge::call_guest_args(fn, {flags, size, alignment}) : 0);
}
void gx2r_free(BridgeCpuState* s) {
  const u32 flags = s->gpr[3], address = s->gpr[4];
  if (const u32 fn = GX2::DefaultAllocator.free) lib_bridge::call_guest_args(fn, {flags, address});
  lib_bridge::return_to_lr(s);
}

// Without an allocator this gives 0, the same as a failed allocation, so the create calls store a
// null address and report failure.
u32 call_alloc(u32 flags, u32 size, u32 alignment) {
  const u32 fn = GX2::GX2RAllocator.alloc;
  if (!fn) {
    lib_bridge::log_typed(0, "GX2R: no allocator installed");
    return 0;
  }
  return lib_bridge::call_guest_args(fn, {flags, size, alignment});
}
void call_free(u32 flags, u32 address) {
  if (const u32 fn = GX2::GX2RAllocator.free) lib_bridge::call_guest_args(fn, {flags, address});
}

void h_SetDefaultAllocator(BridgeCpuState* s) {
  GX2::DefaultAllocator = {s->gpr[3], s->gpr[4]};
  ret(s, 0);
}
void h_RSetAllocator(BridgeCpuState* s) {
  GX2::GX2RAllocator = {s->gpr[3], s->gpr[4]};
  lib_bridge::return_to_lr(s);
}
void h_GetBufferAllocationSize(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[3], "GX2RGetBufferAllocationSize");
  ret(s, b ? GX2::GetBufferAllocationSize(b->elementSize.value(), b->elementCount.value()) : 0);
}
void h_GetBufferAlignment(BridgeCpuState* s) { ret(s, GX2::GetBufferAlignment(s->gpr[3])); }

void h_CreateBuffer(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  BufferRecord* b = buffer_record(address, "GX2RCreateBuffer");
  if (!b) return ret(s, 0);
  const u32 flags = b->flags.value();
  const u32 result = call_alloc(flags, GX2::GetBufferAllocationSize(b->elementSize.value(), b->elementCount.value()),
                                GX2::GetBufferAlignment(flags));
  // The allocator is guest code and ran in between, so the record is looked up and its flags are
  // read again; writing back the earlier `flags` would undo a change made there.
  b = ks::mem::guest_ptr<BufferRecord>(address);
  b->address = result;
  b->flags = (b->flags.value() | kAllocatedByGX2R) & ~kLocked;
  ret(s, result != 0);
}
void h_CreateBufferUserMemory(BridgeCpuState* s) {
  BufferRecord* b = buffer_record(s->gpr[3], "GX2RCreateBufferUserMemory");
  if (b) {
    b->address = s->gpr[4];
    // Clearing the owner bit keeps h_DestroyBufferEx from freeing memory the game supplied.
    b->flags = b->flags.value() & ~(kAllocatedByGX2R | kLocked);
  }
  ret(s, 1);
}
void h_DestroyBufferEx(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  BufferRecord* b = buffer_record(address, "GX2RDestroyBufferEx");
  if (b) {
    if (b->flags.value() & kAllocatedByGX2R) call_free(b->flags.value(), b->address.value());
    ks::mem::guest_ptr<BufferRecord>(address)->address = 0;
  }
  lib_bridge::return_to_lr(s);
}
void h_BufferExists(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[3], "GX2RBufferExists");
  ret(s, b && b->address.value() != 0);
}
void h_Unchanged(BridgeCpuState* s) { lib_bridge::return_to_lr(s); }
// Unlike the surface lock this sets no flag; it just hands out the address, or 0 for a null
// record.
void h_LockBufferEx(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[3], "GX2RLockBufferEx");
  ret(s, b ? b->address.value() : 0);
}
void h_NotifyBuffer(BridgeCpuState* s) {
  if (const BufferRecord* b = buffer_record(s->gpr[3], "GX2RInvalidateBuffer"))
    GX2::NotifyFlushedRange(b->address.value(), buffer_size(b));
  lib_bridge::return_to_lr(s);
}
void h_SetAttributeBuffer(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[3], "GX2RSetAttributeBuffer");
  if (!b) return lib_bridge::return_to_lr(s);
  // Index, stride and offset move to other registers, so they are read before any is overwritten.
  // A 1600-byte buffer with offset 64 binds 1536 bytes, starting 64 past its address.
  const u32 index = s->gpr[4], stride = s->gpr[5], offset = s->gpr[6];
  const u32 size = buffer_size(b);
  u32 bound = size - offset;
  if (size < offset) {
    lib_bridge::log_typed(0, "GX2RSetAttributeBuffer(): Offset exceeds buffer size");
    bound = 0;  // the difference would wrap around
  }
  s->gpr[3] = index;
  s->gpr[4] = bound;
  s->gpr[5] = stride;
  s->gpr[6] = b->address.value() + offset;
  // The handler reads r3 to r6 in this order and returns to the guest itself, so no return_to_lr
  // follows.
  GX2::SetAttribBufferHandler(s);
}
void h_SetStreamOutBuffer(BridgeCpuState* s) {
  const u32 index = s->gpr[3], record = s->gpr[4];
  s->gpr[3] = index;
  s->gpr[4] = record;
  GX2::SetStreamOutBufferHandler(s);
  // The handler leaves 0 in r3; callers of this form get their index back.
  s->gpr[3] = index;
}

void h_CreateSurface(BridgeCpuState* s) {
  const u32 address = s->gpr[3], flags = s->gpr[4];
  GX2Surface* surface = surface_record(address, "GX2RCreateSurface");
  if (!surface) return ret(s, 0);
  auto* words = ks::mem::guest_ptr<betype<u32>>(address);
  // The caller's flags go in before the size calculation and the owner bit after it. The sizes in
  // words 8 and 10 and the alignment in word 14 are read only once it has run.
  words[7] = flags;
  GX2::CalcSurfaceSizeAndAlignment(*surface);
  words[7] = (words[7].value() | kAllocatedByGX2R) & ~kLocked;
  const u32 imageSize = words[8].value(), mipSize = words[10].value();
  // One block holds image and mips: sizes 0x10000 and 0x4000 ask for 0x14000, and an image at
  // 0x20000000 puts the mips at 0x20010000. Without mips or without memory, word 11 becomes 0.
  const u32 result = call_alloc(words[7].value(), imageSize + mipSize, words[14].value());
  words = ks::mem::guest_ptr<betype<u32>>(address);
  words[9] = result;
  words[11] = result && mipSize ? result + imageSize : 0;
  ret(s, result != 0);
}
void h_CreateSurfaceUserMemory(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  GX2Surface* surface = surface_record(address, "GX2RCreateSurfaceUserMemory");
  if (surface) {
    auto* words = ks::mem::guest_ptr<betype<u32>>(address);
    // Both state bits are stripped from the caller's flags, so a later destroy doesn't free the
    // game's memory.
    words[7] = s->gpr[6] & ~(kAllocatedByGX2R | kLocked);
    GX2::CalcSurfaceSizeAndAlignment(*surface);
    words[9] = s->gpr[4];
    words[11] = s->gpr[5];
  }
  ret(s, 1);
}
void h_DestroySurfaceEx(BridgeCpuState* s) {
  const u32 address = s->gpr[3], options = s->gpr[4];
  if (surface_record(address, "GX2RDestroySurfaceEx")) {
    auto* words = ks::mem::guest_ptr<betype<u32>>(address);
    const u32 flags = words[7].value();
    // Bits 19 to 23 of the options are passed on to the free function: 0x880001 adds 0x880000.
    // Freeing word 9 alone is enough because h_CreateSurface puts the mips in the same block.
    if (flags & kAllocatedByGX2R) call_free(flags | (options & 0xF80000), words[9].value());
    ks::mem::guest_ptr<betype<u32>>(address)[9] = 0;
  }
  lib_bridge::return_to_lr(s);
}
void h_SurfaceExists(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  if (!surface_record(address, "GX2RSurfaceExists")) return ret(s, 0);
  const auto* words = ks::mem::guest_ptr<betype<u32>>(address);
  // An address alone isn't enough: the flags must also have at least one of bits 11 to 14 set.
  ret(s, words[9].value() != 0 && (words[7].value() & 0x7800) != 0);
}
void h_LockSurfaceEx(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  if (!surface_record(address, "GX2RLockSurfaceEx")) return ret(s, 0);
  auto* words = ks::mem::guest_ptr<betype<u32>>(address);
  // The bit is a mark, not a count: locking twice succeeds, and one unlock clears it.
  words[7] = words[7].value() | kLocked;
  ret(s, words[9].value());
}
void h_UnlockSurfaceEx(BridgeCpuState* s) {
  const u32 address = s->gpr[3];
  if (surface_record(address, "GX2RUnlockSurfaceEx")) {
    auto* words = ks::mem::guest_ptr<betype<u32>>(address);
    words[7] = words[7].value() & ~kLocked;
  }
  lib_bridge::return_to_lr(s);
}
void h_BeginDisplayListEx(BridgeCpuState* s) {
  if (const BufferRecord* b = buffer_record(s->gpr[3], "GX2RBeginDisplayListEx"))
    GX2::BeginDisplayList(b->address.value(), buffer_size(b));
  lib_bridge::return_to_lr(s);
}
void h_EndDisplayList(BridgeCpuState* s) { ret(s, GX2::EndDisplayList()); }
// The length comes from r4, not from the record, since a recorded list can be shorter than its
// buffer.
void h_CallDisplayList(BridgeCpuState* s) {
  if (const BufferRecord* b = buffer_record(s->gpr[3], "GX2RCallDisplayList"))
    GX2::CallDisplayList(b->address.value(), s->gpr[4]);
  lib_bridge::return_to_lr(s);
}
void h_DirectCallDisplayList(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[3], "GX2RDirectCallDisplayList");
  if (!b) return lib_bridge::return_to_lr(s);
  s->gpr[3] = b->address.value();
  GX2::DirectCallDisplayListHandler(s);
}
void h_DrawIndexed(BridgeCpuState* s) {
  const BufferRecord* b = buffer_record(s->gpr[4], "GX2RDrawIndexed");
  if (!b) return lib_bridge::return_to_lr(s);
  // Count and type trade places and r4 held the record, so everything is read before the registers
  // are rewritten. The start index is scaled by the element size: start 100 with 2-byte indices
  // adds 200 bytes.
  const u32 mode = s->gpr[3], type = s->gpr[5], count = s->gpr[6], start = s->gpr[7], baseVertex = s->gpr[8],
            instances = s->gpr[9];
  s->gpr[3] = mode;
  s->gpr[4] = count;
  s->gpr[5] = type;
  s->gpr[6] = b->address.value() + start * b->elementSize.value();
  s->gpr[7] = baseVertex;
  s->gpr[8] = instances;
  GX2::DrawIndexedExHandler(s);
  s->gpr[3] = mode;  // r3 stays as the game passed it
}
}  // namespace

namespace GX2 {
// The first mask wins when both match: 0x50 has bit 0x40 from the first and 0x10 from the second,
// and gives 256. With neither, the larger alignment is the default.
u32 GetBufferAlignment(u32 flags) {
  if (flags & 0x5C0) return 256;
  if (flags & 0x230) return 64;
  return 256;
}

// Rounds up to a multiple of 64: 10 elements of 12 bytes take 120, allocated as 128. Zero stays 0.
u32 GetBufferAllocationSize(u32 elementSize, u32 elementCount) { return (elementSize * elementCount + 63) & ~63u; }

// The thunks give host functions guest addresses, so call_alloc and call_free treat built-in and
// game allocators alike. Both pairs are overwritten, including one the game has set.
void InitDefaultAllocator() {
  const u32 alloc = lib_bridge::make_guest_callable(builtin_alloc);
  const u32 free = lib_bridge::make_guest_callable(builtin_free);
  DefaultAllocator = {alloc, free};
  GX2RAllocator = {lib_bridge::make_guest_callable(gx2r_alloc), lib_bridge::make_guest_callable(gx2r_free)};
}

void RegisterGX2RExports() {
  GX2RAllocator = {0, 0};
  osLib_addHandler("gx2", "GX2SetDefaultAllocator", h_SetDefaultAllocator);
  osLib_addHandler("gx2", "GX2RSetAllocator", h_RSetAllocator);
  osLib_addHandler("gx2", "GX2RGetBufferAllocationSize", h_GetBufferAllocationSize);
  osLib_addHandler("gx2", "GX2RGetBufferAlignment", h_GetBufferAlignment);
  osLib_addHandler("gx2", "GX2RCreateBuffer", h_CreateBuffer);
  osLib_addHandler("gx2", "GX2RCreateBufferUserMemory", h_CreateBufferUserMemory);
  osLib_addHandler("gx2", "GX2RDestroyBufferEx", h_DestroyBufferEx);
  osLib_addHandler("gx2", "GX2RBufferExists", h_BufferExists);
  osLib_addHandler("gx2", "GX2RSetBufferName", h_Unchanged);
  osLib_addHandler("gx2", "GX2RLockBufferEx", h_LockBufferEx);
  osLib_addHandler("gx2", "GX2RUnlockBufferEx", h_NotifyBuffer);
  osLib_addHandler("gx2", "GX2RInvalidateBuffer", h_NotifyBuffer);
  osLib_addHandler("gx2", "GX2RSetAttributeBuffer", h_SetAttributeBuffer);
  osLib_addHandler("gx2", "GX2RSetStreamOutBuffer", h_SetStreamOutBuffer);
  osLib_addHandler("gx2", "GX2RCreateSurface", h_CreateSurface);
  osLib_addHandler("gx2", "GX2RCreateSurfaceUserMemory", h_CreateSurfaceUserMemory);
  osLib_addHandler("gx2", "GX2RDestroySurfaceEx", h_DestroySurfaceEx);
  osLib_addHandler("gx2", "GX2RSurfaceExists", h_SurfaceExists);
  osLib_addHandler("gx2", "GX2RLockSurfaceEx", h_LockSurfaceEx);
  osLib_addHandler("gx2", "GX2RUnlockSurfaceEx", h_UnlockSurfaceEx);
  osLib_addHandler("gx2", "GX2RBeginDisplayListEx", h_BeginDisplayListEx);
  osLib_addHandler("gx2", "GX2REndDisplayList", h_EndDisplayList);
  osLib_addHandler("gx2", "GX2RCallDisplayList", h_CallDisplayList);
  osLib_addHandler("gx2", "GX2RDirectCallDisplayList", h_DirectCallDisplayList);
  osLib_addHandler("gx2", "GX2RDrawIndexed", h_DrawIndexed);
}
}  // namespace GX2
