// An exclusive advisory lock on a file, which the system drops when its holder ends however
// it ends, and a small text the holder keeps in the file for the one who takes it next.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace ks::platform {
class FolderHandle;

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_), created_(other.created_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      unlock();
      fd_ = other.fd_;
      created_ = other.created_;
      other.fd_ = -1;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { unlock(); }

  // Takes the lock on `path` (created when missing) when nobody holds it; 0 or the error
  // number (the system's), EWOULDBLOCK while another holds it. With follow_link false a link
  // (a symbolic link or junction) at `path` is never opened through: an error instead. An
  // existing file that is not a regular file or has another name besides (a hard link, maybe of
  // a file the holder must never write) is refused on the opened handle: kLockFileShared.
  int try_lock(const std::filesystem::path& path, bool follow_link = true);
  // The same for the file `name` of a held folder, made or opened relative to its handle and
  // never through a link, whatever the folder's path names by now.
  int try_lock_in(const FolderHandle& folder, const std::filesystem::path& name);
  // The held file's own identity; nothing when it cannot be queried.
  std::optional<FileIdentity> identity() const;
  bool held() const { return fd_ >= 0; }
  // Whether the last try_lock made the file.
  bool created() const { return created_; }
  // Removes the held file from its folder, then lets the lock go.
  void unlock_and_remove(const std::filesystem::path& path);
  // The same through the folder it was made in: the name is removed only while it is still the
  // held file.
  void unlock_and_remove_in(const FolderHandle& folder, const std::filesystem::path& name);
  // The file's whole text as the previous holder left it, and its replacement: 0 or the error
  // number (the system's; an I/O error for a write that makes no progress). A read that fails
  // leaves `text` empty.
  int read(std::string& text) const;
  int write(const std::string& text) const;
  void unlock();

 private:
#ifdef _WIN32
  std::intptr_t fd_ = -1;  // the file's HANDLE
#else
  int fd_ = -1;
#endif
  bool created_ = false;
};

// try_lock's answer for a file that is not a regular file of one name.
extern const int kLockFileShared;

// Whether someone holds the lock of the existing file `path` (never made, a link never
// followed), with the file's text: 0 when nobody does, EWOULDBLOCK while one does, kNoLockFile
// when no lock can be there (nothing, a link, a folder), or the system's error number (also
// when the text cannot be read whole).
int probe_lock(const std::filesystem::path& path, std::string& text);
extern const int kNoLockFile;
}  // namespace ks::platform
