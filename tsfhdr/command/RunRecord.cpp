/*
 * Writes a run's logs as lines of text and reads them back. formatRunRecord writes only version 2,
 * while parseRunRecord takes version 1 as well and marks it as earlier. Reading does not skip what
 * it can't use: one field or name that fails gives up the whole record.
 */
#include "command/RunRecord.h"

#include <charconv>
#include <system_error>

#include "command/CopyRecord.h"
#include "utility/string.h"

namespace {
// "sfhd_rando run record 2", "folder <volume> <index>", then one "<size> <time> <volume>
// <index> <name>" a log, and "end".
constexpr std::string_view kHeader = "sfhd_rando run record 2\n";
constexpr std::string_view kHeaderV1 = "sfhd_rando run record 1\n";

template <class T>
bool numberOf(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be the number: "12x" stops before its end and fails, as does a value too
  // large for T.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}
}  // namespace

bool isLogName(std::string_view name) {
  return isRecordPath(name) && name.find_first_of("/\\") == std::string_view::npos;
}

std::string formatRunRecord(const ks::platform::FileIdentity& folder, const std::vector<RunLog>& logs) {
  std::string text(kHeader);
  text += "folder " + std::to_string(folder.volume) + ' ' + std::to_string(folder.index) + '\n';
  // The name goes last because the reader takes four fields, each up to its space, and keeps the
  // rest as the name, so a space in it does no harm.
  for (const RunLog& log : logs)
    text += std::to_string(log.entry.size) + ' ' + std::to_string(log.entry.time) + ' ' +
            std::to_string(log.entry.identity.volume) + ' ' + std::to_string(log.entry.identity.index) + ' ' +
            escapeRecordPath(log.name) + '\n';
  return text + "end\n";
}

std::optional<RunRecord> parseRunRecord(std::string_view text) {
  RunRecord record;
  if (text.substr(0, kHeaderV1.size()) == kHeaderV1) {
    text.remove_prefix(kHeaderV1.size());
    record.earlier = true;
    for (const std::string& line : Utility::Str::split(std::string(text), '\n')) {
      if (line.empty()) continue;
      const auto path = unescapeRecordPath(line);
      if (!path || path->find('\0') != std::string::npos) return std::nullopt;
      record.paths.push_back(*path);
    }
    return record;
  }
  if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  text.remove_prefix(kHeader.size());
  const auto takeLine = [&text]() -> std::optional<std::string_view> {
    const size_t end = text.find('\n');
    // A last line without its newline counts as cut short.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
  };
  // The line's first fields, each followed by one space, taken off it.
  const auto takeFields = [](std::string_view& line, std::string_view* fields, size_t count) {
    // With count 4, "5 9 1 2 a b.txt" gives 5, 9, 1 and 2 and leaves "a b.txt" in line.
    for (size_t i = 0; i < count; ++i) {
      const size_t space = line.find(' ');
      if (space == std::string_view::npos) return false;
      fields[i] = line.substr(0, space);
      line.remove_prefix(space + 1);
    }
    return true;
  };
  std::optional<std::string_view> line = takeLine();
  std::string_view fields[4];
  // The index has no space after it, so it is what takeFields leaves in the line.
  if (!line || !takeFields(*line, fields, 2) || fields[0] != "folder" || !numberOf(fields[1], record.folder.volume) ||
      !numberOf(*line, record.folder.index))
    return std::nullopt;
  while ((line = takeLine())) {
    // Text after "end" fails the record too. No log line can be taken for it, as each holds at
    // least four spaces.
    if (*line == "end") return text.empty() ? std::optional<RunRecord>(record) : std::nullopt;
    RunLog log;
    if (!takeFields(*line, fields, 4)) return std::nullopt;
    const auto name = unescapeRecordPath(*line);
    if (!numberOf(fields[0], log.entry.size) || !numberOf(fields[1], log.entry.time) ||
        !numberOf(fields[2], log.entry.identity.volume) || !numberOf(fields[3], log.entry.identity.index) || !name ||
        !isLogName(*name))
      return std::nullopt;
    log.name = *name;
    record.logs.push_back(std::move(log));
  }
  // The lines ran out before "end".
  return std::nullopt;
}
