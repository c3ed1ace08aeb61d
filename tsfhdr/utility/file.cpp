/*
 * Passes whole-file reads and crash-proof replacements to the platform layer and turns its error
 * numbers into text. Reads build on one silent function; the two variants above it log the failure
 * and reduce it to status 1. Writes return the error number and leave the reporting to the caller.
 * Stream padding stands apart and works on the write position alone.
 */
#include "utility/file.h"

#include <cerrno>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace Utility {
int replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  // The span only views the caller's bytes, which must stay alive until the call returns.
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

// The sign selects the source of the text: negative numbers are the reader's own codes, the others
// are system errors. Where Windows has no text for a number, the generic message is used.
std::string systemErrorText(int error) {
  if (error < 0) return ks::platform::read_error_text(error);  // a read that is not whole
#ifdef _WIN32
  // The file calls give the system's error numbers, except a taken name, which is EEXIST.
  if (error != EEXIST) {
    const std::string text = ks::platform::system_error_message(error);
    if (!text.empty()) return text;
  }
#endif
  return std::generic_category().message(error);
}

int readWholeFile(const std::filesystem::path& path, std::string& target) {
  // Reads into a local string and moves it over only on success, which keeps target unchanged
  // after a failure part way.
  std::string bytes;
  const int error = ks::platform::read_whole_file(path, bytes);
  if (error == 0) target = std::move(bytes);
  return error;
}

std::string readErrorText(int error) { return ks::platform::read_error_text(error); }

namespace {
// A read that fails or comes up short is named as such, never taken for a short file.
void logReadFailure(const std::filesystem::path& path, int error) {
  const std::string name = "\"" + ks::platform::path_utf8(path) + "\"";
  // A missing path and one that is not a file share the short "open" message; other failures add
  // their cause.
  ErrorLog::getInstance().log(ks::platform::is_missing_file(error) || error == ks::platform::kNotAFile
                                  ? "Unable to open file " + name
                                  : "Unable to read file " + name + ": " + readErrorText(error));
}
}  // namespace

int readFile(const std::filesystem::path& path, std::stringstream& target) {
  std::string bytes;
  if (const int error = readWholeFile(path, bytes); error != 0) {
    logReadFailure(path, error);
    return 1;
  }
  // The bytes go in at the stream's write position; a stream already written to is not emptied
  // first.
  target.write(bytes.data(), std::streamsize(bytes.size()));
  return 0;
}

int getFileContents(const std::filesystem::path& path, std::string& target, bool) {
  if (const int error = readWholeFile(path, target); error != 0) {
    logReadFailure(path, error);
    return 1;
  }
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
  // With position 13 and alignment 4 the remainder is 1, so 3 bytes follow and the position
  // becomes 16.
  const size_t count = alignment - remainder;
  for (size_t i = 0; i < count; ++i) out.put(padByte);
  return count;
}
