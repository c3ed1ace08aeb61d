#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/file_handle.h"

namespace ks::log {
namespace {
s64 now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct LogState {
  std::mutex mutex;
  bool opened = false;
  std::FILE* file = nullptr;
  std::set<std::string, std::less<>> quiet;
  s64 start_ns = now_ns();
};

// Never destroyed: other threads may log while the process ends.
LogState& state() {
  static LogState* s = new LogState;
  return *s;
}
// Taken during static initialisation, before main runs.
[[maybe_unused]] LogState& g_init = state();

void open_file(LogState& s) {
  s.opened = true;
  s.file = platform::open_stream("kestrel.log", "w");
  if (!s.file) {
    auto base = platform::roaming_app_data_folder();
    if (!base.empty()) {
      auto dir = base / "SFHDRecomp";
      std::error_code ec;
      std::filesystem::create_directory(dir, ec);
      s.file = platform::open_stream(dir / "kestrel.log", "w");
    }
  }
  if (auto quiet = platform::get_env("KS_LOG_QUIET")) {
    std::string_view v = *quiet;
    // Pieces are kept untrimmed; a trailing comma adds nothing.
    size_t pos = 0;
    while (pos < v.size()) {
      size_t comma = v.find(',', pos);
      if (comma == std::string_view::npos) comma = v.size();
      s.quiet.emplace(v.substr(pos, comma - pos));
      pos = comma + 1;
    }
  }
}

// The crash path's wait for the log: tries the lock until timeout_ms have passed. A timed lock
// would be pthread_mutex_clocklock, which clang 14's ThreadSanitizer does not see taken, and
// would then report the unlock as one of an unlocked mutex.
bool lock_within(LogState& s, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!s.mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void write_locked(LogState& s, Level level, std::string_view tag, std::string_view text) {
  if (!s.opened) open_file(s);
  double seconds = double(now_ns() - s.start_ns) / 1'000'000'000.0;
  const char* prefix = level == 2 ? "W " : level == 3 ? "E " : "";
  std::string line = tag.empty() ? fmt::format("[{:9.3f}] {}{}\n", seconds, prefix, text)
                                 : fmt::format("[{:9.3f}] {}[{}] {}\n", seconds, prefix, tag, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Redirected, standard error may be buffered; a kill must not take the line with it.
  std::fflush(stderr);
  if (s.file) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
}
}  // namespace

void write(Level level, std::string_view tag, std::string_view text) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  write_locked(s, level, tag, text);
}

void write_within(Level level, std::string_view tag, std::string_view text, int timeout_ms) {
  LogState& s = state();
  if (lock_within(s, timeout_ms)) {
    write_locked(s, level, tag, text);
    s.mutex.unlock();
    return;
  }
  // The holder may be the faulting thread itself: write without the lock.
  std::string line = fmt::format("{}{}\n", level == 3 ? "E " : level == 2 ? "W " : "", text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Redirected, standard error may be buffered; a kill must not take the line with it.
  std::fflush(stderr);
  if (s.file) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
}

void write_within_unallocated(Level level, std::string_view tag, std::string_view text, int timeout_ms) {
  LogState& s = state();
  const bool locked = lock_within(s, timeout_ms);
  char head[96];
  const double seconds = double(now_ns() - s.start_ns) / 1'000'000'000.0;
  const char* prefix = level == 2 ? "W " : level == 3 ? "E " : "";
  size_t n = tag.empty() ? fmt::format_to_n(head, sizeof head - 1, "[{:9.3f}] {}", seconds, prefix).size
                         : fmt::format_to_n(head, sizeof head - 1, "[{:9.3f}] {}[{}] ", seconds, prefix, tag).size;
  if (n > sizeof head - 1) n = sizeof head - 1;
  const auto put = [](int fd, const char* p, size_t size) {
    while (size > 0) {
      const ssize_t w = ::write(fd, p, size);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      size -= size_t(w);
    }
  };
  // Without the lock the file is still written: its holder may be the faulting thread.
  const int file = s.file ? ::fileno(s.file) : -1;
  if (s.file && locked) std::fflush(s.file);
  for (int fd : {2, file}) {
    if (fd < 0) continue;
    put(fd, head, n);
    put(fd, text.data(), text.size());
    put(fd, "\n", 1);
  }
  if (locked) s.mutex.unlock();
}

bool enabled(std::string_view tag) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.opened) open_file(s);
  return s.quiet.find(tag) == s.quiet.end();
}

void fatal_message(std::string_view text) {
  platform::begin_exit(1);
  write(3, "fatal", text);
  if (!platform::has_env("KS_NO_MSGBOX")) platform::show_error_box("Kestrel", text);
  platform::immediate_exit(1);
}
}  // namespace ks::log
