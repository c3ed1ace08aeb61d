// A stream connection to a local service of the same user (a Unix socket here, a named pipe on
// Windows). Every call blocks until it is done; none raises a signal when the peer has gone.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <mutex>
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
  bool is_open() const { return fd_.load() >= 0; }
  // True only when every byte was written.
  bool write_all(const void* bytes, size_t length);
  // True only when exactly length bytes arrived.
  bool read_exact(void* bytes, size_t length);
  // Bytes that can be read without waiting; -1 when that cannot be told.
  long bytes_waiting() const;
  void close();
  // From another thread: ends a blocked read or write of the owner, and refuses connections
  // until clear_interrupt(). Never closes the descriptor, so it cannot hit a reused one.
  void interrupt();
  void clear_interrupt();

 private:
  // Written only by the owner's connect and close; interrupt reads it under `mutex_`. The
  // descriptor here, the pipe HANDLE on Windows (whose invalid value is -1 as well).
  std::atomic<std::intptr_t> fd_{-1};
  std::mutex mutex_;
  bool interrupted_ = false;
};

// Where the local services of this user put their endpoints: $XDG_RUNTIME_DIR, else $TMPDIR,
// else /tmp; on Windows the named pipes' folder, \\.\pipe.
std::string local_service_folder();
}  // namespace ks::platform
