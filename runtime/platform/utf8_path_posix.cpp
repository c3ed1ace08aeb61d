#include "platform/utf8_path.h"

namespace ks::platform {
// A Linux name is bytes; the text is taken and given as it is.
std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::string generic_path_utf8(const std::filesystem::path& path) { return path.generic_string(); }
}  // namespace ks::platform
