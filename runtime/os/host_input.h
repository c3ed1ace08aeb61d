// The host controller as the console's controller and keyboard libraries see it. The shell's
// input module owns the real state; start-up hands its three functions over here, so this
// library needs nothing of the shell. Until then no controller is connected.
#pragma once
#include "base/input_snapshot.h"

namespace ks::hle {
struct HostInput {
  input::InputSnapshot (*snapshot)() = nullptr;  // the latest sample, taken under the input mutex
  void (*set_rumble)(bool on) = nullptr;
  void (*set_text_entry)(bool on) = nullptr;  // keyboard bindings pause while on
};
void set_host_input(const HostInput& input);

input::InputSnapshot host_snapshot();
void host_set_rumble(bool on);
void host_set_text_entry(bool on);
}  // namespace ks::hle
