/*
 * Works on folders and files through open descriptors, so each name below a folder is looked up
 * from the descriptor and not from a path that may have changed. Names are first checked to be a
 * single component, then passed to the *at calls with links not followed. Results are 0 or a
 * positive errno; only the helper that opens subfolders returns errors negated, beside its
 * descriptors. New content goes either straight into an exclusively created file, or under a
 * temporary name that is then renamed. The one state shared across handles is the flag that
 * openat2 cannot be used.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/file_fault.h"
#include "platform/file_replace.h"
#include "platform/whole_file.h"

namespace ks::platform {
const int kHeldLinkRefused = ELOOP;
const int kHeldEntryRefused = EPERM;

namespace {
int fd(std::intptr_t h) { return int(h); }

// A slash or ".." would let an *at call leave the folder, and an absolute name would ignore the
// descriptor altogether.
bool plain_name(const std::filesystem::path& name) {
  const std::string& n = name.native();
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// `st` must come from fstat or a no-follow fstatat; a stat that follows links would never show
// one.
HeldEntry held(const struct stat& st) {
  HeldEntry e;
  e.identity = {u64(st.st_dev), u64(st.st_ino)};
  e.link = S_ISLNK(st.st_mode);
  e.folder = S_ISDIR(st.st_mode);
  e.file = S_ISREG(st.st_mode);
  e.size = u64(st.st_size);
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  e.time = s64(st.st_mtim.tv_sec) * 1000000000 + s64(st.st_mtim.tv_nsec);
  e.names = u32(st.st_nlink);
  return e;
}

// openat2 may be missing (an older kernel) or refused by a sandbox; then each name is opened
// with O_NOFOLLOW and its device compared with its folder's.
std::atomic<bool> g_no_openat2{false};

// Returns a descriptor (0 or more) or a negated errno. A link, a mount or a non-folder comes out
// as -ELOOP, which open_child turns into kHeldLinkRefused.
int open_folder_below(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (!g_no_openat2.load()) {
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long r = ::syscall(SYS_openat2, parent, name, &how, sizeof how);
    if (r >= 0) return int(r);
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
      return errno == EXDEV || errno == ENOTDIR || errno == ELOOP ? -ELOOP : -errno;
    // Set for the whole process, so later calls go straight to openat.
    g_no_openat2 = true;
  }
  const int child = ::openat(parent, name, kFlags);
  // With O_DIRECTORY and O_NOFOLLOW together, Linux answers ENOTDIR for a link as well as for a
  // file.
  if (child < 0) return errno == ENOTDIR ? -ELOOP : -errno;
  struct stat up {}, st {};
  // A different device means something is mounted at the name; a failed fstat is refused the same
  // way.
  if (::fstat(parent, &up) != 0 || ::fstat(child, &st) != 0 || up.st_dev != st.st_dev) {
    ::close(child);
    return -ELOOP;
  }
  return child;
}

int write_all(int f, const u8* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked: if 4 of 10 go, the loop comes round with the other 6.
    const ssize_t n = ::write(f, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

int sync_fd(int f) {
  // Some file systems refuse fsync on folders; the change itself has happened.
  return ::fsync(f) == 0 || errno == EINVAL ? 0 : errno;
}
}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.h_;
    other.h_ = -1;
  }
  return *this;
}

void FolderHandle::close() {
  if (h_ == -1) return;
  ::close(fd(h_));
  h_ = -1;
}

int FolderHandle::open(const std::filesystem::path& path) {
  // The old folder is let go first, so a failed open leaves this handle closed.
  close();
  const int f = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return errno == ENOTDIR ? kHeldLinkRefused : errno;
  h_ = f;
  return 0;
}

int FolderHandle::open_child(const std::filesystem::path& name, bool create, FolderHandle& out, bool* made) const {
  // `out` must be another handle than this one: closing it here would close this folder too, and
  // the check below would give EBADF.
  out.close();
  if (made != nullptr) *made = false;
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  if (create) {
    if (::mkdirat(fd(h_), name.c_str(), 0755) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      // EEXIST is no failure yet: what has the name may be a folder, and open_folder_below decides
      // that.
      return errno;
    }
  }
  const int child = open_folder_below(fd(h_), name.c_str());
  if (child < 0) return -child;
  out.h_ = child;
  return 0;
}

std::optional<HeldEntry> FolderHandle::self() const {
  struct stat st {};
  if (h_ == -1 || ::fstat(fd(h_), &st) != 0) return std::nullopt;
  return held(st);
}

std::optional<HeldEntry> FolderHandle::entry(const std::filesystem::path& name, int* error) const {
  int rc = h_ == -1 ? EBADF : !plain_name(name) ? EINVAL : 0;
  struct stat st {};
  if (rc == 0 && ::fstatat(fd(h_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) rc = errno;
  // A missing entry is reported as 0, but rc keeps ENOENT so that the next line still returns
  // nothing.
  if (error != nullptr) *error = rc == ENOENT ? 0 : rc;
  if (rc != 0) return std::nullopt;
  return held(st);
}

std::vector<FolderEntry> FolderHandle::entries(std::error_code& error) const {
  std::vector<FolderEntry> out;
  error.clear();
  // A handle of its own: the listing's position is the descriptor's.
  const int f = h_ == -1 ? -1 : ::openat(fd(h_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = f < 0 ? nullptr : ::fdopendir(f);
  if (dir == nullptr) {
    error = std::error_code(h_ == -1 ? EBADF : errno, std::generic_category());
    // Only a failed fdopendir leaves the descriptor to be closed here; after success closedir
    // closes it. The error is built first, as close may change errno.
    if (f >= 0) ::close(f);
    return out;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before the call,
    // tells them apart.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) error = std::error_code(errno, std::generic_category());
      break;
    }
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(f, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      // The entries gathered so far are still returned, so a caller must look at `error` before
      // using the list.
      error = std::error_code(errno, std::generic_category());
      break;
    }
    out.push_back({name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

int FolderHandle::write_new(const std::filesystem::path& name, std::span<const u8> data, HeldEntry* written,
                            const std::filesystem::path& shown) const {
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  if (int e = file_fault(FileOp::create, shown)) return e;
  // Made here, never opened: a name already there (a link, another name of a file) is refused.
  const int f = ::openat(fd(h_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f < 0) return errno;
  // The first error is kept and skips the later steps; the file then stays under its name, perhaps
  // with only part of the bytes.
  int rc = file_fault(FileOp::write, shown);
  if (!rc) rc = write_all(f, data.data(), data.size());
  if (!rc) rc = file_fault(FileOp::sync, shown);
  if (!rc && ::fsync(f) != 0) rc = errno;
  struct stat st {};
  if (!rc && written != nullptr) {
    // Asked after the write, so the size in the entry is the final one.
    if (::fstat(f, &st) == 0)
      *written = held(st);
    else
      rc = errno;
  }
  if (::close(f) != 0 && !rc) rc = errno;
  return rc;
}

void HeldFile::close() {
  if (h_ == -1) return;
  ::close(fd(h_));
  h_ = -1;
}

// Bytes land at the end because begin_file opened the descriptor with O_APPEND. After an error
// part of them may have been written.
int HeldFile::append(std::string_view bytes) const {
  if (h_ == -1) return EBADF;
  return write_all(fd(h_), reinterpret_cast<const u8*>(bytes.data()), bytes.size());
}

int FolderHandle::begin_file(const std::filesystem::path& name, std::string_view first, HeldFile& out) const {
  out.close();
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  const std::filesystem::path temp = temporary_name(name);
  const int f = ::openat(fd(h_), temp.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f < 0) return errno;
  int rc = write_all(f, reinterpret_cast<const u8*>(first.data()), first.size());
  // The descriptor follows the file, not its name, so it remains valid for appending after the
  // rename.
  if (!rc && ::renameat(fd(h_), temp.c_str(), fd(h_), name.c_str()) != 0) rc = errno;
  if (rc) {
    ::unlinkat(fd(h_), temp.c_str(), 0);
    ::close(f);
    return rc;
  }
  out.h_ = f;
  return 0;
}

int FolderHandle::read(const std::filesystem::path& name, std::string& out) const {
  out.clear();
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way the open returns and the
  // type check below refuses it.
  const int f = ::openat(fd(h_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) return errno;
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f);
    return EINVAL;
  }
  char buffer[1 << 16];
  int rc = 0;
  for (;;) {
    const ssize_t n = ::read(f, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = errno;
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  ::close(f);
  // Showing 100 bytes and giving 80 is an error. A size of 0 is not compared, since files such as
  // those in /proc show 0 and still have content.
  if (rc == 0 && st.st_size > 0 && out.size() != size_t(st.st_size)) rc = kNotWhole;
  if (rc != 0) out.clear();
  return rc;
}

namespace {
// A name is moved or removed, never what a link reaches: the entry by itself is asked.
int refused_here(int folder, const std::filesystem::path& name, const FolderHandle::Allowed& allowed) {
  // An empty `allowed` admits every entry.
  if (!allowed) return 0;
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;  // the change tells
  return allowed(held(st).identity) ? 0 : kHeldEntryRefused;
}
}  // namespace

int FolderHandle::rename(const std::filesystem::path& name, const FolderHandle& to,
                         const std::filesystem::path& to_name, const std::filesystem::path& shown,
                         const Allowed& allowed) const {
  if (h_ == -1 || to.h_ == -1) return EBADF;
  if (!plain_name(name) || !plain_name(to_name)) return EINVAL;
  if (int e = refused_here(fd(h_), name, allowed)) return e;
  if (int e = file_fault(FileOp::rename, shown)) return e;
  if (::renameat(fd(h_), name.c_str(), fd(to.h_), to_name.c_str()) != 0) return errno;
  // The move has already happened here, so an error from a flush does not mean the entry is still
  // under its old name.
  const int rc = sync_fd(fd(to.h_));
  return rc != 0 || to.h_ == h_ ? rc : sync_fd(fd(h_));
}

int FolderHandle::remove(const std::filesystem::path& name, bool synced, const Allowed& allowed) const {
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  if (int e = refused_here(fd(h_), name, allowed)) return e;
  // A missing file counts as removed, and the folder is then not flushed even when `synced` is
  // set.
  if (::unlinkat(fd(h_), name.c_str(), 0) != 0) return errno == ENOENT ? 0 : errno;
  return synced ? sync_fd(fd(h_)) : 0;
}

int FolderHandle::remove_folder(const std::filesystem::path& name) const {
  if (h_ == -1) return EBADF;
  if (!plain_name(name)) return EINVAL;
  // Unlike remove, a missing name is an error here (ENOENT), as is a folder that still has
  // entries.
  return ::unlinkat(fd(h_), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int FolderHandle::sync() const { return h_ == -1 ? EBADF : sync_fd(fd(h_)); }
}  // namespace ks::platform
