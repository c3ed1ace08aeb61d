/*
 * Thin adapters give library code logging, folder paths and read-only files on top of the
 * runtime's platform layer. A HostFile is made by open_read, passed to the read, seek, tell and
 * size calls, and ended by close_file, which releases both the stream and the record. The
 * KS_LIB_LOG and KS_CACHE_DIR settings are looked up on first use and kept for the life of the
 * process.
 */
#include "host/lib_support.h"

#include <algorithm>

#include "core/guest_memory.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/cpu_info.h"
#include "platform/env.h"
#include "platform/file_handle.h"
#include "platform/utf8_path.h"

namespace lib_bridge {
void log(std::string_view text) { ks::log::info_tagged("lib", "{}", text); }

bool log_enabled() {
  static const bool enabled = ks::platform::has_env("KS_LIB_LOG");
  return enabled;
}

bool log_typed(int type, std::string_view text) {
  if (type != 0 && !log_enabled()) return false;
  log(text);
  return true;
}

void fatal(const char* message) { ks::log::fatal("{}", message ? message : ""); }

const std::filesystem::path& cache_dir() {
  static const std::filesystem::path dir = [] {
    if (auto v = ks::platform::get_env("KS_CACHE_DIR")) return ks::platform::utf8_path(*v);
    return ks::paths().app_data;
  }();
  return dir;
}

std::string to_utf8_slashes(const std::filesystem::path& path) {
  std::string s = ks::platform::path_utf8(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string game_path_utf8(u64) { return to_utf8_slashes(ks::paths().game); }

// The mode is a bit set: 5 contains kOpenRead (4) without kOpenWrite (2) and passes, while 6
// contains both and is refused. The error starts at 1, so every early return reports failure.
HostFile* open_read(const char* utf8_path, s32 mode, s32& error) {
  error = 1;
  if (!utf8_path || !(mode & kOpenRead) || (mode & kOpenWrite)) return nullptr;
  std::FILE* f = ks::platform::open_read_stream(ks::platform::utf8_path(utf8_path));
  if (!f) return nullptr;
  std::optional<u64> size;
  if (ks::platform::stream_seek_end(f)) size = ks::platform::stream_tell(f);
  // Measuring moved the position to the end; without this rewind the first read would return no
  // bytes.
  if (!size || !ks::platform::stream_seek(f, 0)) {
    std::fclose(f);
    return nullptr;
  }
  error = 0;
  return new HostFile{f, *size};
}

void close_file(HostFile* file) {
  if (!file) return;
  std::fclose(file->stream);
  delete file;
}

u32 file_size(const HostFile* file) { return u32(file->size); }

size_t read_file(HostFile* file, void* buffer, u32 length) {
  // A buffer in guest memory may lie over decoded code, whose pages a read() cannot write.
  if (ks::mem::is_guest_pointer(buffer)) ks::mem::open_for_system_write(ks::mem::guest_address_of(buffer), length);
  // With an element size of 1 the result is a byte count, and a short one means end of file or an
  // error.
  return std::fread(buffer, 1, length, file->stream);
}

s32 seek_file(HostFile* file, u64 position) {
  return ks::platform::stream_seek(file->stream, position) ? 0 : -1;
}

u64 tell_file(HostFile* file) {
  // ftell's -1 on failure, as the C library reports it.
  return ks::platform::stream_tell(file->stream).value_or(~u64(0));
}

bool is_regular_file(const char* utf8_path) {
  if (!utf8_path) return false;
  std::error_code ec;
  auto st = std::filesystem::status(ks::platform::utf8_path(utf8_path), ec);
  // Folders and special files (pipes, devices, sockets) are not files to read.
  return !ec && std::filesystem::is_regular_file(st);
}

u64 cpu_timestamp() { return ks::platform::read_tsc(); }
}  // namespace lib_bridge
