#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace ks::platform {
int FileLock::try_lock(const std::filesystem::path& path) {
  unlock();
  // Close-on-exec: a child must not keep the lock of a runtime that is gone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

std::string FileLock::read() const {
  std::string out;
  if (fd_ < 0) return out;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, size_t(n));
    at += n;
  }
  return out;
}

void FileLock::write(const std::string& text) const {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}
}  // namespace ks::platform
