/*
 * Opens a file, checks that it is a regular one and reads it whole through the shared loop. Both
 * overloads of read_whole_file use one template.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/whole_file_loop.h"

namespace ks::platform {
namespace {
template <typename Bytes>
int read_whole(const std::filesystem::path& path, Bytes& bytes) {
  // Cleared before anything can fail; read_to_end fills it only on success.
  bytes.clear();
  // Not blocking, so that a named pipe does not wait for a writer for ever.
  const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f < 0) return errno;
  struct stat st {};
  if (::fstat(f, &st) != 0) {
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(f);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(f);
    return kNotAFile;
  }
  const int rc = detail::read_to_end(size_t(st.st_size), bytes, [f](char* at, size_t room, int& error) -> long long {
    for (;;) {
      const ssize_t n = ::read(f, at, room);
      // A signal that interrupts the read is no failure, so the read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      return n;
    }
  });
  ::close(f);
  return rc;
}
}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& bytes) { return read_whole(path, bytes); }
int read_whole_file(const std::filesystem::path& path, std::vector<u8>& bytes) { return read_whole(path, bytes); }

// Other failures, such as a denied permission, do not count as missing.
bool is_missing_file(int error) { return error == ENOENT; }
}  // namespace ks::platform
