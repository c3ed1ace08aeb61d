#include <windows.h>
#include <winternl.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/folder_handle.h"
#include "platform/nt_open_win32.h"

// Error numbers are the system's (GetLastError), as system_error_message reads them; a lock
// another holds is EWOULDBLOCK as on every system.
namespace ks::platform {
const int kLockFileShared = int(ERROR_TOO_MANY_LINKS);
const int kNoLockFile = int(ERROR_FILE_NOT_FOUND);

namespace {
HANDLE h(std::intptr_t f) { return reinterpret_cast<HANDLE>(f); }

// The lock covers one byte far past any text the file holds: byte-range locks are mandatory
// here, and the text must stay readable by whoever asks who holds the file.
OVERLAPPED lock_range() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x80000000u;
  return at;
}

// Decided on what was opened: the text is written into this file, which must have no other
// name. Then its lock; the file is closed when either fails.
int lock_opened(HANDLE f) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      info.nNumberOfLinks != 1) {
    CloseHandle(f);
    return kLockFileShared;
  }
  OVERLAPPED at = lock_range();
  if (!LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD e = GetLastError();
    CloseHandle(f);
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? EWOULDBLOCK : int(e);
  }
  return 0;
}
}  // namespace

int FileLock::try_lock(const std::filesystem::path& path, bool follow_link) {
  unlock();
  created_ = false;
  // Not inherited: a child must not keep the lock of a runtime that is gone. The system drops
  // the lock when the handle closes, also when the process is killed. DELETE: the holder may
  // remove the file it made.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (f == INVALID_HANDLE_VALUE) return int(GetLastError());
  const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
  if (!follow_link) {
    // Opened as the link itself: nothing is locked or written through it.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(f, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      CloseHandle(f);
      return int(ERROR_CANT_RESOLVE_FILENAME);
    }
  }
  if (const int rc = lock_opened(f); rc != 0) return rc;
  fd_ = reinterpret_cast<std::intptr_t>(f);
  created_ = made;
  return 0;
}

namespace {
constexpr ULONG kOpen = 1, kOpenIf = 3, kNonDirectoryFile = 0x40;  // NtCreateFile's (ntifs.h)

std::optional<FileIdentity> identity_of(HANDLE f) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f, &info)) return std::nullopt;
  return FileIdentity{u64(info.dwVolumeSerialNumber), u64(info.nFileIndexHigh) << 32 | u64(info.nFileIndexLow)};
}
}  // namespace

int FileLock::try_lock_in(const FolderHandle& folder, const std::filesystem::path& name) {
  unlock();
  created_ = false;
  if (!folder.is_open()) return int(ERROR_INVALID_HANDLE);
  // Made new, or opened as it is when there.
  constexpr ACCESS_MASK kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
  int error = 0;
  bool made = false;
  HANDLE f = detail::open_below(h(folder.native()), name, kAccess, kOpenIf, kNonDirectoryFile, error, &made);
  if (f == INVALID_HANDLE_VALUE) return error;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(f, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(f);
    return int(ERROR_CANT_RESOLVE_FILENAME);
  }
  if (const int rc = lock_opened(f); rc != 0) return rc;
  fd_ = reinterpret_cast<std::intptr_t>(f);
  created_ = made;
  return 0;
}

std::optional<FileIdentity> FileLock::identity() const {
  return fd_ < 0 ? std::nullopt : identity_of(h(fd_));
}

// Removed through the handle held, and only while the name reaches it: Wine removes a file by the
// path it was opened by, which may reach another file by now.
void FileLock::unlock_and_remove_in(const FolderHandle& folder, const std::filesystem::path& name) {
  if (fd_ < 0) return;
  int error = 0;
  HANDLE there = folder.is_open()
                     ? detail::open_below(h(folder.native()), name, FILE_READ_ATTRIBUTES, kOpen, kNonDirectoryFile, error)
                     : INVALID_HANDLE_VALUE;
  if (there != INVALID_HANDLE_VALUE) {
    const auto held = identity_of(h(fd_)), named = identity_of(there);
    CloseHandle(there);
    if (held && named && *held == *named) {
      FILE_DISPOSITION_INFO remove{};
      remove.DeleteFile = TRUE;
      SetFileInformationByHandle(h(fd_), FileDispositionInfo, &remove, sizeof remove);
    }
  }
  unlock();
}

void FileLock::unlock_and_remove(const std::filesystem::path&) {
  if (fd_ < 0) return;
  // Removed through the handle held, whatever the path names by now.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  SetFileInformationByHandle(h(fd_), FileDispositionInfo, &remove, sizeof remove);
  unlock();
}

namespace {
// 0 or the read's error, never taken for the file's end (a read at the end fails with
// ERROR_HANDLE_EOF when given its place).
int read_all(HANDLE f, std::string& out) {
  out.clear();
  char buffer[4096];
  unsigned long long at = 0;
  for (;;) {
    OVERLAPPED o{};
    o.Offset = DWORD(at);
    o.OffsetHigh = DWORD(at >> 32);
    DWORD n = 0;
    if (!ReadFile(f, buffer, sizeof buffer, &n, &o)) {
      const DWORD e = GetLastError();
      if (e == ERROR_HANDLE_EOF) return 0;
      out.clear();
      return int(e);
    }
    if (n == 0) return 0;
    out.append(buffer, n);
    at += n;
  }
}
}  // namespace

int probe_lock(const std::filesystem::path& path, std::string& text) {
  text.clear();
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? kNoLockFile : int(e);
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(f, FileAttributeTagInfo, &tag, sizeof tag)) {
    const int rc = int(GetLastError());
    CloseHandle(f);
    return rc;
  }
  if (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(f);
    return kNoLockFile;
  }
  if (const int e = read_all(f, text); e != 0) {
    CloseHandle(f);
    return e;
  }
  // A shared lock is refused while anyone holds the exclusive one.
  OVERLAPPED at = lock_range();
  int rc = 0;
  if (!LockFileEx(f, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD e = GetLastError();
    rc = e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? EWOULDBLOCK : int(e);
  }
  CloseHandle(f);
  return rc;
}

int FileLock::read(std::string& text) const {
  text.clear();
  if (fd_ < 0) return int(ERROR_INVALID_HANDLE);
  return read_all(h(fd_), text);
}

int FileLock::write(const std::string& text) const {
  if (fd_ < 0) return int(ERROR_INVALID_HANDLE);
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h(fd_), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h(fd_))) return int(GetLastError());
  size_t done = 0;
  while (done < text.size()) {
    OVERLAPPED o{};
    o.Offset = DWORD(done);
    DWORD n = 0;
    if (!WriteFile(h(fd_), text.data() + done, DWORD(text.size() - done), &n, &o)) return int(GetLastError());
    if (n == 0) return int(ERROR_WRITE_FAULT);
    done += n;
  }
  return 0;
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  CloseHandle(h(fd_));
  fd_ = -1;
}
}  // namespace ks::platform
