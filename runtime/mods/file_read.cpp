/*
 * Reads whole files under a size cap and cuts text into lines; read_text_capped is the byte reader
 * with its result copied into a string.
 */
#include "mods/file_read.h"

#include <system_error>

#include "core/log.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks::mods {
namespace fs = std::filesystem;

std::optional<std::vector<u8>> read_file_capped(const fs::path& path, std::size_t max) {
  std::error_code ec;
  // A missing file or a folder ends here without a warning, so optional files can simply be tried.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  // Refuses a large file before memory is spent on it. The size is tested again after reading,
  // because the file may have changed in between.
  if (size > max) {
    log::warn("{} is larger than {} bytes and is not read", platform::path_utf8(path), max);
    return std::nullopt;
  }
  std::vector<u8> bytes;
  // Whole or nothing: a file cut short or grown while it is read is not whole.
  if (const int error = platform::read_whole_file(path, bytes); error != 0) {
    log::warn("{} cannot be read: {}", platform::path_utf8(path), platform::read_error_text(error));
    return std::nullopt;
  }
  if (bytes.size() > max) {
    log::warn("{} is larger than {} bytes and is not read", platform::path_utf8(path), max);
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> read_text_capped(const fs::path& path, std::size_t max) {
  auto bytes = read_file_capped(path, max);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final LF starts no extra line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    const size_t stop = lf == std::string::npos ? text.size() : lf;
    size_t len = stop - pos;
    if (lf != std::string::npos && len > 0 && text[stop - 1] == '\r') --len;
    lines.emplace_back(text, pos, len);
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return lines;
}
}  // namespace ks::mods
