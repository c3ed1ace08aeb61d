/*
 * Watches one guest word for writes by guarding its host page and handling the resulting faults.
 * start_watch parses the request, installs watch_filter and hands the waiting to a detached thread
 * running arm_watch. From then on the filter alternates between two faults: a guard fault reports
 * the write and requests a single step, and the step fault compares the word and guards the page
 * again. The filter ignores faults until g_watch_page is published.
 */
#include "devtools/watch.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/guest_backtrace.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/thread.h"
#include "devtools/debug.h"
#include "devtools/memory_tools.h"
#include "devtools/profiler.h"
#include "platform/env.h"
#include "platform/fault_handler.h"

namespace ks::debug {
std::atomic<u32> watch_address{0};

namespace {
u32 g_watch_value = 0;
std::atomic<u8*> g_watch_page{nullptr};
std::atomic<s32> g_watch_reports{0};
std::atomic<bool> g_watch_armed{false};

u32 read_word(u32 address) { return mem::load_be<u32>(mem::host_ptr(address)); }

bool watch_filter(platform::Fault& fault) {
  u8* page = g_watch_page.load(std::memory_order_acquire);
  if (!page) return false;
  const u32 w = watch_address.load(std::memory_order_relaxed);
  if (fault.code == platform::fault_code::guard_page) {
    const u64 word = reinterpret_cast<u64>(mem::host_ptr(w));
    // Accesses elsewhere in the page are stepped over without this report and do not use up the
    // limit of 60. A wider store whose fault address lies below the word is missed here, but the
    // comparison after the step still logs a changed value.
    if (fault.write && fault.address >= word && fault.address < word + 4 &&
        g_watch_reports.fetch_add(1, std::memory_order_relaxed) < 60) {
      os::Thread* t = thread_of_current_fiber();
      const std::string name = t ? t->name : "?";
      const std::string stack = t ? guest_backtrace(t->context) : "";
      const u32 function = profiler::guest_function_of(fault.instruction);
      // The store has not run yet, so read_word still returns the old value.
      log::info("watch: write to {:08X} (was {:08X}) in guest function {:08X} by \"{}\"\n{}", w, read_word(w),
                function, name, stack);
    }
    platform::set_single_step(fault);
    return true;
  }
  if (fault.code == platform::fault_code::single_step) {
    const u32 now = read_word(w);
    if (now != g_watch_value) {
      log::info("watch: {:08X} = {:08X}", w, now);
      g_watch_value = read_word(w);
    }
    platform::guard_page(page);
    return true;
  }
  return false;
}
}  // namespace

bool watch_armed() { return g_watch_armed.load(std::memory_order_acquire); }

std::optional<WatchRequest> parse_watch(const char* text) {
  std::string s = text;
  WatchRequest r;
  if (!s.empty() && s[0] == '*') {
    r.indirect = true;
    s.erase(0, 1);
  }
  // "*10A0+1C" gives indirect, address 0x10A0 and offset 0x1C. Without a plus sign, substr takes
  // the whole text.
  const size_t plus = s.find('+');
  const std::string address = s.substr(0, plus);
  char* end = nullptr;
  r.address = parse_u32(address.c_str(), &end, 16);
  if (end == address.c_str()) return std::nullopt;
  if (plus != std::string::npos) r.offset = parse_u32(s.c_str() + plus + 1, nullptr, 16);
  return r;
}

void arm_watch(WatchRequest r) {
  if (auto frame = platform::get_env("KS_WATCH_FRAME")) wait_for_frame(static_cast<u32>(std::atoi(frame->c_str())), 5);
  u32 address = r.address + r.offset;
  if (r.indirect) {
    if (!mem::is_guest_range(r.address, 4)) {
      log::info("watch: pointer address {:08X} lies outside guest memory; no watch", r.address);
      return;
    }
    u32 pointer;
    while ((pointer = read_word(r.address)) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The offset is added to the pointer's value, not to its location: if the word at r.address
    // holds 0x20000000, offset 0x1C watches 0x2000001C.
    address = pointer + r.offset;
  }
  if (!mem::is_guest_range(address, 4)) {
    log::info("watch: address {:08X} lies outside guest memory; no watch", address);
    return;
  }
  watch_address.store(address, std::memory_order_relaxed);
  g_watch_value = read_word(address);
  // The release store publishes the address and start value written above to the filter, which
  // loads the page first. It must precede guard_page, or the filter would decline the first fault.
  g_watch_page.store(mem::host_ptr(address & ~0xFFFu), std::memory_order_release);
  log::info("watch: armed on {:08X} (currently {:08X})", address, g_watch_value);
  platform::guard_page(g_watch_page.load());
  g_watch_armed.store(true, std::memory_order_release);
}

void start_watch(const char* text) {
  const auto request = parse_watch(text);
  if (!request) {
    log::info("watch: {} names no address; no watch", text);
    return;
  }
  platform::add_fault_filter(&watch_filter, true);
  std::thread([r = *request] { arm_watch(r); }).detach();
}
}  // namespace ks::debug
