// Reading the files that users put beside the game, with a size cap per kind of file.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::mods {
// The whole file, or nothing when it cannot be opened, cannot be read whole or is larger than
// max (the last two log one warning naming the file). Text is read as bytes; callers drop CRs where they must.
std::optional<std::vector<u8>> read_file_capped(const std::filesystem::path& path, std::size_t max);
std::optional<std::string> read_text_capped(const std::filesystem::path& path, std::size_t max);
// The text split at LF, a CR before each LF dropped; the last line needs no LF.
std::vector<std::string> split_lines(const std::string& text);
}  // namespace ks::mods
