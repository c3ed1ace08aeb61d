#include "platform/file_replace.h"
#include "platform/file_fault.h"
#include "platform/stale_temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ks::platform {
namespace {
int sync_folder_of(const std::filesystem::path& p) {
  auto dir = p.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems refuse fsync on folders; the rename itself has happened.
  return rc == EINVAL ? 0 : rc;
}

int write_all(int fd, const u8* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// Copy for a move across file systems: into a temporary beside the target, then rename.
int copy_then_rename(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (int e = file_fault(FileOp::copy, target)) return e;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  auto temp = target;
  temp += ".xdev_tmp." + std::to_string(::getpid());
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int rc = 0;
  u8 buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) break;
    if ((rc = write_all(out, buf, size_t(n)))) break;
  }
  if (!rc && ::fsync(out) != 0) rc = errno;
  ::close(in);
  if (::close(out) != 0 && !rc) rc = errno;
  if (!rc && ::rename(temp.c_str(), target.c_str()) != 0) rc = errno;
  if (rc) {
    ::unlink(temp.c_str());
    return rc;
  }
  ::unlink(source.c_str());
  return sync_folder_of(target);
}

// `mode` < 0: the usual 0644 less the umask; else exactly those bits, set before any byte is
// written so a private file is never readable by others, not even for a moment.
int write_synced_with_mode(const std::filesystem::path& temp, std::span<const u8> data, int mode) {
  if (int e = file_fault(FileOp::create, temp)) return e;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode < 0 ? 0644 : 0600);
  if (fd < 0) return errno;
  int rc = mode < 0 || ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
  if (!rc) rc = file_fault(FileOp::write, temp);
  if (!rc) rc = write_all(fd, data.data(), data.size());
  if (!rc) rc = file_fault(FileOp::sync, temp);
  if (!rc && ::fsync(fd) != 0) rc = errno;
  if (::close(fd) != 0 && !rc) rc = errno;
  return rc;
}

int replace_with_mode(const std::filesystem::path& target, std::span<const u8> data, int mode) {
  const auto temp = temporary_name(target);
  int rc = write_synced_with_mode(temp, data, mode);
  if (!rc) rc = replace_file(temp, target);
  if (rc) ::unlink(temp.c_str());
  return rc;
}
}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<u64> counter{0};
  auto temp = target;
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  return temp;
}

int write_file_synced(const std::filesystem::path& temp, std::span<const u8> data) {
  return write_synced_with_mode(temp, data, -1);
}

int replace_file_contents(const std::filesystem::path& target, std::span<const u8> data) {
  return replace_with_mode(target, data, -1);
}

int resolve_links(const std::filesystem::path& path, std::filesystem::path& out) {
  std::filesystem::path p = path, from;
  std::vector<std::filesystem::path> seen;
  for (;;) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const std::filesystem::path link = p.lexically_normal();
    // The link that leads back to one met before; 40 is the system's own limit on a chain.
    if (std::find(seen.begin(), seen.end(), link) != seen.end() || seen.size() == 40) {
      out = from;
      return ELOOP;
    }
    seen.push_back(link);
    from = p;
    std::string text(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
    const int e = n < 0 ? errno : size_t(n) >= text.size() ? ENAMETOOLONG : 0;  // or it changed while read
    if (e) {
      out = p;
      return e;
    }
    text.resize(size_t(n));
    const std::filesystem::path next(text);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  out = p;
  return 0;
}

namespace {
// What the user's mode bits or the system say: a file no one may write (the user's read-only
// mark, which an administrator's rights pass over), or one this user may not.
bool read_only(const std::filesystem::path& file, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

// The file or folder that refused a save of `file` with error `rc`.
std::filesystem::path refusing(const std::filesystem::path& file, int rc) {
  if (rc == ENOENT || rc == ENOTDIR) return missing_folder_of(file);
  if (rc == EACCES || rc == EPERM || rc == EROFS) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The folder, unless it lets this user make and remove files (then the file itself refused).
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return folder;
  }
  return file;
}
}  // namespace

int replace_user_file(const std::filesystem::path& target, std::span<const u8> data,
                      std::filesystem::path* refused) {
  std::filesystem::path real;
  const auto refuse = [&](const std::filesystem::path& who, int rc) {
    if (refused) *refused = who;
    return rc;
  };
  if (int rc = resolve_links(target, real)) return refuse(real.empty() ? target : real, rc);
  struct stat st {};
  int mode = -1;
  if (::stat(real.c_str(), &st) == 0) {
    // The rename would pass over the file's own mode; Windows refuses a read-only file too.
    if (read_only(real, st)) return refuse(real, EACCES);
    mode = int(st.st_mode & 07777);
  }
  const int rc = replace_with_mode(real, data, mode);
  return rc ? refuse(refusing(real, rc), rc) : 0;
}

bool detail::temporary_owner_ended(unsigned long pid) {
  if (pid == 0 || pid > 0x7fffffffUL || pid == static_cast<unsigned long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (int e = file_fault(FileOp::rename, target)) return e;
  if (::rename(source.c_str(), target.c_str()) == 0) return sync_folder_of(target);
  if (errno == EXDEV) return copy_then_rename(source, target);
  return errno;
}

int remove_file_synced(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  return sync_folder_of(path);
}

int move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (int e = file_fault(FileOp::rename, target)) return e;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return sync_folder_of(target);
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails the same way on a taken name.
  if (::link(source.c_str(), target.c_str()) != 0) return errno;
  ::unlink(source.c_str());
  return sync_folder_of(target);
}
}  // namespace ks::platform
