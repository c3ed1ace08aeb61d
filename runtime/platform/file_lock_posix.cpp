/*
 * Keeps an flock on an open descriptor and the holder's text in the same file. Taking the lock
 * runs in a fixed order: create or open, check the opened file, lock it, and only then store the
 * descriptor in fd_, so a set fd_ means the lock was obtained. Reading, writing and removing need
 * that descriptor, and closing it releases the lock. probe_lock works apart from any FileLock, on
 * a read-only descriptor of its own.
 */
#include "platform/file_lock.h"

#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ks::platform {
const int kLockFileShared = EMLINK;
const int kNoLockFile = ENOENT;

namespace {
// 0 or the read's error, never taken for the file's end.
int read_all(int fd, std::string& out) {
  out.clear();
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    // pread takes its own offset, so the text is read from the start wherever the descriptor's
    // position is.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      out.clear();
      return e;
    }
    if (n == 0) return 0;
    out.append(buffer, size_t(n));
    at += n;
  }
}
}  // namespace

// A lock already held is given up first, even if the new attempt then fails.
int FileLock::try_lock(const std::filesystem::path& path, bool follow_link) {
  unlock();
  created_ = false;
  // Close-on-exec: a child must not keep the lock of a runtime that is gone.
  const int flags = O_RDWR | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  // Made here or opened as it is, so that the holder knows which.
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    // No O_CREAT here: a file removed since the first open, or a followed link to nothing, ends in
    // ENOENT.
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) return errno;
  // Decided on what was opened, not on the name: the text is written into this file.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    created_ = false;
    return kLockFileShared;
  }
  // flock belongs to the open file, not the process, so a second FileLock in this process is
  // refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    created_ = false;
    return e;
  }
  fd_ = fd;
  return 0;
}

int FileLock::try_lock_in(const FolderHandle& folder, const std::filesystem::path& name) {
  unlock();
  created_ = false;
  if (!folder.is_open()) return EBADF;
  const int dir = int(folder.native());
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL, 0644);
  bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return kLockFileShared;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  created_ = made;
  return 0;
}

std::optional<FileIdentity> FileLock::identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return FileIdentity{u64(st.st_dev), u64(st.st_ino)};
}

void FileLock::unlock_and_remove_in(const FolderHandle& folder, const std::filesystem::path& name) {
  if (fd_ < 0) return;
  struct stat held {}, there {};
  // Device and inode must both match, so a file that has since taken over the name is left alone.
  if (folder.is_open() && ::fstat(fd_, &held) == 0 &&
      ::fstatat(int(folder.native()), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == there.st_dev && held.st_ino == there.st_ino)
    ::unlinkat(int(folder.native()), name.c_str(), 0);
  unlock();
}

// The name goes while the lock is still held; unlinking after the release could delete a file that
// a new holder had just locked.
void FileLock::unlock_and_remove(const std::filesystem::path& path) {
  if (fd_ < 0) return;
  ::unlink(path.c_str());
  unlock();
}

int probe_lock(const std::filesystem::path& path, std::string& text) {
  text.clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
  // regular-file test then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? kNoLockFile : errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int rc = errno;
    ::close(fd);
    return rc;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoLockFile;
  }
  // Read before the lock is tested, so the caller has the holder's text along with EWOULDBLOCK.
  if (const int e = read_all(fd, text); e != 0) {
    ::close(fd);
    return e;
  }
  // A shared lock is refused while anyone holds the exclusive one.
  const int rc = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int FileLock::read(std::string& text) const {
  text.clear();
  if (fd_ < 0) return EBADF;
  return read_all(fd_, text);
}

int FileLock::write(const std::string& text) const {
  if (fd_ < 0) return EBADF;
  // Without the cut, writing "12" over "4096" would leave "1296". A later failure leaves the file
  // empty or partly written.
  if (::ftruncate(fd_, 0) != 0) return errno;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

// Does nothing when no lock is held, so repeated calls are harmless; created_ keeps its value.
void FileLock::unlock() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}
}  // namespace ks::platform
