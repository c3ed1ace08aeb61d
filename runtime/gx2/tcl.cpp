/*
 * Moves command words from the submitting threads to the GPU thread through one shared ring.
 * SubmitToRingImpl waits for room, copies the words and may append an end-of-pipe packet; each of
 * these writes is then either released at once or logged with its time. The GPU thread pulls words
 * with ReadRingWord, which stops at the released count and lets logged writes through once they
 * are old enough. Querying a timestamp, waiting for one not yet released or running out of room
 * releases everything early, so that a delayed word does not stall the thread that depends on it.
 */
#include "gx2/tcl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "bridge/sys_allocator.h"
#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "gx2/arguments.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace {
// Storage of one console event record; the bridge's event services give it meaning.
struct OSEventStorage {
  u8 bytes[36];
};

// Running totals right after one ring write, and the time of that write. Releasing the entry
// raises the released totals to these values.
struct SubmitLogEntry {
  u64 submitted;
  u64 timestamp;
  u64 time_ns;
};

// The two indices are positions modulo 4096, while submitted, released and consumed are running
// word totals with consumed <= released <= submitted. After 5000 words, write_index is 904 and
// submitted is 5000.
struct TCLRing {
  std::array<u32, TCL::RING_WORDS> words{};
  std::atomic<u32> read_index{0};
  std::atomic<u32> write_index{0};
  std::atomic<u64> submitted{0};
  std::atomic<u64> released{0};
  u64 consumed = 0;  // GPU thread only
  std::atomic<u64> released_timestamp{0};
  std::atomic<u64> last_submission_time{0};
  std::array<SubmitLogEntry, 1024> log{};
  std::atomic<u32> log_write{0};
  std::atomic<u32> log_read{0};
  std::array<std::atomic<u32>, 8> release_counters{};
  std::atomic<u32> idle_messages{0};
  std::atomic<u64> timestamp_counter{0};
  // Every core may flush: one submission at a time, taken without blocking a core thread.
  std::atomic_flag submitting = ATOMIC_FLAG_INIT;
  ks::os::WaitList timestamp_waiters;  // under the scheduler lock
  std::atomic<s64> gate_ns{-1};        // -1: not read yet
};

TCLRing& ring() {
  static TCLRing r;
  return r;
}

SysAllocator<OSEventStorage, 1, 32> s_tclEvent;
SysAllocator<TCL::TCLStatePPC, 1, 32> s_tclState;

u64 now_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Converts the setting to nanoseconds on first use and caches it: "2.5" gives 2,500,000. Unset,
// negative or non-numeric text gives 0, which turns the delay off. If two threads get here
// together, the exchange keeps the first result and both return it.
u64 gate_ns() {
  TCLRing& r = ring();
  s64 g = r.gate_ns.load(std::memory_order_acquire);
  if (g >= 0) return static_cast<u64>(g);
  const char* text = std::getenv("KS_GPU_LAG_MS");
  double ms = text ? std::strtod(text, nullptr) : 0.0;
  g = ms > 0.0 ? static_cast<s64>(ms * 1e6) : 0;
  s64 expected = -1;
  r.gate_ns.compare_exchange_strong(expected, g);
  return static_cast<u64>(r.gate_ns.load());
}

// Raises the value to v and never lowers it, so a late or older total is harmless: 300 applied to
// 500 leaves 500. A failed exchange reloads cur, and the loop ends once another thread has stored
// something at least as large.
void atomic_max(std::atomic<u64>& a, u64 v) {
  u64 cur = a.load();
  while (cur < v && !a.compare_exchange_weak(cur, v)) {
  }
}

