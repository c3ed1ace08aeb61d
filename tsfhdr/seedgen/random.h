// The one random engine of a run (MT19937-64). The run seeds it once from the hash of its
// internal permalink, so one configuration always draws the same sequence. Not thread-safe:
// every draw happens on the run's main thread before the repack starts.
#pragma once
#include <cstdint>
#include <random>
#include <string_view>

void seedRng(const uint64_t& seed);
// A value in [a, b) from exactly one 64-bit output (plain modulo). Seeds from the system's
// random source first when nothing has seeded the engine yet. b must be greater than a.
int randomInRange(const int& a, const int& b);
std::mt19937_64& getRNG();

// 64-bit FNV-1a over the text's bytes: the seed a run derives from its permalink.
uint64_t fnv1a64(const std::string_view& bytes);
