#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


namespace ks::platform {
namespace {
template <typename Bytes>
int read_whole(const std::filesystem::path& path, Bytes& bytes) {
  bytes.clear();
  // Not blocking, so that a named pipe does not wait for a writer for ever.
  const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f < 0) return errno;
  struct stat st {};
  if (::fstat(f, &st) != 0) {
    const int e = errno;
    ::close(f);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(f);
    return kNotAFile;
  }
  const size_t size = size_t(st.st_size);
  Bytes read;
  // One byte past the size, so that a file that grew is seen without a second pass.
  read.resize(size > 0 ? size + 1 : 1 << 16);
  size_t done = 0;
  int rc = 0;
  for (;;) {
    if (done == read.size()) read.resize(read.size() * 2);
    const ssize_t n = ::read(f, reinterpret_cast<char*>(read.data()) + done, read.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(f);
  if (rc != 0) return rc;
  if (size > 0 && done != size) return kNotWhole;
  read.resize(done);
  bytes = std::move(read);
  return 0;
}
}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& bytes) { return read_whole(path, bytes); }
int read_whole_file(const std::filesystem::path& path, std::vector<u8>& bytes) { return read_whole(path, bytes); }

bool is_missing_file(int error) { return error == ENOENT; }
}  // namespace ks::platform
