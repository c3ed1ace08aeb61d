// Services the graphics, shader and audio library code expects from its host: a "lib" log
// category (optional lines only with KS_LIB_LOG), one fatal call, the cache folder, the game
// folder as UTF-8 text, minimal read-only files and the time-stamp counter.
#pragma once
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "base/types.h"

namespace lib_bridge {
// One info line under the tag "lib", unless KS_LOG_QUIET silences that tag.
void log(std::string_view text);
// True when KS_LIB_LOG is set (any value); read once.
bool log_enabled();

// Type 0 lines are always written; any other type only with KS_LIB_LOG. True when written
// (or dropped only because the tag is quiet).
template <typename... Args>
bool log_formatted(int type, fmt::format_string<Args...> format, Args&&... args) {
  if (type != 0 && !log_enabled()) return false;
  fmt::basic_memory_buffer<char, 500> buffer;
  fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
  log(std::string_view(buffer.data(), buffer.size()));
  return true;
}
bool log_typed(int type, std::string_view text);

// Ends the process through the runtime's fatal path; "lib_assert failed" for internal checks.
[[noreturn]] void fatal(const char* message);

// KS_CACHE_DIR, or the application-data folder; fixed on the first call.
const std::filesystem::path& cache_dir();
std::string to_utf8_slashes(const std::filesystem::path& path);
// The game folder (possibly a randomized copy); the title is not needed.
std::string game_path_utf8(u64 title_id);

struct HostFile {
  std::FILE* stream;
  u64 size;  // measured once at open
};
inline constexpr s32 kOpenRead = 4;
inline constexpr s32 kOpenWrite = 2;
// Only read-only opens are served (callers pass 5); error is 0 on success, 1 otherwise.
HostFile* open_read(const char* utf8_path, s32 mode, s32& error);
void close_file(HostFile* file);
u32 file_size(const HostFile* file);
size_t read_file(HostFile* file, void* buffer, u32 length);
s32 seek_file(HostFile* file, u64 position);
u64 tell_file(HostFile* file);
bool is_regular_file(const char* utf8_path);

u64 cpu_timestamp();
}  // namespace lib_bridge

// The internal consistency check of the graphics and audio library code: a failure ends the
// process through the fatal path with "lib_assert failed".
inline void lib_assert(bool holds) {
  if (!holds) [[unlikely]]
    lib_bridge::fatal("lib_assert failed");
}
