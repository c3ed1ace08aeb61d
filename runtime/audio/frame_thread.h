// The "AX IST" guest service thread: one AX frame every 3.0 ms, or every 2.9 ms while an
// output wants more data, paced against the host's steady clock. A backlog of more than
// 100 ms is given up instead of caught up.
#pragma once
#include "base/types.h"

namespace ks::os {
struct Thread;
}

namespace ks::audio {
inline constexpr u64 kFramePeriodNs = 3'000'000;
inline constexpr u64 kFastFramePeriodNs = 2'900'000;
inline constexpr u64 kGiveUpLateNs = 100'000'001;

// The schedule of the frames; the clock is the caller's.
class FramePacer {
 public:
  explicit FramePacer(u64 now) : deadline_(now) {}
  bool due(u64 now) const { return now >= deadline_; }
  // A frame starts at now: a schedule too far behind moves to now; then the next deadline.
  void start_frame(u64 now, bool wants_data) {
    if (now - deadline_ >= kGiveUpLateNs) deadline_ = now;
    deadline_ += wants_data ? kFastFramePeriodNs : kFramePeriodNs;
  }
  u64 deadline() const { return deadline_; }

 private:
  u64 deadline_;
};

extern ks::os::Thread* g_axThread;
// Starts the thread once per process.
void start_ax_thread();
}  // namespace ks::audio
