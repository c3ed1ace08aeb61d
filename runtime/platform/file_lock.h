// An exclusive advisory lock on a file, which the system drops when its holder ends however
// it ends, and a small text the holder keeps in the file for the one who takes it next.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace ks::platform {
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      unlock();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { unlock(); }

  // Takes the lock on `path` (created when missing) when nobody holds it; 0 or the error
  // number (the system's), EWOULDBLOCK while another holds it.
  int try_lock(const std::filesystem::path& path);
  bool held() const { return fd_ >= 0; }
  // The file's text as the previous holder left it, and its replacement.
  std::string read() const;
  void write(const std::string& text) const;
  void unlock();

 private:
#ifdef _WIN32
  std::intptr_t fd_ = -1;  // the file's HANDLE
#else
  int fd_ = -1;
#endif
};
}  // namespace ks::platform
