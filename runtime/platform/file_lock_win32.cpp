#include <windows.h>

#include <cerrno>

#include "platform/file_lock.h"

// Error numbers are the system's (GetLastError), as system_error_message reads them; a lock
// another holds is EWOULDBLOCK as on every system.
namespace ks::platform {
namespace {
HANDLE h(std::intptr_t f) { return reinterpret_cast<HANDLE>(f); }
}  // namespace

int FileLock::try_lock(const std::filesystem::path& path) {
  unlock();
  // Not inherited: a child must not keep the lock of a runtime that is gone. The system drops
  // the lock when the handle closes, also when the process is killed.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return int(GetLastError());
  OVERLAPPED at{};
  if (!LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD e = GetLastError();
    CloseHandle(f);
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? EWOULDBLOCK : int(e);
  }
  fd_ = reinterpret_cast<std::intptr_t>(f);
  return 0;
}

std::string FileLock::read() const {
  std::string out;
  if (fd_ < 0) return out;
  char buffer[4096];
  unsigned long long at = 0;
  for (;;) {
    OVERLAPPED o{};
    o.Offset = DWORD(at);
    o.OffsetHigh = DWORD(at >> 32);
    DWORD n = 0;
    if (!ReadFile(h(fd_), buffer, sizeof buffer, &n, &o) || n == 0) break;
    out.append(buffer, n);
    at += n;
  }
  return out;
}

void FileLock::write(const std::string& text) const {
  if (fd_ < 0) return;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h(fd_), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h(fd_))) return;
  size_t done = 0;
  while (done < text.size()) {
    OVERLAPPED o{};
    o.Offset = DWORD(done);
    DWORD n = 0;
    if (!WriteFile(h(fd_), text.data() + done, DWORD(text.size() - done), &n, &o) || n == 0) return;
    done += n;
  }
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  CloseHandle(h(fd_));
  fd_ = -1;
}
}  // namespace ks::platform
