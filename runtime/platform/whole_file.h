// Whole-file reads: every byte of a regular file, or a failure the caller must look at. A read
// error is never taken for the file's end, and a read whose count differs from the size the
// file showed when it was opened (one cut short or changed meanwhile) is not whole. Files that
// show no size (those the kernel makes as they are read) are read to their end.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::platform {
// Failures that are no system error number (those are positive on both systems).
inline constexpr int kNotAFile = -1;  // a folder, a pipe, a device: nothing to read whole
inline constexpr int kNotWhole = -2;  // the bytes read are not the size the file showed

// 0 with `bytes` holding the whole file; otherwise the system's error number or one of the
// two above, with `bytes` empty.
int read_whole_file(const std::filesystem::path& path, std::string& bytes);
int read_whole_file(const std::filesystem::path& path, std::vector<u8>& bytes);
// The failure in plain words.
std::string read_error_text(int error);
// Whether the failure is only that nothing of that name is there.
bool is_missing_file(int error);
}  // namespace ks::platform
