// Finding the companion installation whose community graphic packs and shared fonts the
// runtime reuses: KS_COMPANION_DIR, then the usual install and download places.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace ks {
// Searched once per process; logs "Companion installation: <path>" when found.
std::optional<std::filesystem::path> find_companion_installation();
std::optional<std::filesystem::path> search_companion_installation();
// Each candidate, then its children and grandchildren, depth first.
std::optional<std::filesystem::path> search_companion_installation(
    std::span<const std::filesystem::path> candidates);
// KS_COMPANION_DIR, /opt/Companion, <app data>/Companion, then ~/Downloads, ~/Desktop,
// ~/Documents and ~/Games; unset places are left out.
std::vector<std::filesystem::path> companion_candidates();
// Holds "resources/sharedFonts" or "graphicPacks".
bool is_companion_folder(const std::filesystem::path& path);
}  // namespace ks
