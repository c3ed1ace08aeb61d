// The user's known folders. On Linux the XDG base directories stand for Windows' known
// folders: roaming application data -> $XDG_DATA_HOME (~/.local/share), local application
// data -> $XDG_CACHE_HOME (~/.cache), Pictures -> XDG_PICTURES_DIR (~/Pictures).
#pragma once
#include <filesystem>

namespace ks::platform {
// Empty path when the folder cannot be determined (no HOME and no XDG variable).
std::filesystem::path roaming_app_data_folder();
std::filesystem::path local_app_data_folder();
std::filesystem::path pictures_folder();
std::filesystem::path home_folder();
}  // namespace ks::platform
