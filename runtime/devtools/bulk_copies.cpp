/*
 * Watches block copies made by the guest in two independent ways. With the statistics variable
 * set, calls are tallied by return address and size and reported from within a later call, as no
 * timer runs. Separately, each call's destination range is tested against the watched address, and
 * a hit is logged with a guest backtrace.
 */
#include "devtools/bulk_copies.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/guest_backtrace.h"
#include "core/log.h"
#include "devtools/watch.h"
#include "platform/env.h"

namespace ks::debug {
namespace {
s64 steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::optional<std::string> BulkCopyStats::note(u32 lr, u32 size, s64 now_ns) {
  ++counts_[{lr, size}];
  // Zero means no window has begun, so the first call only sets the start time and cannot report.
  if (last_report_ns_ == 0) last_report_ns_ = now_ns;
  if (now_ns - last_report_ns_ <= 5'000'000'000) return std::nullopt;
  std::vector<std::tuple<u32, u32, u32>> rows;
  rows.reserve(counts_.size());
  for (const auto& [key, calls] : counts_) rows.emplace_back(calls, key.first, key.second);
  // Tuples compare the call count first, so the busiest callers lead and the cut at 25 rows drops
  // the rarest.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  std::string text = "bulk copies in the last 5 s (calls, lr, size):";
  for (size_t i = 0; i < rows.size() && i < 25; ++i)
    fmt::format_to(std::back_inserter(text), "\n  {:7} {:08X} {:X}", std::get<0>(rows[i]), std::get<1>(rows[i]),
                   std::get<2>(rows[i]));
  counts_.clear();
  last_report_ns_ = now_ns;
  return text;
}

std::optional<std::string> bulk_copy_watch_line(const GuestContext& ctx, u32 destination, u32 size,
                                                const char* name, u32 w) {
  if (w == 0) return std::nullopt;
  const u32 end = destination + size;  // wraps like the guest's own arithmetic
  // The end is exclusive: 0x10 bytes at 0x10001000 cover 0x10001000 to 0x1000100F. A size of 0
  // covers nothing.
  if (!(destination <= w && w < end)) return std::nullopt;
  return fmt::format("watch: {} {:08X}+{:X} covers {:08X}, from lr={:08X}\n{}", name, destination, size, w, ctx.lr,
                     guest_backtrace(ctx));
}

void note_bulk_copy(const GuestContext& ctx, u32 destination, u32 size, const char* name) {
  static const bool enabled = platform::has_env("KS_MEMCPY_STATS");
  if (enabled) {
    static std::mutex mutex;
    static BulkCopyStats* stats = new BulkCopyStats;
    std::lock_guard lock(mutex);
    if (auto report = stats->note(ctx.lr, size, steady_ns())) log::write(1, {}, *report);
  }
  const u32 w = watch_address.load(std::memory_order_relaxed);
  if (w == 0) [[likely]]
    return;
  if (auto line = bulk_copy_watch_line(ctx, destination, size, name, w)) log::write(1, {}, *line);
}
}  // namespace ks::debug
