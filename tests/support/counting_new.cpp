#include "support/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The counting operators pair malloc with free; GCC's pairing check cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ks::test {
std::uint64_t allocations_so_far() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace ks::test
