/*
 * Opens a file, turns away what is not a disk file and reads the rest whole through the shared
 * loop. The handle is closed on each path out once it is open, and system errors come back as
 * positive numbers.
 */
#include <windows.h>

#include "platform/whole_file.h"
#include "platform/whole_file_loop.h"

namespace ks::platform {
namespace {
template <typename Bytes>
int read_whole(const std::filesystem::path& path, Bytes& bytes) {
  bytes.clear();
  // Backup semantics open a folder too, so that it is told apart from a file that cannot be read.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return int(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes and devices are turned away before they are asked for file information.
  if (GetFileType(f) != FILE_TYPE_DISK) {
    CloseHandle(f);
    return kNotAFile;
  }
  if (!GetFileInformationByHandle(f, &info)) {
    // Saved first, because CloseHandle may change the last error.
    const int e = int(GetLastError());
    CloseHandle(f);
    return e;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(f);
    return kNotAFile;
  }
  // A high part of 1 and a low part of 0 make 4294967296 bytes.
  const size_t size = size_t((u64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const int rc = detail::read_to_end(size, bytes, [f](char* at, size_t room, int& error) -> long long {
    DWORD n = 0;
    // ReadFile counts in 32 bits, so a room of 4294967297 would be cast to 1; the cap of 1 GiB
    // prevents that, and read_to_end asks again for the rest.
    if (!ReadFile(f, at, room > (1u << 30) ? DWORD(1u << 30) : DWORD(room), &n, nullptr)) {
      error = int(GetLastError());
      return -1;
    }
    return n;
  });
  CloseHandle(f);
  return rc;
}
}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& bytes) { return read_whole(path, bytes); }
int read_whole_file(const std::filesystem::path& path, std::vector<u8>& bytes) { return read_whole(path, bytes); }

// Windows has a separate code for a missing folder on the way to the file.
bool is_missing_file(int error) { return error == int(ERROR_FILE_NOT_FOUND) || error == int(ERROR_PATH_NOT_FOUND); }
}  // namespace ks::platform
