// Merging overlay folders into a SARC archive (plain or Yaz0), nested archives included:
// files replace or add members, folders named like a member archive merge into it.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::mods {
// The new archive bytes; input that is not a SARC archive (after Yaz0) comes back as is.
// False, with the reason, when the archive is too large to rebuild safely (its decoded
// size, its name table or the result); out is then unspecified.
bool rebuild_archive(std::span<const u8> in, const std::vector<std::filesystem::path>& folders,
                     std::vector<u8>& out, std::string& reason);
// Input unchanged where the checked form refuses.
std::vector<u8> rebuild_archive(std::span<const u8> in, const std::vector<std::filesystem::path>& folders);
}  // namespace ks::mods
