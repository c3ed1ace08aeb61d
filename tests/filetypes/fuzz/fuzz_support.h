// Shared shape of the reader fuzz targets: load the bytes; when they load, the written file
// must load again and write the same bytes (writing is idempotent on anything loadable).
#pragma once
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "support/fuzz_check.h"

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
