// A failed check in a fuzz target: report and abort, so libFuzzer keeps the input.
#pragma once
#include <cstdio>
#include <cstdlib>

#define MODS_FUZZ_CHECK(cond)                                                 \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)
