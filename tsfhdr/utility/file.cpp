#include "utility/file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace Utility {
int replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  return ks::platform::replace_file_contents(
      path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

int writeFileSynced(const std::filesystem::path& temp, std::string_view bytes) {
  return ks::platform::write_file_synced(
      temp, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

int moveIntoPlace(const std::filesystem::path& temp, const std::filesystem::path& target) {
  return ks::platform::replace_file(temp, target);
}

std::string systemErrorText(int error) {
#ifdef _WIN32
  // The file calls give the system's error numbers, except a taken name, which is EEXIST.
  if (error != EEXIST) {
    const std::string text = ks::platform::system_error_message(error);
    if (!text.empty()) return text;
  }
#endif
  return std::generic_category().message(error);
}

int readFile(const std::filesystem::path& path, std::stringstream& target) {
  // Only a regular file: a folder opens as a stream on some systems but holds no file's
  // bytes, and opening a named pipe would wait for a writer for ever.
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  std::ifstream file;
  if (regular) file.open(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    ErrorLog::getInstance().log("Unable to open file \"" + Str::pathToUTF8(path) + "\"");
    return 1;
  }
  target << file.rdbuf();
  return 0;
}

int getFileContents(const std::filesystem::path& path, std::string& target, bool) {
  std::stringstream stream;
  if (readFile(path, stream) != 0) return 1;
  target = stream.str();
  return 0;
}
}  // namespace Utility

size_t padToLength(std::ostream& out, const uint32_t& alignment, const char& padByte) {
  if (alignment == 0) return 0;
  const std::streamoff here = out.tellp();
  if (here < 0) return 0;  // a failed stream has no position to align
  const auto position = static_cast<uint64_t>(here);
  const uint64_t remainder = position % alignment;
  if (remainder == 0) return 0;
  const size_t count = alignment - remainder;
  for (size_t i = 0; i < count; ++i) out.put(padByte);
  return count;
}
