/*
 * Prints one line at a time to stderr, serialising concurrent callers with a function-local mutex.
 */
#include "filetypes/internal/errors.h"

#include <cstdio>
#include <mutex>

namespace FileTypes::detail {
void logLine(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
}
}  // namespace FileTypes::detail
