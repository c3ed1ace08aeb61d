// Switches to a fiber and back a few times; linked with -flto by fiber_lto_test.sh, with the
// switch's object alone (the stack guard's registry is not part of the check).
#include <cstddef>
#include <cstdio>

#include "platform/fiber.h"

namespace ks::platform {
void register_stack_guard(const void*, size_t) {}
void unregister_stack_guard(const void*) {}
}  // namespace ks::platform

namespace {
struct Pair {
  ks::platform::Fiber* main = nullptr;
  ks::platform::Fiber* self = nullptr;
  int rounds = 0;
};

void body(void* p) {
  auto* pair = static_cast<Pair*>(p);
  for (;;) {
    ++pair->rounds;
    ks::platform::switch_fiber(pair->self, pair->main);
  }
}
}  // namespace

int main() {
  Pair pair;
  pair.main = ks::platform::convert_thread_to_fiber();
  pair.self = ks::platform::create_fiber(64 * 1024, 256 * 1024, body, &pair);
  if (!pair.self) return 2;
  for (int i = 0; i < 3; ++i) ks::platform::switch_fiber(pair.main, pair.self);
  ks::platform::delete_fiber(pair.self);
  ks::platform::delete_fiber(pair.main);
  if (pair.rounds != 3) {
    std::fprintf(stderr, "the fiber ran %d times, not 3\n", pair.rounds);
    return 1;
  }
  return 0;
}
