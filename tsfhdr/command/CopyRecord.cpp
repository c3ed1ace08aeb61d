/*
 * Turns a copy record into text and back, and computes the times and checksums such a record
 * holds. formatCopyRecord writes a header, the run's two lines, one line for each file and a
 * closing "end"; parseCopyRecord takes that form and two older ones, and gives nothing at the
 * first line that does not fit. readCopyRecord loads the text from the output folder, parses it
 * and then asks the system about each path's length. The seed and the paths are escaped on the way
 * out and unescaped on the way in, so a newline in one cannot split a line.
 */
#include "command/CopyRecord.h"

#include <zlib.h>

#include <charconv>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
#include "utility/file.h"

namespace fs = std::filesystem;

namespace {
// Version 4 adds the lines "run <token>" and "seed <seed>" after the header; version 3 the
// dump file's CRC-32 ("-" when unknown) before the path.
constexpr std::string_view kHeader = "sfhd_rando copy record 4\n";
constexpr std::string_view kHeaderV3 = "sfhd_rando copy record 3\n";
constexpr std::string_view kHeaderV2 = "sfhd_rando copy record 2\n";

// The whole text must be the number: "12x", an empty field or a leading space is refused, and so
// is a value too large for T.
template <class T>
bool number(std::string_view text, T& value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::string escapeRecordPath(std::string_view path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Where char is signed, a UTF-8 byte above 0x7F would be negative: it would pass the test
    // below 0x20 and index the digits out of range.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%') {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescapeRecordPath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Both digits must be there: in "%4" i is 0 and i + 2 equals the size 2, so it is refused,
    // while "%41" passes and gives "A". Two hex digits are at most 255, which fits the char.
    if (i + 2 >= text.size()) return std::nullopt;
    if (!number(text.substr(i + 1, 2), value, 16)) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

bool isRecordPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // The bit 0x20 folds an ASCII capital to its small letter, so "C:" and "c:" are both caught.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) return false;
  for (size_t from = 0;;) {
    const size_t end = path.find_first_of("/\\", from);
    // After a trailing separator, as in "a/", from equals the size; substr allows that and gives
    // an empty part, which is refused.
    const std::string_view part = path.substr(from, end == std::string_view::npos ? end : end - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    from = end + 1;
  }
}

namespace {
std::string hex8(uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  // Highest digit first, the shift going from 28 down to 0: 0xAB becomes "000000ab".
  for (int i = 0; i < 8; ++i) out[size_t(i)] = digits[(value >> (28 - 4 * i)) & 15];
  return out;
}
}  // namespace

// An empty token is valid: it stands for a run without one.
bool validRunToken(std::string_view token) {
  if (token.size() > kMaxRunTokenSize) return false;
  for (const char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

namespace {
// The line "<key> <value>" at the front of the text, taken off it.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, key.size() + 1) != std::string(key) + ' ') return std::nullopt;
  // For "run abc\n" end is 7, so the value is the 7 - 3 - 1 = 3 characters from index 4. The key
  // matched before the newline, so the subtraction cannot wrap.
  const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}
}  // namespace

std::string formatCopyRecord(const CopyRecord& record, const CopyRun& run) {
  std::string out(kHeader);
  // A token that breaks the rule is written as empty, since parseCopyRecord would refuse the whole
  // record over it.
  out += "run " + (validRunToken(run.token) ? run.token : std::string()) + '\n';
  out += "seed " + escapeRecordPath(run.seed) + '\n';
  for (const auto& [path, file] : record) {
    out += std::to_string(file.size) + ' ' + std::to_string(file.time) + ' ' + hex8(file.crc) + ' ' +
           std::to_string(file.dumpSize) + ' ' + std::to_string(file.dumpTime) + ' ' +
           (file.dumpCrc ? hex8(*file.dumpCrc) : std::string("-")) + ' ' + escapeRecordPath(path) + '\n';
  }
  return out + "end\n";
}

std::optional<CopyRecord> parseCopyRecord(std::string_view text, CopyRun* run) {
  const bool v2 = text.substr(0, kHeaderV2.size()) == kHeaderV2;
  const bool v4 = text.substr(0, kHeader.size()) == kHeader;
  if (!v2 && !v4 && text.substr(0, kHeaderV3.size()) != kHeaderV3) return std::nullopt;
  // The three headers differ only in their digit, so one length serves for all.
  text.remove_prefix(kHeader.size());
  CopyRun named;
  if (v4) {
    const auto token = takeLine(text, "run");
    const auto seed = token ? takeLine(text, "seed") : std::nullopt;
    const auto seedText = seed ? unescapeRecordPath(*seed) : std::nullopt;
    if (!seedText || !validRunToken(*token)) return std::nullopt;
    named = {*seedText, std::string(*token)};
  }
  // The caller's run stays empty until the end line is reached, so a failure among the file lines
  // names no run.
  if (run) *run = {};
  CopyRecord record;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The last line: a record cut short is never taken for whole.
    if (line == "end") {
      if (!text.empty()) return std::nullopt;
      if (run) *run = std::move(named);
      return record;
    }
    // Six fields (five in version 2), then the path (which may hold spaces).
    std::string_view fields[6];
    std::string_view rest = line;
    for (size_t i = 0; i < (v2 ? 5u : 6u); ++i) {
      const size_t space = rest.find(' ');
      if (space == std::string_view::npos) return std::nullopt;
      fields[i] = rest.substr(0, space);
      rest.remove_prefix(space + 1);
    }
    CopiedFile file;
    // What is left after the fixed fields is the path, so "a b.bin" keeps its space.
    const auto path = unescapeRecordPath(rest);
    if (!number(fields[0], file.size) || !number(fields[1], file.time) || !number(fields[2], file.crc, 16) ||
        !number(fields[3], file.dumpSize) || !number(fields[4], file.dumpTime) || !path || !isRecordPath(*path))
      return std::nullopt;
    // With "-" or a version 2 line dumpCrc stays empty, and plainCopy() is then false.
    if (!v2 && fields[5] != "-") {
      uint32_t dumpCrc = 0;
      if (!number(fields[5], dumpCrc, 16)) return std::nullopt;
      file.dumpCrc = dumpCrc;
    }
    // A path listed twice keeps its last line.
    record[*path] = file;
  }
  return std::nullopt;
}

namespace {
// A name no file of the folder can have: a step longer than the system takes (255 bytes, on
// Windows 255 UTF-16 units), or a path the system itself says is too long there. A look at it
// could never tell what is there.
bool longerThanAllowed(const fs::path& outputDir, const std::string& relative) {
  const fs::path name = ks::platform::utf8_path(relative);
  for (const fs::path& part : name)
    if (part.native().size() > 255) return true;
  std::error_code error;
  // The size is not used, only the error: a file that is merely missing does not count as too
  // long.
  ks::platform::regular_file_size(outputDir / name, error);
  return error == std::errc::filename_too_long;
}
}  // namespace

std::optional<CopyRecord> readCopyRecord(const fs::path& outputDir, CopyRun* run) {
  const fs::path path = outputDir / kCopyRecordName;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::string text;
  if (Utility::getFileContents(path, text) != 0) return std::nullopt;
  auto record = parseCopyRecord(text, run);
  if (record)
    for (const auto& [relative, file] : *record)
      if (longerThanAllowed(outputDir, relative)) {
        // parseCopyRecord has already filled in the run, so it is cleared again with the record
        // refused.
        if (run) *run = {};
        return std::nullopt;
      }
  return record;
}

std::optional<int64_t> modificationTime(const fs::path& path) {
  const auto time = ks::platform::modification_time(path);
  if (!time) return std::nullopt;
  return static_cast<int64_t>(*time);
}

// Passing an earlier result as crc continues it: crcOf(b, crcOf(a)) is the CRC-32 of a followed by
// b. Empty bytes give crc back unchanged.
uint32_t crcOf(std::string_view bytes, uint32_t crc) {
  uLong value = crc;
  // zlib takes at most 4 GiB - 1 at a time.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    value = crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), uInt(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(value);
}
