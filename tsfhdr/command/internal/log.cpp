/*
 * Hands error text to the file-type log and prints console lines whole, under one lock, flushing
 * each at once.
 */
#include "command/internal/log.h"

#include <cstdio>
#include <mutex>

#include "filetypes/internal/errors.h"

namespace session_detail {
void errorLog(const std::string& text) { FileTypes::detail::logLine(text); }
void console(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace session_detail
