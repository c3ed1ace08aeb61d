#include "gx2/command_buffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/services.h"
#include "bridge/sys_allocator.h"
#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"
#include "host/lib_support.h"

namespace {
struct CommandBufferState {
  GX2::CoreCommandBuffer cores[3]{};
  bool pool_allocated = false;
  // End of the last buffer handed out by any core, in words from the pool base. A core
  // without a buffer allocates from here, never from offset 0 on top of another core's.
  u32 pool_cursor = 0;
  std::atomic_flag allocating = ATOMIC_FLAG_INIT;
  // Records of cores recording a display list, set aside until the list ends.
  GX2::CoreCommandBuffer saved[3]{};
  bool has_saved[3]{};
  // Pool ranges submitted to the GPU and not yet retired, in words from the pool base.
  // Buffers of different cores may be submitted out of order, so the GPU's read position
  // alone does not tell which space it has finished with.
  struct Pending {
    u32 begin, end;
    u64 timestamp;
  };
  // The pool space each core holds, as the allocator of another core sees it. The owner
  // changes its record freely (the write pointer moves on every word); what another core
  // may read is published here whole, under `mutex`, together with the pending ranges.
  struct Held {
    bool live = false;
    u32 begin = 0, end = 0;
  };
  std::mutex mutex;
  std::vector<Pending> pending;
  Held current[3];
  Held set_aside[3];
  // A buffer detached by a flush and not yet among the pending ranges.
  Held flushing[3];
  std::atomic<u64> dropped{0};
  std::atomic<bool> overflow_logged{false};
};
CommandBufferState& state() {
  static CommandBufferState s;
  return s;
}

SysAllocator<GX2::GX2CommandState, 1, 32> s_commandState;

u32 core_index() { return std::min<u32>(lib_bridge::current_core_id(), 2); }

betype<u32>* buffer_end(const GX2::CoreCommandBuffer& b) { return b.start + b.sizeWords; }

bool room_for(GX2::CoreCommandBuffer& b, u32 n) {
  if (static_cast<u32>(buffer_end(b) - b.writePtr) >= n) return true;
  CommandBufferState& s = state();
  s.dropped.fetch_add(n);
  if (!s.overflow_logged.exchange(true))
    lib_bridge::log_formatted(0, "GX2: command buffer overflow, {} words dropped", n);
  return false;
}

// Pool word range of a buffer, or false when it lies outside the pool (display lists).
bool pool_range(const betype<u32>* start, u32 words, u32& begin, u32& end) {
  const GX2::GX2CommandState* cs = s_commandState.GetPtr();
  if (!start || !cs->poolBase.value()) return false;
  const u64 a = lib_bridge::guest_address(start), base = cs->poolBase.value();
  const u64 limit = base + 4ull * cs->poolSizeWords.value();
  if (a < base || a >= limit) return false;
  begin = static_cast<u32>((a - base) / 4);
  end = static_cast<u32>(std::min<u64>(begin + static_cast<u64>(words), cs->poolSizeWords.value()));
  return true;
}

CommandBufferState::Held held_by(const GX2::CoreCommandBuffer& b) {
  CommandBufferState::Held h;
  h.live = b.writePtr && pool_range(b.start, b.sizeWords, h.begin, h.end);
  return h;
}

// Publishes the space the core's records hold; called under `mutex` by the core itself
// after every change of start, size or set-aside record.
void publish_locked(u32 core) {
  CommandBufferState& s = state();
  s.current[core] = held_by(s.cores[core]);
  s.set_aside[core] = s.has_saved[core] ? held_by(s.saved[core]) : CommandBufferState::Held{};
}

// The last-submitted timestamp lies in guest memory and is raised by every core.
std::atomic_ref<betype<u64>> last_submitted_word() {
  static_assert(std::atomic_ref<betype<u64>>::is_always_lock_free);
  return std::atomic_ref<betype<u64>>(s_commandState->lastSubmittedTimestamp);
}

// An atomic maximum: a core with a smaller stamp never lowers what another core raised.
void raise_last_submitted(u64 stamp) {
  std::atomic_ref<betype<u64>> word = last_submitted_word();
  betype<u64> seen = word.load();
  while (seen.value() < stamp && !word.compare_exchange_weak(seen, betype<u64>(stamp))) {
  }
}

// Space no new buffer may take: buffers other cores still write (or set aside while they
// record a display list) and submitted buffers the GPU has not retired.
std::vector<std::pair<u32, u32>> busy_ranges(u32 core) {
  CommandBufferState& s = state();
  std::vector<std::pair<u32, u32>> busy;
  const u64 retired = TCL::RetiredTimestamp();
  std::lock_guard lock(s.mutex);
  for (u32 c = 0; c < 3; ++c) {
    for (const CommandBufferState::Held* h : {&s.current[c], &s.set_aside[c], &s.flushing[c]})
      if (h->live && (c != core || h != &s.current[c])) busy.emplace_back(h->begin, h->end);
  }
  std::erase_if(s.pending, [&](const CommandBufferState::Pending& p) { return p.timestamp <= retired; });
  for (const auto& p : s.pending) busy.emplace_back(p.begin, p.end);
  return busy;
}

// First start at or after the cursor (wrapping to 0 once) where `size` words touch no busy
// range; false when there is none yet.
bool find_space(u32 cursor, u32 size, u32 pool_words, const std::vector<std::pair<u32, u32>>& busy, u32& out) {
  u32 start = cursor + size > pool_words ? 0 : cursor;
  bool wrapped = start == 0 && cursor != 0;
  for (size_t guard = 0; guard <= 2 * busy.size() + 2; ++guard) {
    u32 next = start;
    for (const auto& [b, e] : busy)
      if (b < start + size && start < e) next = std::max(next, e);
    if (next == start) {
      out = start;
      return true;
    }
    start = next;
    if (start + size > pool_words) {
      if (wrapped) return false;
      wrapped = true;
      start = 0;
    }
  }
  return false;
}

void pause_for_pool() {
  const u64 target = std::min<u64>(TCL::RetiredTimestamp() + 1, GX2::LastSubmittedTimestamp());
  if (target > TCL::RetiredTimestamp()) {
    TCL::WaitTimestamp(1, target);
    return;
  }
  // Nothing submitted to wait for: another core holds the space; let it run.
  if (lib_bridge::current_cpu())
    lib_bridge::sleep_ticks(31078);
  else
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Gives the current core a buffer from the pool; with keep_existing, one it already has
// (got by another guest thread of the core meanwhile) stays.
void alloc_core_buffer(u32 n, bool keep_existing);

void handler_Flush(BridgeCpuState* s) {
  GX2::CmdFlush(256, 1);
  lib_bridge::return_to_lr(s);
}
void handler_GetLastSubmittedTimeStamp(BridgeCpuState* s) {
  lib_bridge::set_return64(s, GX2::LastSubmittedTimestamp());
  lib_bridge::return_to_lr(s);
}
void handler_GetRetiredTimeStamp(BridgeCpuState* s) {
  lib_bridge::set_return64(s, TCL::GetTimestamp(1));
  lib_bridge::return_to_lr(s);
}
void handler_WaitTimeStamp(BridgeCpuState* s) {
  int n = 0;
  TCL::WaitTimestamp(1, lib_bridge::read_arg_u64(s, n));
  lib_bridge::set_return(s, 1);
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
GX2CommandState* CommandState() { return s_commandState.GetPtr(); }
CoreCommandBuffer& CoreBuffer(u32 core) { return state().cores[std::min<u32>(core, 2)]; }
u64 LastSubmittedTimestamp() { return last_submitted_word().load().value(); }

void CmdWriteU32BE(u32 value) {
  CoreCommandBuffer& b = state().cores[core_index()];
  if (!b.writePtr || !room_for(b, 1)) return;
  *b.writePtr++ = value;
}

void CmdWriteWords(const void* be_words, u32 n) {
  CoreCommandBuffer& b = state().cores[core_index()];
  if (!b.writePtr || !room_for(b, n)) return;
  std::memcpy(b.writePtr, be_words, 4ull * n);
  b.writePtr += n;
}

u32 CmdUsedWords(u32 core) {
  const CoreCommandBuffer& b = CoreBuffer(core);
  return b.writePtr ? static_cast<u32>(b.writePtr - b.start) : 0;
}

u64 CmdDroppedWords() { return state().dropped.load(); }

void CmdReserve(u32 n) {
  CoreCommandBuffer& b = state().cores[core_index()];
  if (!b.writePtr && !b.isDisplayList)
    alloc_core_buffer(n, true);  // detached while another thread of this core flushes
  else if (b.writePtr && CmdUsedWords(core_index()) + n > b.sizeWords)
    CmdFlush(n, 1);
}

void CmdPad() {
  const u32 used = CmdUsedWords(core_index());
  if (used % 8)
    for (u32 i = 0; i < 8 - used % 8; ++i) CmdWriteU32BE(LattePM4Opcodes::FILLER);
}

u64 CmdSubmitBuffer(const betype<u32>* start, u32 words, u32 read_position_field, u32 interrupt) {
  const u32 start_address = lib_bridge::guest_address(start);
  betype<u32> packet[9] = {LattePM4Opcodes::type3(LattePM4Opcodes::INDIRECT_BUFFER, 3), start_address, 0u, words};
  u32 n = 4;
  if (read_position_field) {
    packet[4] = LattePM4Opcodes::type3(LattePM4Opcodes::MEM_WRITE, 4);
    packet[5] = read_position_field | 2;
    packet[6] = LattePM4Opcodes::MEM_WRITE_32;
    packet[7] = start_address + 4 * words;
    packet[8] = 0u;
    n = 9;
  }
  const u32 flags = TCL::FLAG_TIMESTAMP | (interrupt ? 0 : TCL::FLAG_NO_INTERRUPT);
  betype<u64> stamp{0};
  if (!TCL::SubmitToRingImpl(packet, n, flags, &stamp)) return 0;
  raise_last_submitted(stamp.value());
  u32 begin, end;
  if (pool_range(start, words, begin, end)) {
    CommandBufferState& s = state();
    std::lock_guard lock(s.mutex);
    s.pending.push_back({begin, end, stamp.value()});
  }
  return stamp.value();
}

void CmdFlush(u32 n, u32 interrupt) {
  const u32 core = core_index();
  CoreCommandBuffer& b = state().cores[core];
  if (b.isDisplayList) {
    lib_bridge::log_typed(0, "GX2 flush called on display list");
    return;
  }
  if (b.writePtr && b.writePtr != b.start) {
    CmdPad();
    const u32 field = s_commandState.GetMPTR() + offsetof(GX2CommandState, gpuReadPosition);
    const betype<u32>* start = b.start;
    const u32 words = CmdUsedWords(core);
    // Detached before the submit or the allocation can wait: another guest thread of this
    // core that runs meanwhile gets a buffer of its own instead of appending to this one
    // and submitting it a second time. Its space stays held until it is pending.
    CommandBufferState& s = state();
    {
      std::lock_guard lock(s.mutex);
      s.flushing[core] = held_by(b);
      b.start = nullptr;
      b.sizeWords = 0;
      b.writePtr = nullptr;
      b.isDisplayList = 0;
      publish_locked(core);
    }
    CmdSubmitBuffer(start, words, field, interrupt);
    {
      std::lock_guard lock(s.mutex);
      s.flushing[core] = {};
    }
    alloc_core_buffer(n, true);
  } else if (!b.writePtr || b.sizeWords < n) {
    CmdAllocFromPool(n);
  }
}

void CmdSetCoreBuffer(betype<u32>* start, u32 size_words, bool display_list) {
  CommandBufferState& s = state();
  const u32 core = core_index();
  CoreCommandBuffer& b = s.cores[core];
  std::lock_guard lock(s.mutex);
  b.start = start;
  b.sizeWords = size_words;
  b.writePtr = start;
  b.isDisplayList = display_list ? 1 : 0;
  publish_locked(core);
}

void CmdAllocFromPool(u32 n) { alloc_core_buffer(n, false); }
}  // namespace GX2

namespace {
void alloc_core_buffer(u32 n, bool keep_existing) {
  using namespace GX2;
  CommandBufferState& s = state();
  GX2CommandState* cs = s_commandState.GetPtr();
  if (!cs || !cs->poolBase.value()) return;
  const u32 m = cs->poolSizeWords.value();
  const u32 w = std::max<u32>(256, (n + 7) & ~7u);
  const u32 size = std::min<u32>(std::min<u32>(w, MAX_BUFFER_WORDS), m);
  const u32 core = core_index();
  while (s.allocating.test_and_set(std::memory_order_acquire)) pause_for_pool();
  // A buffer another guest thread of this core got while this one waited is the core's now.
  if (keep_existing && state().cores[core_index()].writePtr) {
    s.allocating.clear(std::memory_order_release);
    return;
  }
  u32 start = 0;
  while (!find_space(s.pool_cursor, size, m, busy_ranges(core), start)) pause_for_pool();
  s.pool_cursor = start + size;
  CmdSetCoreBuffer(ks::mem::guest_ptr<betype<u32>>(cs->poolBase.value() + 4 * start), size, false);
  s.allocating.clear(std::memory_order_release);
}
}  // namespace

namespace GX2 {

void CmdSaveCoreBuffer() {
  CommandBufferState& s = state();
  const u32 core = core_index();
  std::lock_guard lock(s.mutex);
  s.saved[core] = s.cores[core];
  s.has_saved[core] = true;
  publish_locked(core);
}

bool CmdRestoreCoreBuffer() {
  CommandBufferState& s = state();
  const u32 core = core_index();
  std::lock_guard lock(s.mutex);
  if (!s.has_saved[core]) return false;
  s.cores[core] = s.saved[core];
  s.has_saved[core] = false;
  publish_locked(core);
  return true;
}

void CmdPoolInit(void* pool, u32 size_bytes) {
  CommandBufferState& s = state();
  GX2CommandState* cs = s_commandState.GetPtr();
  if (size_bytes == 0) size_bytes = DEFAULT_POOL_BYTES;
  if (pool) {
    s.pool_allocated = false;
  } else {
    pool = lib_bridge::heap_alloc(size_bytes, 256);
    s.pool_allocated = pool != nullptr;
    if (!pool) lib_bridge::log_typed(0, "GX2: Failed to allocate command buffer pool");
  }
  // Without a pool every core stays without a buffer and its writes are dropped.
  cs->poolBase = lib_bridge::guest_address(pool);
  cs->poolSizeWords = pool ? size_bytes / 4 : 0;
  cs->gpuReadPosition = lib_bridge::guest_address(pool);
  s.pool_cursor = 0;
  {
    std::lock_guard lock(s.mutex);
    s.pending.clear();
    for (bool& h : s.has_saved) h = false;
    for (CoreCommandBuffer& b : s.cores) {
      b.start = nullptr;
      b.sizeWords = 0;
      b.writePtr = nullptr;
    }
    for (u32 c = 0; c < 3; ++c) {
      publish_locked(c);
      s.flushing[c] = {};
    }
  }
  CmdAllocFromPool(256);
}

void CmdPoolFree() {
  CommandBufferState& s = state();
  GX2CommandState* cs = s_commandState.GetPtr();
  if (s.pool_allocated) lib_bridge::heap_free(ks::mem::host_ptr(cs->poolBase.value()));
  s.pool_allocated = false;
  cs->poolBase = 0;
  cs->poolSizeWords = 0;
  cs->gpuReadPosition = 0;
}

void RegisterCommandBufferExports() {
  osLib_addHandler("gx2", "GX2Flush", handler_Flush);
  osLib_addHandler("gx2", "GX2GetLastSubmittedTimeStamp", handler_GetLastSubmittedTimeStamp);
  osLib_addHandler("gx2", "GX2GetRetiredTimeStamp", handler_GetRetiredTimeStamp);
  osLib_addHandler("gx2", "GX2WaitTimeStamp", handler_WaitTimeStamp);
}
}  // namespace GX2
