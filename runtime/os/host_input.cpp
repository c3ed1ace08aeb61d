/*
 * Passes controller sampling, rumble and text-entry calls on to three separately atomic function
 * pointers, which set_host_input stores. An unset output function makes its call do nothing.
 */
#include "os/host_input.h"

#include <atomic>

namespace ks::hle {
namespace {
struct HostInputState {
  std::atomic<input::InputSnapshot (*)()> snapshot{nullptr};
  std::atomic<void (*)(bool)> set_rumble{nullptr};
  std::atomic<void (*)(bool)> set_text_entry{nullptr};
};
HostInputState g_input;
}  // namespace

void set_host_input(const HostInput& input) {
  g_input.snapshot.store(input.snapshot);
  g_input.set_rumble.store(input.set_rumble);
  g_input.set_text_entry.store(input.set_text_entry);
}

input::InputSnapshot host_snapshot() {
  // One load serves both test and call, so a concurrent change cannot null the pointer in between.
  if (auto f = g_input.snapshot.load()) return f();
  input::InputSnapshot none;
  none.connected = 0;
  return none;
}

void host_set_rumble(bool on) {
  if (auto f = g_input.set_rumble.load()) f(on);
}

void host_set_text_entry(bool on) {
  if (auto f = g_input.set_text_entry.load()) f(on);
}
}  // namespace ks::hle
