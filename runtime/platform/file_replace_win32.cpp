#include <windows.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_replace.h"
#include "platform/file_fault.h"
#include "platform/nt_open_win32.h"
#include "platform/stale_temporaries.h"

// Error numbers are the system's (GetLastError), as system_error_message reads them; the one
// the callers compare, a taken name, is EEXIST as on every system.
namespace ks::platform {
namespace {
int last() {
  const DWORD e = GetLastError();
  return e ? int(e) : int(ERROR_GEN_FAILURE);
}

// The attributes a user's file keeps across a save; read-only is not among them, as no save
// replaces a read-only file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// `attributes` 0: a plain new file; else set on the temporary file before it is moved in.
// `at_create`, when given, tells whether the file could not be made at all.
int write_synced_with_attributes(const std::filesystem::path& temp, std::span<const u8> data, DWORD attributes,
                                 bool* at_create = nullptr) {
  if (at_create) *at_create = true;
  if (int e = file_fault(FileOp::create, temp)) return e;
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last();
  if (at_create) *at_create = false;
  int rc = file_fault(FileOp::write, temp);
  if (!rc) rc = detail::write_all(h, data.data(), data.size());
  if (!rc) rc = file_fault(FileOp::sync, temp);
  if (!rc && !FlushFileBuffers(h)) rc = last();
  if (!CloseHandle(h) && !rc) rc = last();
  if (!rc && attributes && !SetFileAttributesW(temp.c_str(), attributes)) rc = last();
  return rc;
}

// `at_create`, when given, tells whether the failure was the temporary file's creation.
int replace_with_attributes(const std::filesystem::path& target, std::span<const u8> data, DWORD attributes,
                            bool* at_create = nullptr) {
  const auto temp = temporary_name(target);
  bool not_made = false;
  int rc = write_synced_with_attributes(temp, data, attributes, &not_made);
  if (at_create) *at_create = rc != 0 && not_made;
  if (!rc) rc = replace_file(temp, target);
  if (rc) {
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temp.c_str());
  }
  return rc;
}
}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<u64> counter{0};
  auto temp = target;
  temp += ".tmp." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
  return temp;
}

int write_file_synced(const std::filesystem::path& temp, std::span<const u8> data) {
  return write_synced_with_attributes(temp, data, 0);
}

int replace_file_contents(const std::filesystem::path& target, std::span<const u8> data) {
  return replace_with_attributes(target, data, 0);
}

int resolve_links(const std::filesystem::path& path, std::filesystem::path& out) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    out = path;
    return 0;
  }
  // Opening follows the whole chain of links; the handle then names the file at its end.
  out = path;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last();
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const int rc = n == 0 || n >= name.size() ? last() : 0;
  CloseHandle(h);
  if (rc) return rc;
  name.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\..." back to the names every call takes.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) name = L"\\\\" + name.substr(8);
  else if (name.rfind(L"\\\\?\\", 0) == 0) name = name.substr(4);
  out = std::filesystem::path(name);  // native text
  return 0;
}

namespace {
// The file or folder that refused a save of `file` with error `rc`: a missing folder, the
// folder when the temporary file beside the file could not be made, else the file.
std::filesystem::path refusing(const std::filesystem::path& file, int rc, bool at_create) {
  const DWORD e = DWORD(rc);
  if (e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY) return missing_folder_of(file);
  if (at_create && (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT))
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  return file;
}
}  // namespace

int replace_user_file(const std::filesystem::path& target, std::span<const u8> data,
                      std::filesystem::path* refused) {
  const auto refuse = [&](const std::filesystem::path& who, int rc) {
    if (refused) *refused = who;
    return rc;
  };
  std::filesystem::path real;
  if (int rc = resolve_links(target, real)) return refuse(target, rc);
  const DWORD attributes = GetFileAttributesW(real.c_str());
  // Refused at once: the rename would be refused too, but only after its wait for a busy file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return refuse(real, int(ERROR_ACCESS_DENIED));
  const DWORD kept = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kKeptAttributes;
  bool at_create = false;
  const int rc = replace_with_attributes(real, data, kept, &at_create);
  return rc ? refuse(refusing(real, rc, at_create), rc) : 0;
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
namespace detail {
int write_all(HANDLE h, const void* data, size_t size) {
  const auto* bytes = static_cast<const u8*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? DWORD(1u << 30) : DWORD(size);
    DWORD n = 0;
    if (!WriteFile(h, bytes, chunk, &n, nullptr)) return last();
    if (n == 0) return int(ERROR_WRITE_FAULT);
    bytes += n;
    size -= n;
  }
  return 0;
}
}  // namespace detail
}  // namespace ks::platform
