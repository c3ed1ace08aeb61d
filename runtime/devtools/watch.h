// The memory write watch: the host page of one guest word faults on its next access; the
// faulting instruction runs once single-stepped, then the word is compared and the page
// guarded again. Writes into the word are reported with the guest thread and call stack.
#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "base/types.h"

namespace ks::debug {
struct WatchRequest {
  u32 address = 0;
  u32 offset = 0;
  bool indirect = false;
};

// The watched word's guest address; 0 until the watch is armed.
extern std::atomic<u32> watch_address;

// "[*]address[+offset]", both hexadecimal; nothing when the address text holds no number.
std::optional<WatchRequest> parse_watch(const char* text);
// Parses, registers the fault filter and starts the arming thread.
void start_watch(const char* text);
// Body of the arming thread: waits for KS_WATCH_FRAME and, when indirect, for the pointer.
void arm_watch(WatchRequest request);
// True once the word's page is guarded, so the next write to it is reported.
bool watch_armed();
}  // namespace ks::debug
