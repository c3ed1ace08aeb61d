// Helpers of the coreinit system services that other console libraries share.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::hle {
// Removes every carriage return and line feed at the end of the text.
std::string trim_line_end(std::string text);
// The lock word (a guest mutex address) of the C library's FILE record at file.
u32 file_lock_word(u32 file);
}  // namespace ks::hle
