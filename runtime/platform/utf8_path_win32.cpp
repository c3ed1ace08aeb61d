/*
 * Goes through UTF-16, a Windows path's native form, both ways, so to_utf16 and to_utf8 decide
 * what becomes of invalid text.
 */
#include "platform/utf8_path.h"

#include "platform/win32_text.h"

namespace ks::platform {
std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(to_utf16(text)); }

std::string path_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

std::string generic_path_utf8(const std::filesystem::path& path) { return to_utf8(path.generic_wstring()); }
}  // namespace ks::platform
