// The test hook of the file replacement steps, shared by both systems' halves.
#pragma once
#include "platform/file_replace.h"

namespace ks::platform {
// The hook's answer for this step (0 when no hook is set).
int file_fault(FileOp op, const std::filesystem::path& path);
}  // namespace ks::platform
