// Counts the program's calls of the global operator new, for benchmarks that report their
// allocations; linking counting_new.cpp into a program replaces the operators.
#pragma once
#include <cstdint>

namespace ks::test {
std::uint64_t allocations_so_far();
}  // namespace ks::test
