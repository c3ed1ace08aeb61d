#include "platform/local_socket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ks::platform {
bool LocalSocket::connect(const std::string& address) {
  close();
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (address.empty() || address.size() >= sizeof(sa.sun_path)) return false;
  std::memcpy(sa.sun_path, address.data(), address.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(mutex_);
  if (interrupted_) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool LocalSocket::write_all(const void* bytes, size_t length) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    // A peer that has gone is a failed write, not a SIGPIPE that ends the process.
    const ssize_t n = ::send(fd_, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool LocalSocket::read_exact(void* bytes, size_t length) {
  if (fd_ < 0) return false;
  char* p = static_cast<char*>(bytes);
  while (length > 0) {
    const ssize_t n = ::recv(fd_, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

long LocalSocket::bytes_waiting() const {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

void LocalSocket::close() {
  std::lock_guard lock(mutex_);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void LocalSocket::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  if (const int fd = fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void LocalSocket::clear_interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

std::string local_service_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}
}  // namespace ks::platform
