// What both systems' halves of the file replacement share: the test hook of its steps, and
// which folder stops a file from being made.
#pragma once
#include "platform/file_replace.h"

namespace ks::platform {
// The hook's answer for this step (0 when no hook is set).
int file_fault(FileOp op, const std::filesystem::path& path);

// The folder a file at `file` cannot be made in for want of it: the first folder on the way
// that is missing, or a file that stands where a folder should be. `file`'s own folder when
// every folder on the way is there.
std::filesystem::path missing_folder_of(const std::filesystem::path& file);
}  // namespace ks::platform
