// Text and paths: the one conversion between the UTF-8 text used everywhere inside (settings,
// arguments, environment, typed or dropped names, logs) and a path. std::filesystem's narrow
// forms read and write the ANSI code page on Windows, so a path is never made from narrow text
// nor shown through path::string() but through these (scripts/check_paths.py holds to it).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ks::platform {
// A path named by UTF-8 text; invalid sequences become U+FFFD on Windows, never an exception.
std::filesystem::path utf8_path(std::string_view text);
// A path's name as UTF-8 text, for a log, a screen, a settings file or a child's argument;
// a Windows name that is not valid UTF-16 gets U+FFFD, never an exception.
std::string path_utf8(const std::filesystem::path& path);
// The same with '/' between its names on every system, as records and archives keep them.
std::string generic_path_utf8(const std::filesystem::path& path);
}  // namespace ks::platform
