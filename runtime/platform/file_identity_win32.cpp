#include <windows.h>

#include "platform/file_identity.h"

namespace ks::platform {
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  // Backup semantics open folders as well as files; no access beyond the attributes is needed.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileIdentity{u64(info.dwVolumeSerialNumber), u64(info.nFileIndexHigh) << 32 | u64(info.nFileIndexLow)};
}
}  // namespace ks::platform
