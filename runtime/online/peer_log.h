// Lines that a peer's messages make the runtime write. A hostile server can send thousands of
// messages a second, so at most kPeerLinesPerSecond such lines go out in a second; the rest
// are counted and reported in one line once the second is over.
#pragma once
#include "core/log.h"

namespace ks::mp {
inline constexpr int kPeerLinesPerSecond = 10;

// True when a peer-triggered line may be written at now (seconds); first writes the count of
// the lines held back in the second before, if any.
bool peer_line_allowed(f64 now);
// Writes the count of held-back lines once their second is over; the network thread calls it
// every pass so the count shows even when the flood stops.
void flush_peer_lines(f64 now);

f64 now_seconds();
template <typename... Args>
void peer_info(fmt::format_string<Args...> f, Args&&... args) {
  if (peer_line_allowed(now_seconds())) log::info(f, std::forward<Args>(args)...);
}
template <typename... Args>
void peer_error(fmt::format_string<Args...> f, Args&&... args) {
  if (peer_line_allowed(now_seconds())) log::error(f, std::forward<Args>(args)...);
}
}  // namespace ks::mp
