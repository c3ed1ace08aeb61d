/*
 * Implements file access on Win32 at two levels: raw handles wrapped as FileHandle, and C streams.
 * The handle opens and create_new_stream share one CreateFileW helper that turns failure into
 * kNoFile, while the other streams come from _wfopen. Reading, writing, seeking and truncating all
 * act on the file pointer kept in the handle, so a caller places it with seek_file before the call
 * that depends on it.
 */
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/file_handle.h"
#include "platform/win32_text.h"

namespace ks::platform {
namespace {
HANDLE h(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first test
// it would pass for a folder.
bool is_folder(const std::filesystem::path& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

FileHandle open(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // Others may read, write and rename the file meanwhile, as on Linux.
  HANDLE f = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return f == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(f);
}
}  // namespace

// CreateFileW opens no folder without FILE_FLAG_BACKUP_SEMANTICS, so a folder is never a file.
FileHandle open_existing_file(const std::filesystem::path& path, bool write) {
  return open(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), OPEN_EXISTING);
}

// CREATE_ALWAYS empties a file that already exists; create_new_stream is the one that refuses it.
FileHandle create_file(const std::filesystem::path& path) {
  return open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

void close_file(FileHandle file) {
  if (file != kNoFile) CloseHandle(h(file));
}

// A count below `size` means the file ended. After an error the result is -1 even when earlier
// chunks arrived, and the file pointer has moved past those.
s64 read_file(FileHandle file, void* buffer, size_t size) {
  auto* p = static_cast<u8*>(buffer);
  size_t done = 0;
  while (done < size) {
    // ReadFile counts in 32 bits, so large requests are split: 2.5 GiB goes as 1 GiB, 1 GiB and
    // 0.5 GiB.
    const DWORD chunk = size - done > (1u << 30) ? DWORD(1u << 30) : DWORD(size - done);
    DWORD n = 0;
    if (!ReadFile(h(file), p + done, chunk, &n, nullptr)) return -1;
    if (n == 0) break;
    done += n;
  }
  return s64(done);
}

s64 write_file(FileHandle file, const void* data, size_t size) {
  const auto* p = static_cast<const u8*>(data);
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = size - done > (1u << 30) ? DWORD(1u << 30) : DWORD(size - done);
    DWORD n = 0;
    // A write that succeeds with no progress counts as a failure, or the loop would never end.
    if (!WriteFile(h(file), p + done, chunk, &n, nullptr) || n == 0) return -1;
    done += n;
  }
  return s64(done);
}

bool seek_file(FileHandle file, u64 position) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  return SetFilePointerEx(h(file), to, nullptr, FILE_BEGIN) != 0;
}

std::optional<u64> file_size(FileHandle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h(file), &size)) return std::nullopt;
  return u64(size.QuadPart);
}

// The cut falls at the current file pointer, so seek_file comes first; a pointer past the end
// lengthens the file instead.
bool truncate_at_position(FileHandle file) { return SetEndOfFile(h(file)) != 0; }

std::FILE* open_read_stream(const std::filesystem::path& path) {
  if (is_folder(path)) return nullptr;
  return _wfopen(path.c_str(), L"rb");
}

std::FILE* open_stream(const std::filesystem::path& path, const char* mode) {
  if (!is_portable_stream_mode(mode) || is_folder(path)) return nullptr;
  // Always binary: bytes are never changed on the way.
  std::wstring wmode = to_utf16(mode);
  // "r+" becomes "r+b", while "rb" stays as it is.
  if (wmode.find(L'b') == std::wstring::npos) wmode += L'b';
  return _wfopen(path.c_str(), wmode.c_str());
}

std::FILE* create_new_stream(const std::filesystem::path& path) {
  // CREATE_NEW fails on any existing name, a dangling link's among them.
  const FileHandle file = open(path, GENERIC_WRITE, CREATE_NEW);
  if (file == kNoFile) return nullptr;
  // On success the descriptor owns the handle, so from here on _close releases both and close_file
  // must not be called.
  const int fd = _open_osfhandle(file, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    close_file(file);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

// fflush hands the C buffer to the system and FlushFileBuffers sends it to the disk; in the other
// order the buffered bytes would miss the flush.
bool sync_stream(std::FILE* stream) {
  if (std::fflush(stream) != 0) return false;
  HANDLE f = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return f != INVALID_HANDLE_VALUE && FlushFileBuffers(f) != 0;
}

bool stream_seek(std::FILE* stream, u64 position) { return _fseeki64(stream, static_cast<long long>(position), SEEK_SET) == 0; }

bool stream_seek_end(std::FILE* stream) { return _fseeki64(stream, 0, SEEK_END) == 0; }

std::optional<u64> stream_tell(std::FILE* stream) {
  const long long pos = _ftelli64(stream);
  if (pos < 0) return std::nullopt;
  return u64(pos);
}
}  // namespace ks::platform
