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
#include "support/eventually.h"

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

// Polls until done() holds, for as long as the test program may run (see support/eventually.h).
template <typename F>
bool eventually(F done) {
  return ks::test::eventually(done);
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
