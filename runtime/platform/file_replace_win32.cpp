#include <windows.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_replace.h"
#include "platform/file_fault.h"
#include "platform/stale_temporaries.h"

// Error numbers are the system's (GetLastError), as system_error_message reads them; the one
// the callers compare, a taken name, is EEXIST as on every system.
namespace ks::platform {
namespace {
int last() {
  const DWORD e = GetLastError();
  return e ? int(e) : int(ERROR_GEN_FAILURE);
}

int write_all(HANDLE h, const u8* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? DWORD(1u << 30) : DWORD(size);
    DWORD n = 0;
    if (!WriteFile(h, data, chunk, &n, nullptr)) return last();
    if (n == 0) return int(ERROR_WRITE_FAULT);
    data += n;
    size -= n;
  }
  return 0;
}

}  // namespace

int write_file_synced(const std::filesystem::path& temp, std::span<const u8> data) {
  if (int e = file_fault(FileOp::create, temp)) return e;
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last();
  int rc = file_fault(FileOp::write, temp);
  if (!rc) rc = write_all(h, data.data(), data.size());
  if (!rc) rc = file_fault(FileOp::sync, temp);
  if (!rc && !FlushFileBuffers(h)) rc = last();
  if (!CloseHandle(h) && !rc) rc = last();
  return rc;
}

int replace_file_contents(const std::filesystem::path& target, std::span<const u8> data) {
  static std::atomic<u64> counter{0};
  auto temp = target;
  temp += ".tmp." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
  int rc = write_file_synced(temp, data);
  if (!rc) rc = replace_file(temp, target);
  if (rc) DeleteFileW(temp.c_str());
  return rc;
}

int replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (int e = file_fault(FileOp::rename, target)) return e;
  // One rename, never ReplaceFileW: that moves the target aside under a name of its own and
  // then the source in, so a kill between the two leaves no target, and Wine's leaves an
  // empty "rf*.tmp" beside it whenever the target is open elsewhere.
  // While another process replaces or reads the same target, Windows refuses the rename
  // (access denied, a sharing violation) where a POSIX rename never fails: the rename is
  // tried again for a bounded time.
  const ULONGLONG deadline = GetTickCount64() + 2000;
  for (DWORD pause_ms = 1;; pause_ms = pause_ms < 16 ? pause_ms * 2 : 16) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
      return 0;
    const int e = last();
    const bool busy = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
    if (!busy || GetTickCount64() >= deadline) return e;
    Sleep(pause_ms);
  }
}

int remove_file_synced(const std::filesystem::path& path) {
  // NTFS journals the removal itself; a folder cannot be flushed without administrator rights.
  if (DeleteFileW(path.c_str())) return 0;
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : int(e);
}

int move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (int e = file_fault(FileOp::rename, target)) return e;
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return EEXIST;
  return e ? int(e) : int(ERROR_GEN_FAILURE);
}
bool detail::temporary_owner_ended(unsigned long pid) {
  if (pid == 0 || pid == GetCurrentProcessId()) return false;
  // Kept while a process of that number runs (or cannot be asked).
  if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid))) {
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
  }
  return GetLastError() == ERROR_INVALID_PARAMETER;
}
}  // namespace ks::platform
