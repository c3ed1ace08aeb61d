#include <windows.h>

#include "platform/file_identity.h"

namespace ks::platform {
namespace {
std::optional<BY_HANDLE_FILE_INFORMATION> information(const std::filesystem::path& path) {
  // Backup semantics open folders as well as files; no access beyond the attributes is needed.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return info;
}
}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  const auto info = information(path);
  if (!info) return std::nullopt;
  return FileIdentity{u64(info->dwVolumeSerialNumber), u64(info->nFileIndexHigh) << 32 | u64(info->nFileIndexLow)};
}

std::optional<s64> modification_time(const std::filesystem::path& path) {
  const auto info = information(path);
  if (!info) return std::nullopt;
  return s64(u64(info->ftLastWriteTime.dwHighDateTime) << 32 | u64(info->ftLastWriteTime.dwLowDateTime));
}
}  // namespace ks::platform