// A guest thread sleeps 0.5 ms; host threads (tests, tools) sleep the same time.
void pause_submitter() {
  if (lib_bridge::current_cpu())
    lib_bridge::sleep_ticks(31078);
  else
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// Equal indices mean an empty ring. Otherwise the unsigned difference wraps correctly because 4096
// divides 2^32: read index 10 and write index 4090 give 16 free words, six at the end and ten at
// the start.
u32 free_words() {
  TCLRing& r = ring();
  const u32 rd = r.read_index.load(std::memory_order_acquire);
  const u32 wr = r.write_index.load(std::memory_order_relaxed);
  return rd == wr ? TCL::RING_WORDS : (rd - wr) % TCL::RING_WORDS;
}

// Asks for one word more than k, since a completely full ring would have equal indices and look
// empty. The release inside the loop is needed because the GPU thread frees only words it may
// read; held words would otherwise keep the ring full until their delay ran out.
void WaitForRingSpace(u32 k) {
  while (free_words() < k + 1) {
    TCL::ReleaseGpuLag(5);
    pause_submitter();
  }
}

// Stores words in host order; the write index is published only after the words, and the
// words only become readable once released.
void PutWords(const u32* host_words, u32 n) {
  TCLRing& r = ring();
  // A relaxed load is enough: only the holder of the submitting flag changes this index.
  u32 w = r.write_index.load(std::memory_order_relaxed);
  for (u32 i = 0; i < n; ++i) {
    r.words[w] = host_words[i];
    w = (w + 1) % TCL::RING_WORDS;
  }
  r.write_index.store(w, std::memory_order_release);
  r.submitted.fetch_add(n, std::memory_order_release);
}

// Every ring write goes through the gate, the EOP words included, so a timestamp is never
// held back behind the words it stands for.
void ReleaseOrLog() {
  TCLRing& r = ring();
  const u32 lw = r.log_write.load(std::memory_order_relaxed);
  // With the delay off, or with all 1024 log entries in use, the words are released immediately.
  // Older entries still in the log then do nothing when they come due, because the released totals
  // only rise.
  if (gate_ns() == 0 || lw - r.log_read.load(std::memory_order_acquire) >= r.log.size()) {
    TCL::ReleaseGpuLag(6);
    return;
  }
  const u64 t = now_ns();
  r.log[lw % r.log.size()] = {r.submitted.load(), r.timestamp_counter.load(), t};
  // Publishes the filled entry; ReadRingWord loads log_write with acquire before it reads the
  // entry.
  r.log_write.store(lw + 1, std::memory_order_release);
  r.last_submission_time.store(t, std::memory_order_release);
}

// Converts to host order in a stack buffer of ring size, so n must already be checked against
// MAX_SUBMIT_WORDS. With n = 0 nothing is stored.
void CopyToRing(const betype<u32>* words, u32 n) {
  std::array<u32, TCL::RING_WORDS> host;
  for (u32 i = 0; i < n; ++i) host[i] = words[i].value();
  PutWords(host.data(), n);
  ReleaseOrLog();
}

// Numbers start at 1 after a reset, so a retired value of 0 means that nothing has finished yet.
// The packet is a header and five payload words, among them the guest address of s_tclState and
// the timestamp, low half first.
u64 AppendEopTimestamp(bool interrupt) {
  TCLRing& r = ring();
  const u64 t = r.timestamp_counter.fetch_add(1) + 1;
  const u32 eop[6] = {LattePM4Opcodes::type3(LattePM4Opcodes::EVENT_WRITE_EOP, 5),
                      LattePM4Opcodes::EOP_EVENT_CONTROL, s_tclState.GetMPTR(),
                      interrupt ? LattePM4Opcodes::EOP_DATA_INTERRUPT : LattePM4Opcodes::EOP_DATA,
                      static_cast<u32>(t), static_cast<u32>(t >> 32)};
  PutWords(eop, 6);
  ReleaseOrLog();
  return t;
}

// The game's words, flags and timestamp must lie in committed guest memory; a bad range is
// logged once and the submission refused.
bool guest_range_ok(u32 address, u64 bytes) {
  // The length is 64-bit so that a huge count cannot wrap: 0x40000000 words are 0x100000000 bytes
  // and are refused, where 32 bits would give 0. An empty range passes whatever its address.
  return bytes == 0 || (address && bytes <= 0xFFFFFFFFu && ks::mem::is_guest_range(address, u32(bytes)));
}

void handler_SubmitToRing(BridgeCpuState* s) {
  int n = 0;
  const u32 words = lib_bridge::read_arg_u32(s, n);
  const u32 count = lib_bridge::read_arg_u32(s, n);
  const u32 flags = lib_bridge::read_arg_u32(s, n);
  const u32 ts = lib_bridge::read_arg_u32(s, n);
  if (!guest_range_ok(words, 4ull * count) || (flags && !guest_range_ok(flags, 4)) ||
      (ts && !guest_range_ok(ts, 8))) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      lib_bridge::log_formatted(0, "TCLSubmitToRing(): refused {} words at 0x{:08x} (flags 0x{:08x}, timestamp 0x{:08x}) "
                                "outside guest memory", count, words, flags, ts);
    lib_bridge::set_return(s, 0xFFFFFFFF);
    lib_bridge::return_to_lr(s);
    return;
  }
  // The guest passes a pointer to the flags, not their value; a null pointer means no flags.
  const u32 flag_bits = flags ? ks::mem::load_be<u32>(ks::mem::host_ptr(flags)) : 0;
  TCL::SubmitToRingImpl(words ? ks::mem::guest_ptr<betype<u32>>(words) : nullptr, count, flag_bits,
                        ts ? ks::mem::guest_ptr<betype<u64>>(ts) : nullptr);
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

void handler_Timestamp(BridgeCpuState* s) {
  int n = 0;
  const u32 id = lib_bridge::read_arg_u32(s, n);
  auto* out = static_cast<betype<u64>*>(lib_bridge::read_arg_ptr(s, n));
  const u64 v = TCL::GetTimestamp(id);
  if (out) *out = v;
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

void handler_WaitTimestamp(BridgeCpuState* s) {
  int n = 0;
  const u32 id = lib_bridge::read_arg_u32(s, n);
  const u64 t = lib_bridge::read_arg_u64(s, n);
  TCL::WaitTimestamp(id, t);
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

class : public COSModule {
 public:
  std::string_view GetName() override { return "tcl"; }
  std::vector<std::string_view> GetDependencies() override { return {}; }
  void RegisterExports() override {
    osLib_addHandler("TCL", "TCLSubmitToRing", handler_SubmitToRing);
    osLib_addHandler("TCL", "TCLTimestamp", handler_Timestamp);
    osLib_addHandler("TCL", "TCLWaitTimestamp", handler_WaitTimestamp);
  }
  void NotifyEntry(u32, u32 reason) override {
    if (reason == 1 || reason == 2) TCL::ResetTimestamps(reason == 1);
  }
} s_COStclModule;
}  // namespace

namespace TCL {
COSModule* GetCOSModule() { return &s_COStclModule; }

bool SubmitToRingImpl(const betype<u32>* words, u32 n, u32 flags, betype<u64>* timestamp_out) {
  if (n > MAX_SUBMIT_WORDS || (n && !words)) {
    lib_bridge::log_formatted(0, "TCLSubmitToRing(): refused a submission of {} words", n);
    return false;
  }
  TCLRing& r = ring();
  while (r.submitting.test_and_set(std::memory_order_acquire)) pause_submitter();
  // Room for the end-of-pipe packet is always included, so the later append needs no second wait.
  // The submitting flag is held meanwhile, which keeps other threads from taking the space and
  // keeps the packet directly behind its words.
  WaitForRingSpace(n + 6);
  CopyToRing(words, n);
  if (flags & FLAG_TIMESTAMP) {
    const u64 t = AppendEopTimestamp(!(flags & FLAG_NO_INTERRUPT));
    if (timestamp_out) *timestamp_out = t;
  }
  r.submitting.clear(std::memory_order_release);
  return true;
}

// Makes everything submitted so far readable, whatever its age. The reason is counted only if
// words were really being held back, so calls with nothing pending leave the counters alone.
void ReleaseGpuLag(u32 reason) {
  TCLRing& r = ring();
  const u64 sub = r.submitted.load(std::memory_order_acquire);
  if (r.released.load() < sub && reason < 8) r.release_counters[reason].fetch_add(1);
  atomic_max(r.released, sub);
  atomic_max(r.released_timestamp, r.timestamp_counter.load());
}

u32 ReleaseCount(u32 reason) { return reason < 8 ? ring().release_counters[reason].load() : 0; }


// Loads all eight bytes in one atomic access, so a 64-bit value is not seen half updated, and then
// swaps it from big-endian. Without the state record it reports 0.
u64 RetiredTimestamp() {
  TCLStatePPC* st = s_tclState.GetPtr();
  if (!st) return 0;
  return ks::mem::byte_swap(__atomic_load_n(reinterpret_cast<u64*>(st), __ATOMIC_ACQUIRE));
}

u64 GetTimestamp(u32 id) {
  // Releasing first lets a caller that polls this function make progress without waiting out the
  // delay.
  ReleaseGpuLag(2);
  if (id == 1) return RetiredTimestamp();
  lib_bridge::log_formatted(0, "TCLTimestamp(): Unsupported timestamp ID {}", id);
  return 0;
}

void WaitTimestamp(u32 id, u64 t) {
  TCLRing& r = ring();
  // If the awaited timestamp is still held back, its words are released now; otherwise the thread
  // would sleep for the whole delay as well.
  if (r.released_timestamp.load() < t) ReleaseGpuLag(3);
  if (id != 1) {
    lib_bridge::log_formatted(0, "TCLWaitTimestamp(): Unsupported timestamp ID {}", id);
    return;
  }
  ks::os::Thread* self = ks::os::current_thread();
  if (!self) {
    // Host threads have no wait list to sit on; they poll.
    while (RetiredTimestamp() < t) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return;
  }
  // The check and the wait sit under the same lock the GPU wakes under, so no EOP is missed
  // and every waiter sees every EOP.
  ks::os::SchedLock lock;
  while (RetiredTimestamp() < t) ks::os::block(self, &r.timestamp_waiters, 0);
}

void SignalTimestampEvent() {
  ks::os::SchedLock lock;
  ring().timestamp_waiters.wake_all(1);
}

// Reads on without looking at the clock while released words remain. Only when they run out does
// it check the log for entries that have come due.
bool ReadRingWord(u32& out) {
  TCLRing& r = ring();
  if (r.consumed >= r.released.load(std::memory_order_acquire)) {
    const u64 gate = gate_ns();
    if (gate) {
      const u64 now = now_ns();
      u32 rd = r.log_read.load(std::memory_order_relaxed);
      const u32 wr = r.log_write.load(std::memory_order_acquire);
      // Entries are in time order, so the first one that is too young ends the scan. With a 5 ms
      // delay, a write logged at 10 ms is released from 15 ms on.
      for (; rd != wr; ++rd) {
        const SubmitLogEntry& e = r.log[rd % r.log.size()];
        if (e.time_ns + gate > now) break;
        atomic_max(r.released, e.submitted);
        atomic_max(r.released_timestamp, e.timestamp);
      }
      r.log_read.store(rd, std::memory_order_release);
    }
    if (r.consumed >= r.released.load(std::memory_order_acquire)) {
      const u64 last = r.last_submission_time.load();
      // Caps a long delay when submissions stop: with a 100 ms setting, words go out a little over
      // 40 ms after the last write. This call still returns false; the next one finds them. The
      // message is logged at most five times.
      if (last && now_ns() - last > 40000000ull && r.released.load() < r.submitted.load()) {
        if (r.idle_messages.fetch_add(1) < 5)
          lib_bridge::log_formatted(0, "GPU lag: released after 40 ms without new commands");
        ReleaseGpuLag(4);
      }
      return false;
    }
  }
  out = r.words[r.consumed % RING_WORDS];
  ++r.consumed;
  // Advanced only after the word has been copied out, since this store hands the slot back to the
  // submitters.
  r.read_index.store(static_cast<u32>(r.consumed % RING_WORDS), std::memory_order_release);
  return true;
}

// Issued and retired values return to 0 together. A retired value left high would make the new,
// small timestamps look finished at once.
void ResetTimestamps(bool init_event) {
  ring().timestamp_counter.store(0);
  if (TCLStatePPC* st = s_tclState.GetPtr()) st->retiredTimestamp = 0;
  if (init_event && s_tclEvent.GetPtr()) lib_bridge::init_event(s_tclEvent.GetPtr(), 0, 1);
}

void ReloadGateForTesting() { ring().gate_ns.store(-1); }
}  // namespace TCL
