/*
 * Wraps POSIX descriptors and C streams, turning failures into kNoFile, null, -1, false or an
 * empty optional. The openers for existing paths test for a folder after opening, on the
 * descriptor itself. The position belongs to the open file, so seeks, transfers and truncation on
 * one handle build on each other.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ks::platform {
namespace {
bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

FileHandle open_existing_file(const std::filesystem::path& path, bool write) {
  int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  // A read-only open succeeds on a folder, so success alone does not prove a file.
  if (is_folder(fd)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle create_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kNoFile : fd;
}

void close_file(FileHandle file) {
  if (file >= 0) ::close(file);
}

s64 read_file(FileHandle file, void* buffer, size_t size) {
  auto* p = static_cast<u8*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file, p + done, size - done);
    // A signal that arrives before any byte moved is retried; any other error returns -1 and drops
    // the count, though the position has already advanced past the earlier chunks.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return s64(done);
}

s64 write_file(FileHandle file, const void* data, size_t size) {
  const auto* p = static_cast<const u8*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    done += size_t(n);
  }
  return s64(done);
}

bool seek_file(FileHandle file, u64 position) {
  return ::lseek(file, off_t(position), SEEK_SET) != off_t(-1);
}

std::optional<u64> file_size(FileHandle file) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return std::nullopt;
  return u64(st.st_size);
}

bool truncate_at_position(FileHandle file) {
  // After a seek to 100 in a 40-byte file, this extends it to 100 with zero bytes; the position
  // itself stays put.
  off_t pos = ::lseek(file, 0, SEEK_CUR);
  return pos != off_t(-1) && ::ftruncate(file, pos) == 0;
}

std::FILE* open_read_stream(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f && is_folder(::fileno(f))) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

std::FILE* open_stream(const std::filesystem::path& path, const char* mode) {
  if (!is_portable_stream_mode(mode)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f && is_folder(::fileno(f))) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

std::FILE* create_new_stream(const std::filesystem::path& path) {
  // O_EXCL makes the existence test and the creation one step, so two callers cannot both succeed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  // The stream owns the descriptor only once fdopen succeeds.
  if (!f) ::close(fd);
  return f;
}

bool sync_stream(std::FILE* stream) {
  // The flush comes first because fsync covers only data already handed to the kernel.
  return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
}

bool stream_seek(std::FILE* stream, u64 position) {
  return ::fseeko(stream, off_t(position), SEEK_SET) == 0;
}

bool stream_seek_end(std::FILE* stream) { return ::fseeko(stream, 0, SEEK_END) == 0; }

std::optional<u64> stream_tell(std::FILE* stream) {
  off_t pos = ::ftello(stream);
  if (pos < 0) return std::nullopt;
  return u64(pos);
}
}  // namespace ks::platform
