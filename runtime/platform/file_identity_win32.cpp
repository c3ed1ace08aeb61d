/*
 * Answers the same queries through short-lived handles opened for attributes only. Identity and
 * modification time come from one shared query that follows links, while entry_status opens the
 * entry itself and also reads its reparse tag. Each handle is closed before its results are
 * judged, so the early returns after that leak nothing.
 */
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

// Links are followed, because open_attributes does not ask for the reparse point itself.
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
  // The two 32-bit halves form one index: high 1 and low 2 give 0x100000002. The shift binds
  // tighter than the `|`.
  return FileIdentity{u64(info->dwVolumeSerialNumber), u64(info->nFileIndexHigh) << 32 | u64(info->nFileIndexLow)};
}

std::optional<EntryStatus> entry_status(const std::filesystem::path& path) {
  // The entry itself: a link or junction is opened, not what it reaches.
  HANDLE h = CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Both queries must succeed: the first gives identity and folder bit, the second the reparse tag
  // that tells links from other reparse points.
  const bool ok = GetFileInformationByHandle(h, &info) != 0 &&
                  GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  // Symbolic links and junctions (volume mount points among them); other reparse points
  // (placeholders, deduplicated files) are the files or folders they stand for.
  const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  return EntryStatus{{u64(info.dwVolumeSerialNumber), u64(info.nFileIndexHigh) << 32 | u64(info.nFileIndexLow)}, link,
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  HANDLE h = open_attributes(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // On success the result is the length without the terminator, so it is below the buffer size;
  // when the buffer is too small it is the size needed, terminator included. A path of 300
  // characters first gives 301, the buffer grows to 302, and the second call gives 300.
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  // Zero is a failed call; a count still too large means the path grew between the two calls.
  if (n == 0 || n >= out.size()) return std::nullopt;
  out.resize(n);
  return std::filesystem::path(out);  // native text
}

std::optional<s64> modification_time(const std::filesystem::path& path) {
  const auto info = information(path);
  if (!info) return std::nullopt;
  // FILETIME counts 100-nanosecond ticks from 1601, not from the POSIX epoch, so these values
  // compare only with one another.
  return s64(u64(info->ftLastWriteTime.dwHighDateTime) << 32 | u64(info->ftLastWriteTime.dwLowDateTime));
}
}  // namespace ks::platform
