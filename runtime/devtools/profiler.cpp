/*
 * Samples the three core threads and the registered threads with a pause of one millisecond
 * between rounds, resolves each instruction address to a guest function or a host symbol label,
 * and produces a percentage report about every two seconds. start builds the function index before
 * it launches the detached sampler thread, which then searches the index without a lock. The
 * counters and the label cache are local to the sampler; the list of registered threads is shared
 * with register_thread under g_registry_mutex.
 */
#include "devtools/profiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/loaded_module.h"
#include "core/log.h"
#include "core/os/thread.h"
#include "platform/env.h"
#include "platform/fault_handler.h"
#include "platform/symbols.h"
#include "platform/thread_name.h"

namespace ks::profiler {
namespace {
// Ordered by host address for lookup, while g_starts holds the same functions' guest addresses in
// ascending order for enclosing_guest_function.
std::vector<FunctionIndexEntry> g_index;
std::vector<u32> g_starts;
std::once_flag g_index_once;

struct RegisteredThread {
  std::string name;
  std::thread::native_handle_type handle;
};
std::mutex g_registry_mutex;
std::vector<RegisteredThread> g_registered;

bool profiling() {
  static const bool on = platform::has_env("KS_PROFILE");
  return on;
}

// The table ends at the first null function, and a null table gives an empty index. Both vectors
// must be sorted because the lookups are binary searches.
void build_index(const FunctionEntry* functions) {
  g_index.clear();
  g_starts.clear();
  for (const FunctionEntry* e = functions; e && e->function; ++e) {
    g_index.push_back({reinterpret_cast<u64>(e->function), e->guest_address});
    g_starts.push_back(e->guest_address);
  }
  std::sort(g_starts.begin(), g_starts.end());
  std::sort(g_index.begin(), g_index.end(), [](const auto& a, const auto& b) { return a.host < b.host; });
}

void ensure_index() {
  std::call_once(g_index_once, [] { build_index(game_module::loaded.functions); });
}

// upper_bound finds the first entry past the address, so the entry before it is the candidate.
// With entries at 0x1000 and 0x5000, address 0x4FFF yields the first; an address more than
// 0x100000 past its candidate yields 0, so distant host code is not counted as guest code.
u32 lookup(u64 host) {
  if (g_index.empty()) return 0;
  auto it = std::upper_bound(g_index.begin(), g_index.end(), host,
                             [](u64 h, const FunctionIndexEntry& e) { return h < e.host; });
  if (it == g_index.begin()) return 0;
  --it;
  return host - it->host > 0x100000 ? 0 : it->guest;
}

s64 steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename K>
std::vector<std::pair<K, u32>> by_count(const std::map<K, u32>& m, size_t limit) {
  // Rows arrive in key order and the stable sort keeps that order among equal counts.
  std::vector<std::pair<K, u32>> rows(m.begin(), m.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

double pct(u32 count, u32 base) { return base ? double(count) * 100.0 / double(base) : 0.0; }

[[noreturn]] void sampler_main() {
  platform::set_current_thread_name("Kestrel profiler");
  Counters c;
  std::map<u64, std::string> cache;
  auto label_of = [&cache](u64 ip) -> const std::string& {
    auto it = cache.find(ip);
    if (it == cache.end()) it = cache.emplace(ip, symbolize(ip)).first;
    return it->second;
  };
  std::vector<u32> stack;
  s64 last = steady_ns();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int core = 0; core < 3; ++core) {
      const auto handle = os::core_thread_handle(static_cast<u32>(core));
      os::Thread* running = os::core_running_thread(static_cast<u32>(core));
      u64 ip = 0;
      // A failed sample is counted nowhere, so the percentages refer to successful samples only.
      if (!platform::sample_thread(handle, ip)) continue;
      const u32 function = lookup(ip);
      if (running) {
        os::Thread* now = os::core_running_thread(static_cast<u32>(core));
        if (now && now->name == "Main thread") {
          ++c.main_samples;
          walk_guest_stack(*now, stack);
          if (function) stack.push_back(function);
          // Recursion can list a function several times, and unique needs sorted input. A stack of
          // A, B, A adds one to A and one to B, so no inclusive share exceeds 100%.
          std::sort(stack.begin(), stack.end());
          stack.erase(std::unique(stack.begin(), stack.end()), stack.end());
          for (u32 f : stack) ++c.main_inclusive[f];
        }
      }
      c.add_core_sample(core, running != nullptr, function, function || !running ? std::string() : label_of(ip));
    }
    {
      std::lock_guard lock(g_registry_mutex);
      for (const RegisteredThread& t : g_registered) {
        u64 ip = 0;
        if (!platform::sample_thread(t.handle, ip)) continue;
        ++c.registered_samples[t.name];
        ++c.registered_labels[t.name][label_of(ip)];
      }
    }
    if (steady_ns() - last > 2'000'000'000 && c.total != 0) {
      // Runs even when the log channel is off, because building the report is also what clears the
      // counters for the next period.
      std::string report = c.take_report();
      if (log::enabled("profile")) log::write(1, "profile", report);
      last = steady_ns();
    }
  }
}
}  // namespace

void build_function_index_from(const FunctionEntry* functions) {
  // Uses up the once flag, so a later ensure_index cannot replace this list with the loaded
  // module's table.
  std::call_once(g_index_once, [] {});
  build_index(functions);
}

u32 guest_function_of(u64 host_address) {
  ensure_index();
  return lookup(host_address);
}

// Does not build the index itself: while g_starts is empty the result is 0.
u32 enclosing_guest_function(u32 guest_address) {
  auto it = std::upper_bound(g_starts.begin(), g_starts.end(), guest_address);
  return it == g_starts.begin() ? 0 : *(it - 1);
}

void walk_guest_stack(const os::Thread& thread, std::vector<u32>& out) {
  out.clear();
  u32 sp = thread.context.gpr[1];
  constexpr u64 kBegin = 0x10000000, kEnd = 0x50000000;
  while (sp >= kBegin && u64(sp) + 4 <= kEnd && out.size() < 48) {
    const u32 back = mem::load_be<u32>(mem::host_ptr(sp));
    // Each caller's frame must lie at a higher address, so a corrupt or circular chain ends the
    // walk. The second test keeps the saved lr at back + 4 inside the range.
    if (back <= sp || u64(back) + 8 > kEnd) break;
    const u32 lr = mem::load_be<u32>(mem::host_ptr(back + 4));
    // lr points after the call, so lr - 4 is the call itself. If a function ends with a call at
    // 0x020000FC and the next one starts at 0x02000100, lr is 0x02000100, and without the
    // subtraction the wrong function would be named.
    if (u32 f = enclosing_guest_function(lr - 4)) out.push_back(f);
    sp = back;
  }
}

std::string line_label(const std::string& symbol, const std::string& file, int line) {
  const size_t cut = file.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
  return fmt::format("{} ({}:{})", symbol.substr(0, 60), base, line);
}

std::string symbolize(u64 host_address) {
  const platform::SymbolInfo s = platform::lookup_symbol(host_address, platform::SymbolDetail::name_and_line);
  if (s.name.empty()) return fmt::format("{:X}", host_address);
  if (s.file.empty()) return s.name;
  return line_label(s.name, s.file, s.line);
}

// Each sample lands in exactly one of idle, guest or runtime, which lets take_report compute the
// guest share as total - idle - runtime.
void Counters::add_core_sample(int core, bool running, u32 guest_function, const std::string& label) {
  ++total;
  ++core_samples[core];
  if (!running) {
    ++idle;
    return;
  }
  ++core_busy[core];
  if (guest_function) {
    ++guest[guest_function];
    ++core_labels[core][fmt::format("guest {:08X}", guest_function)];
    return;
  }
  ++runtime_labels[label];
  ++core_labels[core][label.substr(0, 90)];
  ++runtime;
}

// Shares in the first two lists are relative to all core samples, those of the main thread to
// main_samples, and those of each core or registered thread to its own samples.
std::string Counters::take_report() {
  std::string r = fmt::format(
      "CPU samples {} (3 cores): idle {:.0f}%, runtime/HLE {:.0f}%, guest {:.0f}%. Top guest functions:", total,
      pct(idle, total), pct(runtime, total), pct(total - idle - runtime, total));
  auto out = std::back_inserter(r);
  for (const auto& [g, n] : by_count(guest, 12)) fmt::format_to(out, "\n    {:08X} {:5.1f}%", g, pct(n, total));
  r += "\n  Top runtime functions (on the cores):";
  for (const auto& [l, n] : by_count(runtime_labels, 15)) fmt::format_to(out, "\n    {:5.1f}% {}", pct(n, total), l);
  if (main_samples) {
    fmt::format_to(out, "\n  Main thread, inclusive ({} samples):", main_samples);
    for (const auto& [g, n] : by_count(main_inclusive, 40))
      fmt::format_to(out, "\n    {:5.1f}% {:08X}", pct(n, main_samples), g);
  }
  main_inclusive.clear();
  main_samples = 0;
  for (int core = 0; core < 3; ++core) {
    const u32 n = core_samples[core];
    if (n == 0) continue;
    u32 g = 0;
    // Relies on the "guest " prefix that add_core_sample puts before guest addresses; the
    // remaining busy samples are runtime.
    for (const auto& [l, k] : core_labels[core])
      if (l.starts_with("guest ")) g += k;
    fmt::format_to(out, "\n  core {}: busy {:.0f}% (guest {:.0f}%, runtime {:.0f}%)", core, pct(core_busy[core], n),
                   pct(g, n), pct(core_busy[core] - g, n));
    for (const auto& [l, k] : by_count(core_labels[core], 60)) fmt::format_to(out, "\n    {:5.1f}% {}", pct(k, n), l);
    core_labels[core].clear();
    core_samples[core] = core_busy[core] = 0;
  }
  for (const auto& [name, labels] : registered_labels) {
    const u32 n = registered_samples[name];
    fmt::format_to(out, "\n  {} thread ({} samples):", name, n);
    for (const auto& [l, k] : by_count(labels, 15)) fmt::format_to(out, "\n    {:5.1f}% {}", pct(k, n), l);
  }
  guest.clear();
  runtime_labels.clear();
  registered_samples.clear();
  registered_labels.clear();
  total = idle = runtime = 0;
  return r;
}

void start() {
  if (!profiling()) return;
  ensure_index();
  std::thread([] { sampler_main(); }).detach();
}

void register_thread(const char* name) {
  // Comes before the KS_PROFILE test because the thread needs its signal stack whether or not it
  // is sampled.
  platform::install_signal_stack();
  if (!profiling()) return;
  std::lock_guard lock(g_registry_mutex);
  // Stores the handle of the calling thread, so the call must come from the thread to be sampled.
  // Threads registered under the same name share one set of counts.
  g_registered.push_back({name, platform::current_thread_handle()});
}
}  // namespace ks::profiler
