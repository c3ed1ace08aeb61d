#include "mods/file_read.h"

#include <cstdio>
#include <system_error>

#include "core/log.h"
#include "platform/file_handle.h"

namespace ks::mods {
namespace fs = std::filesystem;

std::optional<std::vector<u8>> read_file_capped(const fs::path& path, std::size_t max) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > max) {
    log::warn("{} is larger than {} bytes and is not read", path.string(), max);
    return std::nullopt;
  }
  std::FILE* f = platform::open_read_stream(path);
  if (!f) return std::nullopt;
  std::vector<u8> bytes;
  u8 buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    // The file may grow while it is read.
    if (bytes.size() > max) {
      std::fclose(f);
      log::warn("{} is larger than {} bytes and is not read", path.string(), max);
      return std::nullopt;
    }
  }
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_text_capped(const fs::path& path, std::size_t max) {
  auto bytes = read_file_capped(path, max);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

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
