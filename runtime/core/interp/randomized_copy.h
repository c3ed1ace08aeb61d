// Loading a randomized copy of the game: the dump's own RPX still proves the version the
// game module was built from, the copy's RPX is what guest memory holds, and the functions
// the copy changed and the code it appended are found by comparing the two code sections
// word by word and handed to the interpreter.
#pragma once
#include <filesystem>

#include "core/rpx_loader.h"

namespace ks::rpx {
// Fatal on a dump of the wrong version, an unreadable file, or a copy that is not a copy of
// this game (damaged, code elsewhere than the original's, code reaching the thunk area).
LoadResult load_randomized(const std::filesystem::path& dump_rpx, const std::filesystem::path& copy_rpx);
}  // namespace ks::rpx
