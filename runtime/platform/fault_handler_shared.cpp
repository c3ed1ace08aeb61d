// The system-independent part of the fault handlers: the filters, the stack-guard registry and
// the watched pages, all read by the faulting thread inside a fault, so they take no lock there.
#include "platform/fault_handler_shared.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/fault_handler.h"
#include "platform/virtual_memory.h"

namespace ks::platform {
namespace {
constexpr int kMaxFilters = 8;
std::atomic<FaultFilter> g_filters[kMaxFilters];
std::mutex g_filter_mutex;  // only for adding and installing

constexpr size_t kGuardSlots = 8192;
// A slot's begin while its owner writes its size; never an address anyone registers.
constexpr uintptr_t kClaimed = 1;

// Stack guard regions: begin and size; a zero begin is a free slot.
std::atomic<uintptr_t> g_guard_begin[kGuardSlots];
std::atomic<size_t> g_guard_size[kGuardSlots];

// The watched area: one state byte per page, set up before any of its pages is protected.
// kOpening: a thread took the page's first write and is opening it.
enum : u8 { kOpen = 0, kWatched = 1, kOpening = 2 };
struct WatchArea {
  std::mutex mutex;  // setting up and clearing; a fault takes no lock
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> pages{0};
  std::unique_ptr<std::atomic<u8>[]> state;
  std::atomic<WriteWatcher> watcher{nullptr};
};
WatchArea& area() {
  static WatchArea a;
  return a;
}

// The page a fault of this thread found opened already: retried once, not forever, so a
// fault there that protection of another kind raises still reaches the filters.
thread_local uintptr_t t_retried_page = 0;

uintptr_t host_page() { return static_cast<uintptr_t>(page_size()); }

// Tells the watcher and opens the page when it was still watched; false otherwise.
bool take_page(WatchArea& a, size_t index) {
  u8 expected = kWatched;
  if (!a.state[index].compare_exchange_strong(expected, kOpening, std::memory_order_acq_rel)) return false;
  const uintptr_t page = a.begin.load(std::memory_order_relaxed) + index * host_page();
  // The watcher drops what it kept of the page before anything is written into it.
  if (WriteWatcher w = a.watcher.load(std::memory_order_acquire)) w(reinterpret_cast<void*>(page));
  detail::set_pages_read_only(reinterpret_cast<void*>(page), host_page(), false);
  a.state[index].store(kOpen, std::memory_order_release);
  return true;
}
}  // namespace

void register_stack_guard(const void* begin, size_t size) {
  const auto b = reinterpret_cast<uintptr_t>(begin);
  if (b <= kClaimed) return;
  for (size_t i = 0; i < kGuardSlots; ++i) {
    uintptr_t expected = 0;
    // Claim the slot first, so no other registration writes its size between ours and our begin.
    if (!g_guard_begin[i].compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    g_guard_size[i].store(size, std::memory_order_relaxed);
    g_guard_begin[i].store(b, std::memory_order_release);
    return;
  }
}

void unregister_stack_guard(const void* begin) {
  const auto b = reinterpret_cast<uintptr_t>(begin);
  if (b <= kClaimed) return;
  for (size_t i = 0; i < kGuardSlots; ++i) {
    uintptr_t expected = b;
    if (g_guard_begin[i].compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

bool watch_writes(void* begin, size_t size, WriteWatcher watcher) {
  WatchArea& a = area();
  std::lock_guard lock(a.mutex);
  const uintptr_t page = host_page();
  const auto b = reinterpret_cast<uintptr_t>(begin);
  if (size == 0 || (b & (page - 1)) || (size & (page - 1))) return false;
  const uintptr_t old = a.begin.load(std::memory_order_relaxed);
  if (old && old != b) return false;
  const size_t pages = size / page;
  detail::install_fault_handler();
  if (!old) {
    a.state.reset(new std::atomic<u8>[pages]);
    for (size_t i = 0; i < pages; ++i) a.state[i].store(kOpen, std::memory_order_relaxed);
    a.watcher.store(watcher, std::memory_order_release);
    a.pages.store(pages, std::memory_order_relaxed);
    a.begin.store(b, std::memory_order_release);
  } else if (pages > a.pages.load(std::memory_order_relaxed) || a.watcher.load(std::memory_order_relaxed) != watcher) {
    return false;
  }
  return true;
}

bool protect_watched(void* begin, size_t size) {
  WatchArea& a = area();
  std::lock_guard lock(a.mutex);
  const uintptr_t page = host_page(), base = a.begin.load(std::memory_order_relaxed);
  const auto b = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(begin) + size + page - 1) & ~(page - 1);
  if (!base || b < base || e > base + a.pages.load(std::memory_order_relaxed) * page) return false;
  // Marked first: a write that races the protection then finds the page watched.
  for (uintptr_t p = b; p < e; p += page) a.state[(p - base) / page].store(kWatched, std::memory_order_release);
  return detail::set_pages_read_only(reinterpret_cast<void*>(b), e - b, true);
}

void open_watched(const void* begin, size_t size) {
  WatchArea& a = area();
  const uintptr_t base = a.begin.load(std::memory_order_acquire);
  if (!base || size == 0) return;
  const uintptr_t page = host_page(), end_of_area = base + a.pages.load(std::memory_order_relaxed) * page;
  uintptr_t p = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t e = reinterpret_cast<uintptr_t>(begin) + size;
  for (p = p < base ? base : p; p < e && p < end_of_area; p += page) take_page(a, (p - base) / page);
}

void unwatch_all() {
  WatchArea& a = area();
  std::lock_guard lock(a.mutex);
  const uintptr_t base = a.begin.load(std::memory_order_relaxed);
  if (!base) return;
  const uintptr_t page = host_page();
  const size_t pages = a.pages.load(std::memory_order_relaxed);
  for (size_t i = 0; i < pages; ++i) {
    u8 expected = kWatched;
    if (a.state[i].compare_exchange_strong(expected, kOpen, std::memory_order_acq_rel))
      detail::set_pages_read_only(reinterpret_cast<void*>(base + i * page), page, false);
  }
}

void add_fault_filter(FaultFilter filter, bool first) {
  std::lock_guard lock(g_filter_mutex);
  detail::install_handler_locked();
  FaultFilter list[kMaxFilters] = {};
  int n = 0;
  if (first) list[n++] = filter;
  for (auto& slot : g_filters)
    if (FaultFilter f = slot.load(); f && n < kMaxFilters) list[n++] = f;
  if (!first && n < kMaxFilters) list[n++] = filter;
  for (int i = 0; i < kMaxFilters; ++i) g_filters[i].store(list[i], std::memory_order_release);
}

namespace detail {
bool run_filters(Fault& fault) {
  for (auto& slot : g_filters) {
    FaultFilter f = slot.load(std::memory_order_acquire);
    if (f && f(fault)) return true;
  }
  return false;
}

void install_fault_handler() {
  std::lock_guard lock(g_filter_mutex);
  install_handler_locked();
}

bool in_stack_guard(uintptr_t address) {
  for (size_t i = 0; i < kGuardSlots; ++i) {
    const uintptr_t b = g_guard_begin[i].load(std::memory_order_acquire);
    if (b <= kClaimed || address < b) continue;
    const size_t size = g_guard_size[i].load(std::memory_order_relaxed);
    // A slot freed and taken again meanwhile may hold another region's size: read it again.
    if (address - b < size && g_guard_begin[i].load(std::memory_order_acquire) == b) return true;
  }
  return false;
}

bool page_is_watched(uintptr_t address) {
  WatchArea& a = area();
  const uintptr_t base = a.begin.load(std::memory_order_acquire);
  if (!base || address < base) return false;
  const size_t index = (address - base) / host_page();
  return index < a.pages.load(std::memory_order_relaxed) &&
         a.state[index].load(std::memory_order_acquire) == kWatched;
}

bool take_write_fault(uintptr_t address) {
  WatchArea& a = area();
  const uintptr_t base = a.begin.load(std::memory_order_acquire);
  if (!base || address < base) return false;
  const size_t index = (address - base) / host_page();
  if (index >= a.pages.load(std::memory_order_relaxed)) return false;
  if (take_page(a, index)) {
    t_retried_page = 0;
    return true;
  }
  // Another thread took the same page an instant ago and is opening it, or it was opened and
  // watched once more since the exchange: the write runs again.
  const u8 now = a.state[index].load(std::memory_order_acquire);
  if (now == kOpening || now == kWatched) return true;
  const uintptr_t page = base + index * host_page();
  if (t_retried_page == page) {
    t_retried_page = 0;
    return false;
  }
  t_retried_page = page;
  return true;
}
}  // namespace detail
}  // namespace ks::platform
