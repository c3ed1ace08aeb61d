// The desktop's own dialogs and programs: the folder picker and opening a file with the
// program the user chose for its kind.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ks::platform {
// Asks the user for a folder. Nothing when no picker could be shown; an empty path when the
// user cancelled.
std::optional<std::filesystem::path> choose_folder(const std::string& title);
// Opens the file with the desktop's program for it, without waiting. Empty when it started;
// otherwise why nothing could open it. Where the opener runs apart and fails after it started,
// `failed` receives why, on a thread of its own.
std::string open_with_desktop(const std::filesystem::path& file, std::function<void(std::string why)> failed = {});
}  // namespace ks::platform
