#include <windows.h>

#include "platform/file_identity.h"
#include "platform/folder_walk.h"

namespace ks::platform {
namespace {
HANDLE open_attributes(const std::filesystem::path& path) {
  // Backup semantics open folders as well as files; no access beyond the attributes is needed.
  return CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> information(const std::filesystem::path& path) {
  HANDLE h = open_attributes(path);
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

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  HANDLE h = open_attributes(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= out.size()) return std::nullopt;
  out.resize(n);
  return std::filesystem::path(out);
}

std::optional<s64> modification_time(const std::filesystem::path& path) {
  const auto info = information(path);
  if (!info) return std::nullopt;
  return s64(u64(info->ftLastWriteTime.dwHighDateTime) << 32 | u64(info->ftLastWriteTime.dwLowDateTime));
}
}  // namespace ks::platform
