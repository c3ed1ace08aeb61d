#pragma once
// The read loop both systems' whole-file reads share.
#include <cstddef>
#include <utility>

#include "platform/whole_file.h"

namespace ks::platform::detail {
// Reads to the end through `read_some(at, room, error)`, which reads up to `room` bytes and
// returns how many (0 at the end), or -1 with the system's error number in `error`. `size` is
// the size the file shows (0: none shown, read to the end); the bytes read must equal it.
template <typename Bytes, typename ReadSome>
int read_to_end(std::size_t size, Bytes& bytes, ReadSome&& read_some) {
  Bytes read;
  // One byte past the size, so that a file that grew is seen without a second pass.
  read.resize(size > 0 ? size + 1 : 1 << 16);
  std::size_t done = 0;
  for (;;) {
    if (done == read.size()) read.resize(read.size() * 2);
    int error = 0;
    const long long n = read_some(reinterpret_cast<char*>(read.data()) + done, read.size() - done, error);
    if (n < 0) return error;
    if (n == 0) break;
    done += std::size_t(n);
  }
  if (size > 0 && done != size) return kNotWhole;
  read.resize(done);
  bytes = std::move(read);
  return 0;
}
}  // namespace ks::platform::detail
