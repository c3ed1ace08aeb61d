// A stream connection to a local service of the same user (a Unix socket here, a named pipe on
// Windows). Every call blocks until it is done; none raises a signal when the peer has gone.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>

namespace ks::platform {
class LocalSocket {
 public:
  LocalSocket() = default;
  ~LocalSocket() { close(); }
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  // False when nothing listens at the address; an open connection is closed first.
  bool connect(const std::string& address);
  bool is_open() const { return fd_ >= 0; }
  // True only when every byte was written.
  bool write_all(const void* bytes, size_t length);
  // True only when exactly length bytes arrived.
  bool read_exact(void* bytes, size_t length);
  // Bytes that can be read without waiting; -1 when that cannot be told.
  long bytes_waiting() const;
  void close();

 private:
  // The descriptor here, the pipe HANDLE on Windows (whose invalid value is -1 as well).
  std::intptr_t fd_ = -1;
};

// Where the local services of this user put their endpoints: $XDG_RUNTIME_DIR, else $TMPDIR,
// else /tmp; on Windows the named pipes' folder, \\.\pipe.
std::string local_service_folder();
}  // namespace ks::platform
