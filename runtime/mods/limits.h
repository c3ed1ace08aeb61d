// Size caps for the files that users and downloads put beside the game: a larger file
// counts as unreadable (with one warning), so a stray huge file cannot exhaust memory.
#pragma once
#include <cstddef>

namespace ks::mods {
inline constexpr std::size_t kModIniMax = 64 * 1024;
inline constexpr std::size_t kRulesMax = 1024 * 1024;
inline constexpr std::size_t kPatchesMax = 1024 * 1024;
inline constexpr std::size_t kCheatFileMax = 1024 * 1024;
inline constexpr std::size_t kShaderFileMax = 1024 * 1024;
// Also the largest decoded Yaz0 size and the largest archive the overlay reads or writes.
inline constexpr std::size_t kArchiveMax = 256 * 1024 * 1024;
}  // namespace ks::mods
