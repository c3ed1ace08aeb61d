// settings.ini: one "key = value" line per setting. Read once at start-up (and by the
// menu's test settings), written after every change through a temporary file that replaces
// the old one, so a crash leaves either the old or the new file, never a torn one.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ks::settings {
// KS_SETTINGS_FILE when set, else "settings.ini" in ks::paths().app_data.
std::filesystem::path file_path();
void load();
// Replaces the live and as-loaded records with the defaults plus what the file holds,
// normalised. A missing file leaves the defaults. Holds mutex() throughout.
void load_file(const std::filesystem::path& path);
// Writes the live record to file_path(). The caller must not hold mutex(). Failures are
// logged, never reported: the live record keeps the user's changes.
void save();
// Without leading and trailing blanks, tabs and carriage returns.
std::string trim(std::string_view s);
}  // namespace ks::settings
