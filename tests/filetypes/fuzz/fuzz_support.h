// Shared shape of the reader fuzz targets: load the bytes; when they load, the written file
// must load again and write the same bytes (writing is idempotent on anything loadable).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

// Says which check failed before the abort, so a short run's log names the cause.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

template <typename File>
void checkIdempotent(const uint8_t* data, size_t size) {
  File first;
  std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (int(first.load(in)) != 0) return;
  std::stringstream once;
  if (int(first.write(once)) != 0) return;
  File second;
  std::stringstream again(once.str());
  FUZZ_CHECK(int(second.load(again)) == 0);
  std::stringstream twice;
  FUZZ_CHECK(int(second.write(twice)) == 0);
  FUZZ_CHECK(twice.str() == once.str());
}
