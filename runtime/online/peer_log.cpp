#include "online/peer_log.h"

#include <limits>
#include <mutex>

namespace ks::mp {
namespace {
struct PeerLines {
  std::mutex mutex;
  f64 window_start = -std::numeric_limits<f64>::infinity();
  int written = 0;
  u64 held_back = 0;
};
PeerLines& lines() {
  static PeerLines l;
  return l;
}

// With the mutex held.
void report_and_restart(PeerLines& l, f64 now) {
  if (l.held_back != 0)
    log::info("mp: {} more line(s) from peers' messages were not logged in the last second", l.held_back);
  l.window_start = now;
  l.written = 0;
  l.held_back = 0;
}
}  // namespace

bool peer_line_allowed(f64 now) {
  PeerLines& l = lines();
  std::lock_guard lock(l.mutex);
  // A test clock may go back in time; that starts a new second too.
  if (now < l.window_start || now - l.window_start >= 1.0) report_and_restart(l, now);
  if (l.written < kPeerLinesPerSecond) {
    ++l.written;
    return true;
  }
  ++l.held_back;
  return false;
}

void flush_peer_lines(f64 now) {
  PeerLines& l = lines();
  std::lock_guard lock(l.mutex);
  if (l.held_back != 0 && (now < l.window_start || now - l.window_start >= 1.0)) report_and_restart(l, now);
}
}  // namespace ks::mp
