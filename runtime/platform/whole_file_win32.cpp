#include <windows.h>

#include "platform/whole_file.h"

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
  if (GetFileType(f) != FILE_TYPE_DISK) {
    CloseHandle(f);
    return kNotAFile;
  }
  if (!GetFileInformationByHandle(f, &info)) {
    const int e = int(GetLastError());
    CloseHandle(f);
    return e;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(f);
    return kNotAFile;
  }
  const size_t size = size_t((u64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  Bytes read;
  // One byte past the size, so that a file that grew is seen without a second pass.
  read.resize(size > 0 ? size + 1 : 1 << 16);
  size_t done = 0;
  int rc = 0;
  for (;;) {
    if (done == read.size()) read.resize(read.size() * 2);
    const size_t left = read.size() - done;
    DWORD n = 0;
    if (!ReadFile(f, reinterpret_cast<char*>(read.data()) + done, left > (1u << 30) ? DWORD(1u << 30) : DWORD(left),
                  &n, nullptr)) {
      rc = int(GetLastError());
      break;
    }
    if (n == 0) break;
    done += n;
  }
  CloseHandle(f);
  if (rc != 0) return rc;
  if (size > 0 && done != size) return kNotWhole;
  read.resize(done);
  bytes = std::move(read);
  return 0;
}
}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& bytes) { return read_whole(path, bytes); }
int read_whole_file(const std::filesystem::path& path, std::vector<u8>& bytes) { return read_whole(path, bytes); }

bool is_missing_file(int error) { return error == int(ERROR_FILE_NOT_FOUND) || error == int(ERROR_PATH_NOT_FOUND); }
}  // namespace ks::platform
