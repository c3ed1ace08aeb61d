/*
 * Answers identity, link and time queries with one stat, lstat or realpath call each, and turns
 * any failure into an empty result without keeping errno.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/file_identity.h"

namespace ks::platform {
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{u64(st.st_dev), u64(st.st_ino)};
}

std::optional<EntryStatus> entry_status(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes a link at the path's end, where stat would describe its target.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return EntryStatus{{u64(st.st_dev), u64(st.st_ino)}, S_ISLNK(st.st_mode), S_ISDIR(st.st_mode)};
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result, which is freed once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

std::optional<s64> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // 2 s and 5 ns give 2000000005.
  return s64(st.st_mtim.tv_sec) * 1000000000 + s64(st.st_mtim.tv_nsec);
}
}  // namespace ks::platform
