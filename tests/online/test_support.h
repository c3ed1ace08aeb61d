// Shared by the online tests: message bytes in the wire's order, and waiting for a condition.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace ks::mp_test {
using Bytes = std::vector<u8>;

inline void put_u16(Bytes& b, u16 v) {
  b.push_back(static_cast<u8>(v));
  b.push_back(static_cast<u8>(v >> 8));
}
inline void put_u32(Bytes& b, u32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
inline void put_name(Bytes& b, const std::string& name) {
  for (size_t i = 0; i < 16; ++i) b.push_back(i < name.size() ? static_cast<u8>(name[i]) : 0);
}
// Appends a state block and counts it in the message's block-count byte.
inline void add_block(Bytes& m, u8 type, const Bytes& payload) {
  put_u16(m, 1);
  m.push_back(type);
  put_u16(m, static_cast<u16>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
}

// When the test program started, as near as a header can tell: the watchdog counts its
// time-out from there.
inline const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// Polls until done() holds, for as long as the test program may run: a loaded machine (a
// sanitizer's build beside other work) may need minutes. False once the program's own
// time-out (KS_TEST_TIMEOUT, which ks_test sets from the test's limit) is near, so the assert
// on it fails first and prints its message; without that variable it waits for ever.
template <typename F>
bool eventually(F done) {
  static const std::optional<std::chrono::steady_clock::time_point> deadline =
      []() -> std::optional<std::chrono::steady_clock::time_point> {
    const char* text = std::getenv("KS_TEST_TIMEOUT");
    const long limit = text ? std::strtol(text, nullptr, 10) : 0;
    if (limit <= 0) return std::nullopt;
    // What the failed assert, the fixture's tear-down and the messages need before the
    // watchdog ends the program.
    const long margin = limit >= 20 ? std::max(10L, limit / 10) : limit / 2;
    return kProgramStart + std::chrono::seconds(limit - margin);
  }();
  while (!done()) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
// A Dear ImGui context with its default font and no renderer; draw lists can be inspected
// between NewFrame and EndFrame.
struct BareImGui {
  BareImGui(float width, float height);
  ~BareImGui();
  BareImGui(const BareImGui&) = delete;
  BareImGui& operator=(const BareImGui&) = delete;
  struct ImGuiContext* context;
};
}  // namespace ks::mp_test
